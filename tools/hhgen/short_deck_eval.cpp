/*
 * Ranks short-deck poker hands and puts them into words. evaluate tries each five-card subset of
 * the given cards, evaluate5 classifies one subset, and pack folds its category and ranks into a
 * single integer, so finding the best hand is a plain comparison of scores. describe works from
 * the category and ranks kept beside the score and never looks at the cards again. Nothing is
 * shared between calls except constant tables.
 */
#include "short_deck_eval.h"

#include <algorithm>

namespace hhgen {

namespace {

// Indexed by card / 4 (0 to 8), while the two name tables below are reached through a rank of 6 to
// 14 minus 6.
const char* const RANK_CHARS = "6789TJQKA";
const char* const RANK_NAMES[] = {"Six",  "Seven", "Eight", "Nine", "Ten",
                                  "Jack", "Queen", "King",  "Ace"};
const char* const RANK_PLURALS[] = {"Sixes", "Sevens", "Eights", "Nines", "Tens",
                                    "Jacks", "Queens", "Kings",  "Aces"};
const char SUIT_CHARS[] = {'c', 'd', 'h', 's'};

std::string name(int rank) {
  return RANK_NAMES[rank - 6];
}
std::string plural(int rank) {
  return RANK_PLURALS[rank - 6];
}

// The category sits above five 4-bit slots, so it outweighs any ranks; unused slots are 0. A pair
// of Aces with K, Q, 9 packs to 0x1EDC90. Ranks stop at 14 and so fit their slots.
std::uint32_t pack(Category c, const int* r, int n) {
  std::uint32_t s = static_cast<std::uint32_t>(c);
  for (int i = 0; i < 5; ++i) s = (s << 4) | static_cast<std::uint32_t>(i < n ? r[i] : 0);
  return s;
}

HandValue evaluate5(const int* cards) {
  int ranks[5];
  bool flush = true;
  for (int i = 0; i < 5; ++i) {
    ranks[i] = card_rank(cards[i]);
    if (card_suit(cards[i]) != card_suit(cards[0])) flush = false;
  }
  // Highest first: the duplicate test, the straight test and the flush ranks all rely on this
  // order.
  std::sort(ranks, ranks + 5, std::greater<>());
  // Straight: five distinct consecutive ranks, or A-6-7-8-9.
  bool distinct = true;
  for (int i = 1; i < 5; ++i)
    if (ranks[i] == ranks[i - 1]) distinct = false;
  // Five distinct ranks spanning 4 must be consecutive. For A-9-8-7-6, the Ace, 9 and 6 are enough
  // to check, because distinct ranks leave only 8 and 7 between. It counts as 9 high, below 10
  // high.
  int straight_high = 0;
  if (distinct) {
    if (ranks[0] - ranks[4] == 4)
      straight_high = ranks[0];
    else if (ranks[0] == 14 && ranks[1] == 9 && ranks[4] == 6)
      straight_high = 9;
  }
  HandValue v;
  if (straight_high) {
    v.category = flush ? STRAIGHT_FLUSH : STRAIGHT;
    v.ranks[0] = straight_high;
    v.score = pack(v.category, v.ranks, 1);
    return v;
  }
  // Groups by count then rank.
  int counts[15] = {};
  for (int r : ranks) ++counts[r];
  // Larger groups come first, then higher ranks: K K 9 9 A gives 13, 9, 14 with n = 3, so kickers
  // are compared last.
  int order[5];
  int n = 0;
  for (int c = 4; c >= 1; --c)
    for (int r = 14; r >= 6; --r)
      if (counts[r] == c) order[n++] = r;
  const int top = counts[order[0]];
  const int second = n > 1 ? counts[order[1]] : 0;
  if (flush) {
    v.category = FLUSH;
    std::copy(ranks, ranks + 5, v.ranks);
    v.score = pack(FLUSH, ranks, 5);
    return v;
  }
  if (top == 4)
    v.category = QUADS;
  else if (top == 3 && second == 2)
    v.category = FULL_HOUSE;
  else if (top == 3)
    v.category = TRIPS;
  else if (top == 2 && second == 2)
    v.category = TWO_PAIR;
  else if (top == 2)
    v.category = PAIR;
  else
    v.category = HIGH_CARD;
  std::copy(order, order + n, v.ranks);
  v.score = pack(v.category, order, n);
  return v;
}

}  // namespace

std::string card_text(int card) {
  return std::string{RANK_CHARS[card / 4], SUIT_CHARS[card % 4]};
}

// With fewer than five cards no subset exists and the default value, score 0, comes back.
HandValue evaluate(const int* cards, int n) {
  HandValue best;
  bool any = false;
  int pick[5];
  // All 5-card subsets (at most 21).
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int c = b + 1; c < n; ++c)
        for (int d = c + 1; d < n; ++d)
          for (int e = d + 1; e < n; ++e) {
            pick[0] = cards[a];
            pick[1] = cards[b];
            pick[2] = cards[c];
            pick[3] = cards[d];
            pick[4] = cards[e];
            HandValue v = evaluate5(pick);
            if (!any || v.score > best.score) best = v;
            any = true;
          }
  return best;
}

std::string describe(const HandValue& v) {
  const int* r = v.ranks;
  switch (v.category) {
    case HIGH_CARD:
      return "high card " + name(r[0]);
    case PAIR:
      return "a pair of " + plural(r[0]);
    case TWO_PAIR:
      return "two pair, " + plural(r[0]) + " and " + plural(r[1]);
    case STRAIGHT:
      // A straight's low card is its high card minus 4: 10 high reads "Six to Ten". For 9 high
      // that would be 5, outside the name table, so the Ace is named instead.
      return "a straight, " + (r[0] == 9 ? std::string("Ace") : name(r[0] - 4)) + " to " +
             name(r[0]);
    case TRIPS:
      return "three of a kind, " + plural(r[0]);
    case FULL_HOUSE:
      return "a full house, " + plural(r[0]) + " full of " + plural(r[1]);
    case FLUSH:
      return "a flush, " + name(r[0]) + " high";
    case QUADS:
      return "four of a kind, " + plural(r[0]);
    case STRAIGHT_FLUSH:
      if (r[0] == 14) return "a Royal Flush";
      return "a straight flush, " + (r[0] == 9 ? std::string("Ace") : name(r[0] - 4)) + " to " +
             name(r[0]);
  }
  return {};
}

}  // namespace hhgen
