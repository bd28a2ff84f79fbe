#pragma once

// Text of COPY ... FROM STDIN in text format: values joined by tabs, rows ended
// by a line feed, NULL written as \N, and in text values every backslash
// doubled and then tab, line feed and carriage return written as \t, \n, \r.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmarn::pg {

// Appends the escaped text of one value.
void append_copy_escaped(std::string& out, std::string_view value);
std::string copy_escape(std::string_view value);

// One value of a generic COPY row: NULL, text, integer, number or boolean.
using CopyValue = std::variant<std::monostate, std::string, std::int64_t, double, bool>;
using CopyRow = std::vector<CopyValue>;

// Builds the COPY text of many rows in one growing buffer.
class CopyBuffer {
 public:
  CopyBuffer& null();
  CopyBuffer& text(std::string_view value);
  CopyBuffer& integer(std::int64_t value);
  CopyBuffer& number(double value);
  CopyBuffer& boolean(bool value);
  CopyBuffer& value(const CopyValue& value);
  template <class T>
  CopyBuffer& optional_number(const std::optional<T>& value) {
    return value ? number(*value) : null();
  }
  CopyBuffer& optional_text(const std::optional<std::string>& value) {
    return value ? text(*value) : null();
  }
  // Ends the current row.
  CopyBuffer& end_row();
  CopyBuffer& row(const CopyRow& values);

  const std::string& data() const { return m_data; }
  std::size_t rows() const { return m_rows; }
  bool empty() const { return m_rows == 0; }
  void clear() {
    m_data.clear();
    m_rows = 0;
    m_fields = 0;
  }
  void reserve(std::size_t bytes) { m_data.reserve(bytes); }

 private:
  void separate();
  std::string m_data;
  std::size_t m_rows = 0;
  std::size_t m_fields = 0;  // fields of the current row
};

}  // namespace velmarn::pg
