#include "database/copy_format.h"

#include <charconv>

#include "database/pg_connection.h"

namespace velmarn::pg {

void append_copy_escaped(std::string& out, std::string_view value) {
  // Fast path: most values need no escaping at all.
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const char* replacement = nullptr;
    switch (c) {
      case '\\':
        replacement = "\\\\";
        break;
      case '\t':
        replacement = "\\t";
        break;
      case '\n':
        replacement = "\\n";
        break;
      case '\r':
        replacement = "\\r";
        break;
      default:
        continue;
    }
    out.append(value.data() + start, i - start);
    out.append(replacement, 2);
    start = i + 1;
  }
  out.append(value.data() + start, value.size() - start);
}

std::string copy_escape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  append_copy_escaped(out, value);
  return out;
}

void CopyBuffer::separate() {
  if (m_fields++ > 0) m_data += '\t';
}

CopyBuffer& CopyBuffer::null() {
  separate();
  m_data += "\\N";
  return *this;
}

CopyBuffer& CopyBuffer::text(std::string_view value) {
  separate();
  append_copy_escaped(m_data, value);
  return *this;
}

CopyBuffer& CopyBuffer::integer(std::int64_t value) {
  separate();
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  m_data.append(buffer, end);
  return *this;
}

CopyBuffer& CopyBuffer::number(double value) {
  separate();
  m_data += format_double(value);
  return *this;
}

CopyBuffer& CopyBuffer::boolean(bool value) {
  separate();
  m_data += value ? "true" : "false";
  return *this;
}

CopyBuffer& CopyBuffer::value(const CopyValue& value) {
  std::visit(
      [this](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          null();
        } else if constexpr (std::is_same_v<T, std::string>) {
          text(v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          integer(v);
        } else if constexpr (std::is_same_v<T, double>) {
          number(v);
        } else {
          boolean(v);
        }
      },
      value);
  return *this;
}

CopyBuffer& CopyBuffer::end_row() {
  m_data += '\n';
  ++m_rows;
  m_fields = 0;
  return *this;
}

CopyBuffer& CopyBuffer::row(const CopyRow& values) {
  for (const auto& v : values) value(v);
  return end_row();
}

}  // namespace velmarn::pg
