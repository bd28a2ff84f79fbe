#include "parsing/text_util.h"

#include <charconv>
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
  if (s.size() >= 2 && static_cast<unsigned char>(s[s.size() - 2]) == 0xC2 &&
      static_cast<unsigned char>(s.back()) == 0xA0)
    return 2;
  return 0;
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 24 + 2);
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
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
  std::size_t word_start = 0;
  bool in_word = false;
  while (i < s.size()) {
    std::size_t n = blank_len(s.substr(i));
    if (n) {
      if (in_word) words.emplace_back(s.substr(word_start, i - word_start));
      in_word = false;
      i += n;
    } else {
      if (!in_word) word_start = i;
      in_word = true;
      ++i;
    }
  }
  if (in_word) words.emplace_back(s.substr(word_start));
  return words;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::size_t find_nocase(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (from > haystack.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  if (needle.size() > haystack.size() - from) return std::string_view::npos;
  const char first = lower(needle[0]);
  const char first_upper =
      (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
  const std::string_view rest = needle.substr(1);
  const char* const base = haystack.data();
  const char* const last = base + (haystack.size() - needle.size());
  // Candidates come from memchr on both cases of the first character.
  auto find = [last](const char* p, char c) -> const char* {
    if (p > last) return nullptr;
    return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(last - p) + 1));
  };
  const char* next_lower = find(base + from, first);
  const char* next_upper = first_upper != first ? find(base + from, first_upper) : nullptr;
  for (;;) {
    const char* q = next_lower;
    if (next_upper && (!q || next_upper < q)) q = next_upper;
    if (!q) return std::string_view::npos;
    std::size_t j = 0;
    while (j < rest.size() && lower(q[1 + j]) == lower(rest[j])) ++j;
    if (j == rest.size()) return static_cast<std::size_t>(q - base);
    if (q == next_lower)
      next_lower = find(q + 1, first);
    else
      next_upper = find(q + 1, first_upper);
  }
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
  if (strip_commas && t.find(',') != std::string_view::npos) {
    cleaned.reserve(t.size());
    for (char c : t)
      if (c != ',') cleaned.push_back(c);
    t = cleaned;
  }
  std::size_t i = 0;
  while (i < t.size() && is_ascii_blank(static_cast<unsigned char>(t[i]))) ++i;
  std::size_t start = i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == digits) throw ValueError("Unable to parse amount from '" + std::string(token) + "'");
  if (i + 1 < t.size() && t[i] == '.' && t[i + 1] >= '0' && t[i + 1] <= '9') {
    i += 2;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  }
  std::string_view number = t.substr(start, i - start);
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  double value = 0.0;
  auto res = std::from_chars(number.data(), number.data() + number.size(), value);
  if (res.ec != std::errc())
    throw ValueError("Unable to parse amount from '" + std::string(token) + "'");
  return value;
}

std::optional<std::string_view> token_after(std::string_view text, std::string_view marker) {
  auto pos = text.find(marker);
  if (pos == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(pos + marker.size());
  std::size_t end = 0;
  while (end < rest.size() && !blank_len(rest.substr(end))) ++end;
  return rest.substr(0, end);
}

double read_amount_text(std::string_view text, bool strip_commas) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text)
    if (!(strip_commas && c == ',')) cleaned.push_back(c);
  while (!cleaned.empty() && cleaned.back() == '.') cleaned.pop_back();
  double value = 0.0;
  const char* first = cleaned.data();
  const char* last = cleaned.data() + cleaned.size();
  auto res = std::from_chars(first, last, value);
  if (cleaned.empty() || res.ec != std::errc() || res.ptr != last)
    throw ValueError("could not convert string to float: '" + std::string(text) + "'");
  return value;
}

double round2(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  if (res.ec != std::errc()) return value;
  double out = value;
  std::from_chars(buf, res.ptr, out);
  return out;
}

}  // namespace velmarn
