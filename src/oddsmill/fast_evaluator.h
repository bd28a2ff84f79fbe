#pragma once

// Table-driven scoring of seven distinct deck cards.
//
// Every card carries a 64-bit key and a bit. Keys add up: the low half sums a
// per-rank weight chosen so that every multiset of seven ranks (each at most
// four times) has its own sum, the high half counts the cards of each suit in
// a nibble. Bits are or-ed into the 36-bit set of cards, suit-major. So a hand
// is scored from the sum of its keys and the union of its bits, and partial
// sets (hole cards, part of a board) combine in one add and one or.
//
// Seven distinct cards hold at most one suit five or more times, and a flush
// then excludes quads and full houses; its score depends only on the ranks of
// that suit (512 entries). Any other hand's score depends only on the rank
// multiset (about 117,000 entries, under 0.5 MB).

#include <array>
#include <cstddef>
#include <cstdint>

namespace oddsmill {

struct HandKey {
  std::uint64_t sum = 0;
  std::uint64_t bits = 0;
};

inline HandKey operator+(HandKey a, HandKey b) {
  return {a.sum + b.sum, a.bits | b.bits};
}

class FastEvaluator {
 public:
  // Weight of each rank 6..14 in the key's low half: the smallest increasing
  // weights whose seven-card sums never collide.
  static constexpr std::array<std::uint32_t, 9> RANK_WEIGHTS = {0,   1,    5,    22,   98,
                                                                453, 2031, 8698, 22854};
  static constexpr std::size_t RANK_TABLE_SIZE = 4 * 22854 + 3 * 8698 + 1;

  // The process-wide tables, built on first use (thread-safe).
  static const FastEvaluator& instance();

  HandKey card(int code) const { return m_cards[static_cast<std::size_t>(code)]; }

  // Score of the seven distinct cards whose keys were added into k.
  std::int32_t score(HandKey k) const {
    const auto suits = static_cast<std::uint32_t>(k.sum >> 32);
    // A nibble of 5..7 plus 3 reaches its top bit; 0..4 does not.
    const std::uint32_t flush = (suits + 0x3333u) & 0x8888u;
    if (flush != 0) {
      const unsigned suit = static_cast<unsigned>(__builtin_ctz(flush)) >> 2;
      return m_flush[(k.bits >> (9 * suit)) & 0x1FFu];
    }
    return m_ranks[static_cast<std::uint32_t>(k.sum)];
  }

  // scores[i] of the seven card codes at codes[7 i .. 7 i + 6], distinct deck cards.
  void score_batch(const std::uint8_t* codes, std::size_t n_hands, std::int32_t* scores) const;

  std::size_t table_bytes() const { return sizeof(m_cards) + sizeof(m_flush) + sizeof(m_ranks); }

 private:
  FastEvaluator();

  std::array<HandKey, 36> m_cards{};
  std::array<std::int32_t, 512> m_flush{};
  std::array<std::int32_t, RANK_TABLE_SIZE> m_ranks{};
};

}  // namespace oddsmill
