/*
 * Trims and splits text at blanks, searches it without regard to ASCII letter case, and reads and
 * rounds amounts. Trimming, word splitting and token reading agree on what a blank is, including
 * U+00A0 as its two UTF-8 bytes. Both amount readers drop commas into a local copy if asked, then
 * pass the number to parse_number, which tries an exact fast path before from_chars; on failure
 * they throw with the untouched input in the message. Returned views point into the caller's text,
 * which must outlive them.
 */
#include "parsing/text_util.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "shared/errors.h"

namespace velmarn {

namespace {

bool is_ascii_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Length of a blank at the start of s: 1 for ASCII blanks, 2 for U+00A0, else 0.
std::size_t blank_len(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_blank(static_cast<unsigned char>(s[0]))) return 1;
  if (s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xC2 &&
      static_cast<unsigned char>(s[1]) == 0xA0)
    return 2;
  return 0;
}

// Length of a blank ending s.
std::size_t trailing_blank_len(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_blank(static_cast<unsigned char>(s.back()))) return 1;
  // Both bytes are checked because 0xA0 alone may end another character: "à" is C3 A0, and cutting
  // its last byte would break it.
  if (s.size() >= 2 && static_cast<unsigned char>(s[s.size() - 2]) == 0xC2 &&
      static_cast<unsigned char>(s.back()) == 0xA0)
    return 2;
  return 0;
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Powers of ten up to 1e15 are exact in a double. The index is a count of decimals, which the
// 15-digit limit keeps inside the table.
constexpr double POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// digits[.digits] with at most 15 digits in all: the integer of the digits over
// a power of ten is exact in both parts, so the division rounds the decimal
// value correctly, as from_chars would.
bool fast_decimal(std::string_view s, double* out) {
  std::uint64_t mantissa = 0;
  int digits = 0;
  // -1 means no point was met yet; afterwards it counts the decimals. "12.50" gives mantissa 1250
  // and scale 2, so 1250 / 100 = 12.5. A second point is refused.
  int scale = -1;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      // Integers below 10^15 fit a double's 53-bit mantissa exactly. Longer input, leading zeros
      // included, is left to from_chars.
      if (++digits > 15) return false;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      if (scale >= 0) ++scale;
    } else if (c == '.' && scale < 0) {
      scale = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  double v = static_cast<double>(mantissa);
  if (scale > 0) v /= POW10[scale];
  *out = v;
  return true;
}

// A whole decimal number (optional "-", digits, optional point and digits).
bool parse_number(std::string_view s, double* out) {
  const bool negative = !s.empty() && s[0] == '-';
  const std::string_view body = negative ? s.substr(1) : s;
  if (!body.empty() && body[0] >= '0' && body[0] <= '9' && fast_decimal(body, out)) {
    if (negative) *out = -*out;
    return true;
  }
  // from_chars stops at the first character it can't use, so the end pointer must be checked too:
  // "12abc" would otherwise pass as 12.
  auto res = std::from_chars(s.data(), s.data() + s.size(), *out);
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

}  // namespace

// Two line feeds in a row give an empty line between them: "a\n\nb" becomes "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 24 + 2);
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = find_char(text, '\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (std::size_t n = blank_len(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_blank_len(s)) s.remove_suffix(n);
  return s;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    while (i < n) {
      const std::size_t b = blank_len(s.substr(i));
      if (!b) break;
      i += b;
    }
    if (i >= n) break;
    const std::size_t start = i;
    while (i < n) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      // Bytes above the space other than 0xC2 can't start a blank, so they skip the blank_len
      // call. A 0xC2 that starts another character, such as "£" (C2 A3), stays in the word.
      if (c > ' ' && c != 0xC2) {
        ++i;
        continue;
      }
      if (blank_len(s.substr(i))) break;
      ++i;
    }
    words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return find_text(haystack, needle) != std::string_view::npos;
}

