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

// Builds the data of COPY ... FROM STDIN WITH (FORMAT binary): the header,
// then per row its field count and each field as a length and the type's
// binary form, then the trailer (added by data()). The server then skips
// reading every byte for delimiters and escapes and parsing number texts.
// Each field must match its column's type exactly (int4, numeric, ...).
class BinaryCopyBuffer {
 public:
  BinaryCopyBuffer() { clear(); }
  BinaryCopyBuffer& begin_row(int fields);
  BinaryCopyBuffer& null();
  BinaryCopyBuffer& text(std::string_view value);
  BinaryCopyBuffer& optional_text(const std::optional<std::string>& value) {
    return value ? text(*value) : null();
  }
  BinaryCopyBuffer& int4(std::int32_t value);
  BinaryCopyBuffer& boolean(bool value);
  // DOUBLE PRECISION, the value's own bits.
  BinaryCopyBuffer& float8(double value);
  // NUMERIC holding exactly the decimal text the text format sends for the
  // value (format_double): the same stored value, scale included.
  BinaryCopyBuffer& numeric(double value);
  // TIMESTAMP (without time zone) of a "YYYY-MM-DD HH:MM:SS" text; throws
  // ValueError for any other text.
  BinaryCopyBuffer& timestamp(std::string_view value);
  BinaryCopyBuffer& optional_timestamp(const std::optional<std::string>& value) {
    return value ? timestamp(*value) : null();
  }

  // The whole COPY data, trailer included.
  std::string_view data();
  std::size_t rows() const { return m_rows; }
  bool empty() const { return m_rows == 0; }
  void clear();
  void reserve(std::size_t bytes) { m_data.reserve(bytes); }

 private:
  void put16(std::int16_t value);
  void put32(std::int32_t value);
  void put64(std::int64_t value);
  std::string m_data;
  std::size_t m_rows = 0;
  bool m_finished = false;
};

}  // namespace velmarn::pg
