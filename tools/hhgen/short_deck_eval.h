#pragma once

#include <cstdint>
#include <string>

namespace hhgen {

// Cards of the 36-card deck as 0..35: rank index r = 0..8 (6..A), suit s = 0..3
// (c, d, h, s), card = r * 4 + s.
inline int card_rank(int card) {
  return card / 4 + 6;
}  // 6..14
inline int card_suit(int card) {
  return card % 4;
}
std::string card_text(int card);

// Hand categories of 6+ Hold'em, weakest first: trips beat a straight and a
// flush beats a full house; A-6-7-8-9 is the lowest straight.
enum Category : int {
  HIGH_CARD,
  PAIR,
  TWO_PAIR,
  STRAIGHT,
  TRIPS,
  FULL_HOUSE,
  FLUSH,
  QUADS,
  STRAIGHT_FLUSH,
};

struct HandValue {
  std::uint32_t score = 0;  // higher wins; equal scores split
  Category category = HIGH_CARD;
  int ranks[5] = {};  // ranks that name the hand (for descriptions)
};

// Best five of n (5 to 7) cards.
HandValue evaluate(const int* cards, int n);

// The client's description: "a pair of Aces", "two pair, Aces and Kings",
// "a straight, Six to Ten", "a flush, King high", ...
std::string describe(const HandValue& value);

}  // namespace hhgen