std::size_t find_nocase(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (from > haystack.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  // Also keeps the subtraction for `last` below from wrapping around.
  if (needle.size() > haystack.size() - from) return std::string_view::npos;
  const char first = lower(needle[0]);
  const char first_upper =
      (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
  // The last start at which the needle still fits, 6 for 10 characters and a needle of 4, so
  // `haystack[i + j]` stays in range.
  const std::size_t last = haystack.size() - needle.size();
  for (std::size_t i = find_either(haystack, first, first_upper, from);
       i != std::string_view::npos && i <= last;
       i = find_either(haystack, first, first_upper, i + 1)) {
    std::size_t j = 1;
    while (j < needle.size() && lower(haystack[i + j]) == lower(needle[j])) ++j;
    if (j == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool contains_seq(std::string_view text, std::string_view a, std::string_view b) {
  // The search goes on past an `a` without `b` after it: for "x" then "y" in "xxy", position 0
  // fails and position 1 matches.
  for (auto pos = find_text(text, a); pos != std::string_view::npos;
       pos = find_text(text, a, pos + 1))
    if (text.substr(pos + a.size()).starts_with(b)) return true;
  return false;
}

bool contains_nocase(std::string_view haystack, std::string_view needle) {
  return find_nocase(haystack, needle, 0) != std::string_view::npos;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (prefix.size() > s.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != lower(prefix[i])) return false;
  return true;
}

double read_leading_amount(std::string_view token, bool strip_commas) {
  std::string cleaned;
  std::string_view t = token;
  if (strip_commas && find_char(t, ',') != std::string_view::npos) {
    cleaned.reserve(t.size());
    for (char c : t)
      if (c != ',') cleaned.push_back(c);
    // `t` now views `cleaned`, which must therefore live as long as the function's reading does.
    t = cleaned;
  }
  std::size_t i = 0;
  while (i < t.size() && is_ascii_blank(static_cast<unsigned char>(t[i]))) ++i;
  std::size_t start = i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == digits) throw ValueError("Unable to parse amount from '" + std::string(token) + "'");
  // The point belongs to the number only if a digit follows. "12.)" reads as 12 and leaves ".)" as
  // closing punctuation.
  if (i + 1 < t.size() && t[i] == '.' && t[i + 1] >= '0' && t[i + 1] <= '9') {
    i += 2;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  }
  // What follows may close the token (")", a sentence's "."), but a letter or
  // a digit there ("1e300", "12abc", "1.5.3") means the amount is not one the
  // clients write: reading its leading digits would store another amount.
  for (std::size_t k = i; k < t.size(); ++k) {
    const char c = t[k];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      throw ValueError("Unable to parse amount from '" + std::string(token) + "'");
  }
  std::string_view number = t.substr(start, i - start);
  // from_chars accepts a leading "-" but not a "+".
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  double value = 0.0;
  if (!parse_number(number, &value))
    throw ValueError("Unable to parse amount from '" + std::string(token) + "'");
  return value;
}

std::optional<std::string_view> token_after(std::string_view text, std::string_view marker) {
  auto pos = find_text(text, marker);
  if (pos == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(pos + marker.size());
  std::size_t end = 0;
  while (end < rest.size()) {
    const unsigned char c = static_cast<unsigned char>(rest[end]);
    if (c > ' ' && c != 0xC2) {
      ++end;
      continue;
    }
    if (blank_len(rest.substr(end))) break;
    ++end;
  }
  return rest.substr(0, end);
}

// Stricter than read_leading_amount: a leading blank, a "+" or a closing ")" makes it throw,
// because the whole text must be the number.
double read_amount_text(std::string_view text, bool strip_commas) {
  std::string cleaned;
  std::string_view t = text;
  if (strip_commas && find_char(t, ',') != std::string_view::npos) {
    cleaned.reserve(t.size());
    for (char c : t)
      if (c != ',') cleaned.push_back(c);
    t = cleaned;
  }
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  double value = 0.0;
  if (t.empty() || !parse_number(t, &value))
    throw ValueError("could not convert string to float: '" + std::string(text) + "'");
  return value;
}

double round2(double value) {
  // A value that already is the double nearest to a two-decimal number stays.
  if (std::fabs(value) < 1e13) {
    // 12.35 gives 1235 cents, and 1235 / 100 is the same double, so it returns at once. 2.675
    // gives 268, and 2.68 differs, so it goes on to the exact rounding.
    const double cents = std::nearbyint(value * 100.0);
    if (cents / 100.0 == value) return value;
  }
  char buf[64];
  // Rounds the stored binary value, not the typed decimal: 2.675 is held slightly below that, so
  // it becomes 2.67. A number too long for the buffer is returned unchanged.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  if (res.ec != std::errc()) return value;
  double out = value;
  std::from_chars(buf, res.ptr, out);
  return out;
}

}  // namespace velmarn
