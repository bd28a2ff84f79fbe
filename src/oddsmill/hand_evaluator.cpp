/*
 * Scores seven-card hands as single integers, by table or by counting. evaluate_seven adds up the
 * cards' keys and looks the sum up in FastEvaluator; a hand with a repeated or off-deck card goes
 * to evaluate_seven_reference, which counts ranks and suits and tests the categories in turn.
 * FastEvaluator fills its tables by calling evaluate_seven_reference, so that function must not
 * call evaluate_seven or FastEvaluator::instance(), whose construction would still be under way.
 */
#include "oddsmill/hand_evaluator.h"

#include <algorithm>

#include "oddsmill/fast_evaluator.h"

namespace oddsmill {
namespace {

// Bases lie 1,000,000 apart, more than the rank terms can add: even five aces in a flush add only
// 14 * 54241 = 759374.
constexpr std::int32_t STRAIGHT_FLUSH = 8000000;
constexpr std::int32_t FOUR_OF_A_KIND = 7000000;
constexpr std::int32_t FLUSH = 6000000;
constexpr std::int32_t FULL_HOUSE = 5000000;
constexpr std::int32_t STRAIGHT = 4000000;
constexpr std::int32_t THREE_OF_A_KIND = 3000000;
constexpr std::int32_t TWO_PAIR = 2000000;
constexpr std::int32_t ONE_PAIR = 1000000;

struct StraightWindow {
  std::uint32_t mask;  // bit rank - 6
  std::int32_t high;
};

// rank must be at least 6, or the shift count turns negative; callers filter lower ranks first.
constexpr std::uint32_t bit(int rank) {
  return 1u << (rank - 6);
}

// Tested in this order; the wheel A-6-7-8-9 last.
constexpr std::array<StraightWindow, 6> STRAIGHT_WINDOWS = {{
    {bit(10) | bit(11) | bit(12) | bit(13) | bit(14), 14},
    {bit(9) | bit(10) | bit(11) | bit(12) | bit(13), 13},
    {bit(8) | bit(9) | bit(10) | bit(11) | bit(12), 12},
    {bit(7) | bit(8) | bit(9) | bit(10) | bit(11), 11},
    {bit(6) | bit(7) | bit(8) | bit(9) | bit(10), 10},
    {bit(14) | bit(6) | bit(7) | bit(8) | bit(9), 9},
}};

// High card of the first full window, 0 when none.
std::int32_t straight_high(std::uint32_t rank_mask) {
  // Order decides when two windows are full: 6-7-8-9-10-A holds both the 10-high window and the
  // wheel, and must score 10.
  for (const auto& w : STRAIGHT_WINDOWS) {
    if ((rank_mask & w.mask) == w.mask) return w.high;
  }
  return 0;
}

// The highest rank from 14 down to 6 with at least min_count cards, other than
// the excluded ranks; 0 when there is none.
std::int32_t highest_other(const std::array<int, 15>& rank_count, int min_count, int not_a,
                           int not_b = 0) {
  for (int r = 14; r >= 6; --r) {
    if (r != not_a && r != not_b && rank_count[r] >= min_count) return r;
  }
  return 0;
}

}  // namespace

bool Deck::erase(const CCard& card) {
  for (std::int32_t i = 0; i < size; ++i) {
    if (cards[i] == card) {
      // The ranges overlap, which std::copy allows because the destination starts before the
      // source. position keeps its value.
      std::copy(cards.begin() + i + 1, cards.begin() + size, cards.begin() + i);
      --size;
      return true;
    }
  }
  return false;
}

void build_full_deck(Deck& deck) {
  deck.size = 0;
  for (std::int32_t suit = 0; suit < 4; ++suit) {
    for (std::int32_t rank = 6; rank <= 14; ++rank) deck.cards[deck.size++] = CCard{rank, suit};
  }
  deck.position = 0;
}

std::int32_t evaluate_seven_reference(std::span<const CCard> cards) {
  if (cards.size() != 7) return 0;

  std::array<int, 15> rank_count{};
  std::array<int, 4> suit_count{};
  for (const CCard& c : cards) {
    // Skipped because they would index outside the arrays. Ranks 0 to 5 do count, towards a flush
    // only.
    if (c.rank < 0 || c.rank > 14 || c.suit < 0 || c.suit > 3) continue;
    ++rank_count[c.rank];
    ++suit_count[c.suit];
  }

  int flush_suit = -1;
  for (int s = 0; s < 4; ++s) {
    if (suit_count[s] >= 5) {
      flush_suit = s;
      break;
    }
  }

  std::uint32_t rank_mask = 0;
  for (int r = 6; r <= 14; ++r) {
    if (rank_count[r] >= 1) rank_mask |= bit(r);
  }
  const std::int32_t straight = straight_high(rank_mask);

  // Cards of the flush suit per rank (out-of-range cards were never counted).
  std::array<int, 15> flush_count{};
  // Only cards of the flush suit enter this mask, since a straight completed by another suit is no
  // straight flush.
  if (flush_suit >= 0) {
    std::uint32_t flush_mask = 0;
    for (const CCard& c : cards) {
      if (c.suit != flush_suit || c.rank < 0 || c.rank > 14) continue;
      ++flush_count[c.rank];
      if (c.rank >= 6) flush_mask |= bit(c.rank);
    }
    const std::int32_t straight_flush = straight_high(flush_mask);
    if (straight_flush != 0) return STRAIGHT_FLUSH + straight_flush;
  }

  // Ranks by exact count, each list ascending.
  std::array<int, 7> quads{}, trips{}, pairs{};
  int n_quads = 0, n_trips = 0, n_pairs = 0;
  for (int r = 6; r <= 14; ++r) {
    if (rank_count[r] == 4) quads[n_quads++] = r;
    if (rank_count[r] == 3) trips[n_trips++] = r;
    if (rank_count[r] == 2) pairs[n_pairs++] = r;
  }

  // Quad nines with an ace score 7000000 + 900 + 14 = 7000914.
  if (n_quads > 0) {
    const int q = quads[n_quads - 1];
    return FOUR_OF_A_KIND + 100 * q + highest_other(rank_count, 1, q);
  }
  // A second set of trips serves as the pair: K-K-K-9-9-9-A gives 5000000 + 1300 + 9 = 5001309.
  if (n_trips > 0 && (n_pairs > 0 || n_trips >= 2)) {
    const int t = trips[n_trips - 1];
    return FULL_HOUSE + 100 * t + highest_other(rank_count, 2, t);
  }
  // Distinct cards with five in one suit cannot also form quads or a full house, so coming after
  // those tests matters only when a card repeats.
  if (flush_suit >= 0) {
    // The ranks of all its cards in descending order, the first five weighted.
    std::int32_t score = FLUSH;
    // The weights are powers of 15 and ranks stay below 15, so a higher card outweighs all lower
    // ones. A-K-9-8-6 adds 708750 + 43875 + 2025 + 120 + 6 = 754776.
    int taken = 0;
    for (int r = 14; r >= 0 && taken < 5; --r) {
      for (int k = 0; k < flush_count[r] && taken < 5; ++k) score += TOP_FIVE_WEIGHTS[taken++] * r;
    }
    return score;
  }
  // Must precede the trips and pair cases, which a straight outranks.
  if (straight != 0) return STRAIGHT + straight;

  if (n_trips == 0) {
    if (n_pairs >= 2) {
      const int p1 = pairs[n_pairs - 1];
      const int p2 = pairs[n_pairs - 2];
      // With three pairs the lowest supplies the kicker: A-A-K-K-Q-Q-9 gives 2000000 + 140000 +
      // 1300 + 12 = 2141312.
      return TWO_PAIR + 10000 * p1 + 100 * p2 + highest_other(rank_count, 1, p1, p2);
    }
    if (n_pairs == 0) {
      std::int32_t score = 0;
      int taken = 0;
      for (int r = 14; r >= 6 && taken < 5; --r) {
        if (rank_count[r] >= 1) score += TOP_FIVE_WEIGHTS[taken++] * r;
      }
      return score;
    }
    // Nines with A-K-J give 1000000 + 90000 + 1400 + 130 + 11 = 1091541.
    const int p = pairs[0];
    constexpr std::array<std::int32_t, 3> kicker_weights = {100, 10, 1};
    std::int32_t score = ONE_PAIR + 10000 * p;
    int taken = 0;
    for (int r = 14; r >= 6 && taken < 3; --r) {
      if (r != p && rank_count[r] >= 1) score += kicker_weights[taken++] * r;
    }
    return score;
  }

  // One trips rank and no pair.
  const int t = trips[0];
  constexpr std::array<std::int32_t, 2> kicker_weights = {100, 1};
  std::int32_t score = THREE_OF_A_KIND + 10000 * t;
  int taken = 0;
  for (int r = 14; r >= 6 && taken < 2; --r) {
    if (r != t && rank_count[r] >= 1) score += kicker_weights[taken++] * r;
  }
  return score;
}

std::int32_t evaluate_seven(std::span<const CCard> cards) {
  if (cards.size() != 7) return 0;
  const FastEvaluator& fast = FastEvaluator::instance();
  HandKey key;
  std::uint64_t bit_sum = 0;  // equals the union of the bits only when no card repeats
  bool off_deck = false;
  for (const CCard& c : cards) {
    const bool in_deck = is_deck_card(c);
    off_deck |= !in_deck;
    // An off-deck card borrows code 0 to keep the index in range; the key is then discarded.
    const HandKey k = fast.card(in_deck ? card_code(c) : 0);
    key = key + k;
    bit_sum += k.bits;
  }
  // A repeated card adds its bit twice, making the sum exceed the union. The tables cover distinct
  // cards only.
  if (off_deck || bit_sum != key.bits) return evaluate_seven_reference(cards);
  return fast.score(key);
}

std::int32_t evaluate_hands_batch(const std::vector<std::vector<CCard>>& hands,
                                  std::vector<std::int32_t>& scores) {
  scores.resize(hands.size());
  for (std::size_t i = 0; i < hands.size(); ++i) scores[i] = evaluate_seven(hands[i]);
  return static_cast<std::int32_t>(hands.size());
}

}  // namespace oddsmill
