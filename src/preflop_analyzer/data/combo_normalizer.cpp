/*
 * Turns two card texts into one matrix combo, whatever their order, letter case or exact suits.
 * normalize_combo_from_string splits the text into two cards and normalize_combo orders and labels
 * them.
 */
#include "preflop_analyzer/data/combo_normalizer.h"

#include <cctype>
#include <utility>
#include <vector>

#include "shared/cards_text.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

struct Card {
  char rank;
  char suit;
  std::size_t strength;
};

Card read_card(std::string_view text) {
  if (text.size() < 2) throw ValueError("carta non valida: '" + std::string(text) + "'");
  // The casts matter: toupper and tolower are undefined for negative char values.
  Card card{static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))),
            static_cast<char>(std::tolower(static_cast<unsigned char>(text[1]))), 0};
  card.strength = RANK_ORDER.find(card.rank);
  if (card.strength == std::string_view::npos) {
    throw ValueError("rango non valido: '" + std::string(1, card.rank) + "'");
  }
  return card;
}

bool is_blank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string normalize_combo(std::string_view card1, std::string_view card2) {
  Card a = read_card(card1);
  Card b = read_card(card2);
  // A smaller position in RANK_ORDER is a higher rank, so "Kd" and "Ah" are swapped and give
  // "AKo".
  if (a.strength > b.strength) std::swap(a, b);
  std::string combo{a.rank, b.rank};
  // Two cards of one rank cannot share a suit, so a pair takes no suffix.
  if (a.rank == b.rank) return combo;
  return combo + (a.suit == b.suit ? 's' : 'o');
}

std::optional<std::string> normalize_combo_from_string(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    // Trailing blanks leave an empty word, which must not count as a card.
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  if (parts.empty()) return std::nullopt;
  if (parts.size() == 2) return normalize_combo(parts[0], parts[1]);
  if (parts.size() == 1 && parts[0].size() == 4) {
    return normalize_combo(parts[0].substr(0, 2), parts[0].substr(2, 2));
  }
  return std::nullopt;
}

}  // namespace velmarn
