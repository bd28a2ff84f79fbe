/*
 * Encodes rows as the data of COPY ... FROM STDIN, in text form or in PostgreSQL's binary form, by
 * appending to one growing string. Text-form fields pass through a separator step that end_row
 * resets, and text values are escaped in one scan. The binary side writes its header on clear,
 * then each row's field count and length-prefixed big-endian fields, and adds the trailer when the
 * data is fetched. Nothing is checked against the target table: the caller supplies fields in the
 * order, number and type of the COPY column list.
 */
#include "database/copy_format.h"

#include <bit>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "shared/errors.h"

#include "database/pg_connection.h"

namespace velmarn::pg {

// Copies unescaped runs whole: start is the first byte not yet written. For a, tab, b it appends
// "a", then a backslash and t, then the rest, "b". With a single scan, an inserted backslash is
// not escaped again.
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

// Each method that writes a field goes through this once, so tabs fall only between fields.
void CopyBuffer::separate() {
  if (m_fields++ > 0) m_data += '\t';
}

CopyBuffer& CopyBuffer::null() {
  separate();
  // Written past the escaping: a text value consisting of \N goes out as \\N and stays distinct
  // from NULL.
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
          // Reached by bool; a new CopyValue alternative convertible to bool would land here too
          // unless it gets its own branch.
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

// ---------------------------------------------------------------------------
// Binary format

namespace {

constexpr char BINARY_SIGNATURE[] = "PGCOPY\n\377\r\n";  // 11 bytes with its NUL

// Sign words of the NUMERIC binary form.
constexpr std::uint16_t NUMERIC_POS = 0x0000;
constexpr std::uint16_t NUMERIC_NEG = 0x4000;
constexpr std::uint16_t NUMERIC_NAN = 0xC000;
constexpr std::uint16_t NUMERIC_PINF = 0xD000;
constexpr std::uint16_t NUMERIC_NINF = 0xF000;

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the year's end and January and February
  // belong to the year before. For 2000-01-01: y 1999, era 4, yoe 399, doy 306, doe 146037, giving
  // 584388 + 146037 - 719468 = 10957.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// month must be 1 to 12, as it indexes DAYS unchecked.
int days_in_month(int year, int month) {
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Returns -1 for a missing or non-digit character, so timestamp can call it before checking the
// length.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

// Shifts put the high byte first whatever the host's byte order, as the binary format requires.
void BinaryCopyBuffer::put16(std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  const char bytes[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
  m_data.append(bytes, 2);
}

void BinaryCopyBuffer::put32(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 8), static_cast<char>(v)};
  m_data.append(bytes, 4);
}

void BinaryCopyBuffer::put64(std::int64_t value) {
  put32(static_cast<std::int32_t>(static_cast<std::uint64_t>(value) >> 32));
  put32(static_cast<std::int32_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu));
}

void BinaryCopyBuffer::clear() {
  m_data.clear();
  m_data.append(BINARY_SIGNATURE, sizeof BINARY_SIGNATURE);  // 11 bytes
  put32(0);                                                  // flags
  put32(0);                                                  // header extension
  m_rows = 0;
  m_finished = false;
}

// The caller must append exactly this many fields next; the count is not checked.
BinaryCopyBuffer& BinaryCopyBuffer::begin_row(int fields) {
  put16(static_cast<std::int16_t>(fields));
  ++m_rows;
  return *this;
}

BinaryCopyBuffer& BinaryCopyBuffer::null() {
  // A length of -1 with no bytes after it means NULL; an empty text has length 0.
  put32(-1);
  return *this;
}

BinaryCopyBuffer& BinaryCopyBuffer::text(std::string_view value) {
  put32(static_cast<std::int32_t>(value.size()));
  m_data.append(value.data(), value.size());
  return *this;
}

BinaryCopyBuffer& BinaryCopyBuffer::int4(std::int32_t value) {
  put32(4);
  put32(value);
  return *this;
}

BinaryCopyBuffer& BinaryCopyBuffer::boolean(bool value) {
  put32(1);
  m_data += value ? '\1' : '\0';
  return *this;
}

BinaryCopyBuffer& BinaryCopyBuffer::float8(double value) {
  put32(8);
  put64(std::bit_cast<std::int64_t>(value));
  return *this;
}

// Writes four 16-bit words (digit count, weight, sign, decimal places) and then base-10000 digits.
// 12345.678 becomes digits 1, 2345, 6780 with weight 1 and 3 decimal places: 14 bytes.
BinaryCopyBuffer& BinaryCopyBuffer::numeric(double value) {
  auto special = [&](std::uint16_t sign) -> BinaryCopyBuffer& {
    put32(8);
    put16(0);
    put16(0);
    put16(static_cast<std::int16_t>(sign));
    put16(0);
    return *this;
  };
  if (std::isnan(value)) return special(NUMERIC_NAN);
  if (std::isinf(value)) return special(value > 0 ? NUMERIC_PINF : NUMERIC_NINF);
  // The decimal text of the text format, split at its point.
  char buffer[400];
  std::size_t length = 1;
  if (value == 0) {
    buffer[0] = '0';  // also -0.0
  } else {
    // Fixed notation needs at most 309 whole digits or about 324 decimals, so the text fits the
    // buffer and its groups fit in digits.
    length = static_cast<std::size_t>(
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr -
        buffer);
  }
  std::string_view text(buffer, length);
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t point = std::min(text.find('.'), text.size());
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point < text.size() ? text.substr(point + 1) : "";
  // Base-10000 digits: the whole part grouped from the point leftwards, the
  // fraction from the point rightwards (its last group padded with zeros).
  std::array<std::int16_t, 128> digits{};
  std::size_t n = 0;
  const std::size_t whole_groups = (whole.size() + 3) / 4;
  // The first group takes what is left over, 1 to 4 digits: for 5 digits, 5 - 1 * 4 = 1.
  const std::size_t lead = whole.size() - (whole_groups - 1) * 4;
  for (std::size_t g = 0; g < whole_groups; ++g) {
    const std::size_t from = g == 0 ? 0 : lead + (g - 1) * 4;
    const std::size_t count = g == 0 ? lead : 4;
    digits[n++] = static_cast<std::int16_t>(digits_at(whole, from, count));
  }
  for (std::size_t at = 0; at < fraction.size(); at += 4) {
    int group = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      group = group * 10 + (at + i < fraction.size() ? fraction[at + i] - '0' : 0);
    }
    digits[n++] = static_cast<std::int16_t>(group);
  }
  // weight is the power of 10000 of the first digit, so each dropped leading zero group lowers it;
  // dropped trailing groups do not. 0.00005 gives groups 0, 0, 5000 and ends as 5000 with weight
  // -2.
  int weight = static_cast<int>(whole_groups) - 1;
  std::size_t first = 0;
  while (first < n && digits[first] == 0) {
    ++first;
    --weight;
  }
  while (n > first && digits[n - 1] == 0) --n;
  const std::size_t ndigits = n - first;
  if (ndigits == 0) weight = 0;
  put32(static_cast<std::int32_t>(8 + 2 * ndigits));
  put16(static_cast<std::int16_t>(ndigits));
  put16(static_cast<std::int16_t>(weight));
  put16(static_cast<std::int16_t>(ndigits > 0 && negative ? NUMERIC_NEG : NUMERIC_POS));
  put16(static_cast<std::int16_t>(fraction.size()));
  for (std::size_t i = first; i < n; ++i) put16(digits[i]);
  return *this;
}

BinaryCopyBuffer& BinaryCopyBuffer::timestamp(std::string_view value) {
  // "YYYY-MM-DD HH:MM:SS", microseconds since 2000-01-01 00:00:00.
  const int year = digits_at(value, 0, 4), month = digits_at(value, 5, 2),
            day = digits_at(value, 8, 2), hour = digits_at(value, 11, 2),
            minute = digits_at(value, 14, 2), second = digits_at(value, 17, 2);
  // The length test comes first so the indexing is in range, and the month test precedes
  // days_in_month. The -1 of digits_at fails the range tests, and nothing has been appended here
  // when this throws.
  if (value.size() != 19 || value[4] != '-' || value[7] != '-' || value[10] != ' ' ||
      value[13] != ':' || value[16] != ':' || year < 1 || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    throw ValueError("not a timestamp text: " + std::string(value));
  }
  constexpr std::int64_t EPOCH_2000 = 10957;  // days from 1970-01-01
  const std::int64_t days =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - EPOCH_2000;
  // Times before 2000 come out negative. 2000-01-02 00:00:01 is 1 day and 1 second, 86401 seconds,
  // sent as 86401000000.
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  put32(8);
  put64(seconds * 1000000);
  return *this;
}

// A field count of -1 is the trailer, written once however often this is called. Call clear()
// before adding further rows, which would otherwise follow the trailer; the returned view lasts
// until the buffer changes.
std::string_view BinaryCopyBuffer::data() {
  if (!m_finished) {
    put16(-1);
    m_finished = true;
  }
  return m_data;
}

}  // namespace velmarn::pg
