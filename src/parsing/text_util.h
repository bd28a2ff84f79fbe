#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

// Lines cut at line feeds; a carriage return stays at the end of its line. A
// final line feed does not open an empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

// Position of the first c in s at or after from, or npos.
inline std::size_t find_char(std::string_view s, char c, std::size_t from = 0) {
  return s.find(c, from);
}

// Position of the first c or d in s at or after from, or npos.
inline std::size_t find_either(std::string_view s, char c, char d, std::size_t from = 0) {
  const std::size_t a = s.find(c, from);
  if (c == d) return a;
  const std::size_t b = s.find(d, from);
  return a < b ? a : b;
}

// Position of needle in s at or after from, or npos.
inline std::size_t find_text(std::string_view s, std::string_view needle, std::size_t from = 0) {
  return s.find(needle, from);
}

// Calls f(line) for every line of text, as split_lines cuts them.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = find_char(text, '\n', start);
    if (nl == std::string_view::npos) {
      f(text.substr(start));
      return;
    }
    f(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// Trims ASCII blanks (space, tab, CR, LF, FF, VT) and U+00A0 from both ends.
std::string_view trim(std::string_view s);

// Splits at runs of blanks (as above), dropping empty pieces.
std::vector<std::string> split_words(std::string_view s);

bool contains(std::string_view haystack, std::string_view needle);
bool contains_nocase(std::string_view haystack, std::string_view needle);
// Whether a followed directly by b stands somewhere in text.
bool contains_seq(std::string_view text, std::string_view a, std::string_view b);
// Position of needle in haystack at or after from, ignoring ASCII letter case.
std::size_t find_nocase(std::string_view haystack, std::string_view needle, std::size_t from = 0);
bool starts_with_nocase(std::string_view s, std::string_view prefix);

// The leading number of an amount token: optional blanks, an optional sign,
// digits and an optional decimal part; the rest of the token may only be
// punctuation (")", "."). strip_commas drops every "," first (thousands
// separators). Throws ValueError "Unable to parse amount from '<token>'" when
// no number leads or a letter or digit follows it ("1e300", "1.5.3").
double read_leading_amount(std::string_view token, bool strip_commas);

// The token after the first occurrence of marker in text (up to the first
// blank), or nullopt when the marker is absent.
std::optional<std::string_view> token_after(std::string_view text, std::string_view marker);

// A whole amount text ("1,250.50", "12.", "3.10"): commas dropped when asked,
// trailing points removed, then converted. Throws ValueError when it is no number.
double read_amount_text(std::string_view text, bool strip_commas);

// Rounds the exact double to 2 decimals, exact ties to even.
double round2(double value);

}  // namespace velmarn
