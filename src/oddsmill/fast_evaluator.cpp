#include "oddsmill/fast_evaluator.h"

#include <vector>

#include "oddsmill/hand_evaluator.h"

namespace oddsmill {

const FastEvaluator& FastEvaluator::instance() {
  static const FastEvaluator tables;  // C++ guarantees one race-free construction
  return tables;
}

FastEvaluator::FastEvaluator() {
  for (int code = 0; code < DECK_SIZE; ++code) {
    const int suit = code / 9;
    const int rank_index = code % 9;
    m_cards[code].sum = RANK_WEIGHTS[rank_index] | (std::uint64_t{1} << (32 + 4 * suit));
    m_cards[code].bits = std::uint64_t{1} << code;
  }

  // Every rank multiset of seven cards, each rank at most four times, scored by
  // the counting algorithm on cards dealt to the suits in turn (at most two of
  // a suit, so never a flush).
  std::array<int, 9> count{};
  std::vector<CCard> cards;
  while (true) {
    int total = 0;
    for (int c : count) total += c;
    if (total == 7) {
      cards.clear();
      std::uint32_t key = 0;
      int next_suit = 0;
      for (int r = 0; r < 9; ++r) {
        key += RANK_WEIGHTS[r] * static_cast<std::uint32_t>(count[r]);
        for (int k = 0; k < count[r]; ++k) cards.push_back(CCard{r + 6, next_suit++ % 4});
      }
      m_ranks[key] = evaluate_seven_reference(cards);
    }
    int r = 0;
    while (r < 9 && ++count[r] > 4) count[r++] = 0;
    if (r == 9) break;
  }

  // Flush-suit rank sets of five to seven cards, filled up with off-suit sixes:
  // with five suited cards two more cards can make no full house or quads.
  for (std::uint32_t mask = 0; mask < 512; ++mask) {
    const int n = __builtin_popcount(mask);
    if (n < 5) continue;
    cards.clear();
    for (int r = 0; r < 9; ++r) {
      if (mask & (1u << r)) cards.push_back(CCard{r + 6, 0});
    }
    for (int s = 1; cards.size() < 7; ++s) cards.push_back(CCard{6, s});
    m_flush[mask] = evaluate_seven_reference(cards);
  }
}

void FastEvaluator::score_batch(const std::uint8_t* codes, std::size_t n_hands,
                                std::int32_t* scores) const {
  for (std::size_t i = 0; i < n_hands; ++i, codes += 7) {
    const HandKey k = m_cards[codes[0]] + m_cards[codes[1]] + m_cards[codes[2]] +
                      m_cards[codes[3]] + m_cards[codes[4]] + m_cards[codes[5]] + m_cards[codes[6]];
    scores[i] = score(k);
  }
}

}  // namespace oddsmill
