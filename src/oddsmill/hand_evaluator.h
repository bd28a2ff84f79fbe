#pragma once

// Short Deck (6+) seven-card scoring. A hand_score is one integer: a category
// base (straight flush 8,000,000 down to high card 0; a flush beats a full
// house, A-6-7-8-9 is the lowest straight) plus rank terms that compare the
// category's ranks highest first. Equal scores tie.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "oddsmill/oddsmill.h"

namespace oddsmill {

inline constexpr int DECK_SIZE = 36;

// Weights of the five ranks of a flush or a high-card hand, highest first.
inline constexpr std::array<std::int32_t, 5> TOP_FIVE_WEIGHTS = {50625, 3375, 225, 15, 1};

// A deck of at most 36 cards and the position of the next card to deal.
struct Deck {
  std::array<CCard, DECK_SIZE> cards{};
  std::int32_t size = 0;
  std::int32_t position = 0;

  // Removes the first card equal to card (later cards move down); false when absent.
  bool erase(const CCard& card);
};

// Fills the deck suit by suit (c, d, h, s), each suit by ascending rank, so
// index i holds suit i / 9 and rank i % 9 + 6; position 0.
void build_full_deck(Deck& deck);

// The score of exactly seven cards, 0 for any other count. Cards are not
// validated: a card given twice counts twice. Seven distinct cards of the deck
// go through lookup tables; anything else through the counting algorithm, so
// both ways give the same integer for every input.
std::int32_t evaluate_seven(std::span<const CCard> cards);

// The counting algorithm itself, step by step: the reference the lookup tables
// are built from and checked against. A card whose rank lies outside 0..14 or
// whose suit lies outside 0..3 is left out of the counts.
std::int32_t evaluate_seven_reference(std::span<const CCard> cards);

// scores[i] = evaluate_seven(hands[i]); scores is resized to hands.size().
// Returns the number of hands.
std::int32_t evaluate_hands_batch(const std::vector<std::vector<CCard>>& hands,
                                  std::vector<std::int32_t>& scores);

inline bool operator==(const CCard& a, const CCard& b) {
  return a.rank == b.rank && a.suit == b.suit;
}

inline bool is_deck_card(const CCard& c) {
  return static_cast<std::uint32_t>(c.rank - 6) < 9u && static_cast<std::uint32_t>(c.suit) < 4u;
}

// Position of a deck card in a full deck: suit * 9 + rank - 6.
inline int card_code(const CCard& c) {
  return c.suit * 9 + (c.rank - 6);
}

inline CCard card_of_code(int code) {
  return CCard{code % 9 + 6, code / 9};
}

}  // namespace oddsmill
