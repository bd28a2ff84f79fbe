/*
 * Splits card text into single cards, orders them by rank and joins them again as plain text or as
 * coloured HTML spans. The text and list forms differ only in the parsing step; after it both take
 * the same path through sort_cards_desc and join. The functions hold no state between calls, and
 * card text bound for HTML goes through html_escape first.
 */
#include "shared/cards_text.h"

#include <algorithm>
#include <cctype>

namespace velmarn {
namespace {

bool is_blank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) parts.emplace_back(text.substr(start, i - start));
  }
  return parts;
}

// Counts down from the top: "Kd" gives 1 and "9s" gives 5, so a smaller number is a higher card.
// Only the first character is read, in either case.
std::size_t strength(const std::string& card) {
  if (card.empty()) return 0;
  const auto pos =
      RANK_ORDER.find(static_cast<char>(std::toupper(static_cast<unsigned char>(card[0]))));
  return pos == std::string_view::npos ? 0 : pos;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> parse_cards(std::string_view text) {
  text = trim(text);
  if (text.empty()) return {};
  std::vector<std::string> parts = split_blanks(text);
  if (parts.size() >= 2) return parts;
  // Reached when no blank separates parts of the text. "AhKd" has length 4 and is cut into "Ah"
  // and "Kd"; an odd length such as "AhK" stays one entry. Only the length decides, the characters
  // are not checked.
  if (text.size() >= 4 && text.size() % 2 == 0) {
    std::vector<std::string> pairs;
    for (std::size_t i = 0; i < text.size(); i += 2) pairs.emplace_back(text.substr(i, 2));
    return pairs;
  }
  return {std::string(text)};
}

std::vector<std::string> parse_cards(const std::vector<std::string>& cards) {
  std::vector<std::string> out;
  for (const auto& card : cards) {
    const std::string_view t = trim(card);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

std::vector<std::string> sort_cards_desc(std::vector<std::string> cards) {
  // Ascending strength puts the high card first; cards of equal rank keep their input order, so
  // "Kd Kh" stays as it is.
  std::stable_sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
    return strength(a) < strength(b);
  });
  return cards;
}

std::string ordered_cards_string(std::string_view text, std::string_view separator) {
  return join(sort_cards_desc(parse_cards(text)), separator);
}

std::string ordered_cards_string(const std::vector<std::string>& cards,
                                 std::string_view separator) {
  return join(sort_cards_desc(parse_cards(cards)), separator);
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an entity just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string card_to_html(std::string_view card) {
  if (card.size() < 2) return html_escape(card);
  // Lower-cased so that "AH" finds the entry "h"; a second character outside the table gets the
  // default colour.
  const char suit[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(card[1]))), 0};
  const std::string_view* color = SUIT_COLORS.find(std::string_view(suit, 1));
  return "<span style=\"color:" + std::string(color ? *color : DEFAULT_SUIT_COLOR) + "\">" +
         html_escape(card) + "</span>";
}

namespace {
std::string spans(const std::vector<std::string>& cards, std::string_view separator) {
  std::vector<std::string> html;
  // Sorting has to come before the wrapping: strength reads a card's first character, which in a
  // finished span would be the tag's bracket.
  for (const auto& card : sort_cards_desc(cards)) html.push_back(card_to_html(card));
  return join(html, separator);
}
}  // namespace

std::string cards_to_html(std::string_view text, std::string_view separator) {
  return spans(parse_cards(text), separator);
}

std::string cards_to_html(const std::vector<std::string>& cards, std::string_view separator) {
  return spans(parse_cards(cards), separator);
}

}  // namespace velmarn
