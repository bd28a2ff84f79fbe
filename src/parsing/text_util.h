#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

// Lines cut at line feeds; a carriage return stays at the end of its line. A
// final line feed does not open an empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

// Trims ASCII blanks (space, tab, CR, LF, FF, VT) and U+00A0 from both ends.
std::string_view trim(std::string_view s);

// Splits at runs of blanks (as above), dropping empty pieces.
std::vector<std::string> split_words(std::string_view s);

bool contains(std::string_view haystack, std::string_view needle);
bool contains_nocase(std::string_view haystack, std::string_view needle);
// Position of needle in haystack at or after from, ignoring ASCII letter case.
std::size_t find_nocase(std::string_view haystack, std::string_view needle, std::size_t from = 0);
bool starts_with_nocase(std::string_view s, std::string_view prefix);

// The leading number of an amount token: optional blanks, an optional sign,
// digits and an optional decimal part; the rest of the token is ignored.
// strip_commas drops every "," first (CoinPoker thousands separators). Throws
// ValueError "Unable to parse amount from '<token>'" when no number leads.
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
