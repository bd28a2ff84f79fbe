// Scores all C(36,7) = 8,347,680 seven-card hands with the lookup tables, the
// public evaluate_seven and the counting algorithm, reports any difference, and
// times the table batch against the counting algorithm. Exit code 1 on any
// difference.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "oddsmill/fast_evaluator.h"
#include "oddsmill/hand_evaluator.h"

using namespace oddsmill;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Indexed by score / 1,000,000, so the order must follow the scorer's ranking: here a flush (6)
// stands above a full house (5).
const char* CATEGORY_NAMES[] = {"high card",       "one pair",       "two pair",
                                "three of a kind", "straight",       "full house",
                                "flush",           "four of a kind", "straight flush"};

}  // namespace

int main() {
  std::vector<std::uint8_t> codes;
  // 58,433,760 bytes reserved up front, so the vector never regrows while it is filled.
  codes.reserve(8347680u * 7u);
  std::array<int, 7> c{};
  // Each code is higher than the one before, so every set of seven appears once. The limits leave
  // room for the codes still to come: c[0] stops at 29 because six higher ones must follow. The
  // first hand is 0 to 6, the last 29 to 35.
  for (c[0] = 0; c[0] < 30; ++c[0])
    for (c[1] = c[0] + 1; c[1] < 31; ++c[1])
      for (c[2] = c[1] + 1; c[2] < 32; ++c[2])
        for (c[3] = c[2] + 1; c[3] < 33; ++c[3])
          for (c[4] = c[3] + 1; c[4] < 34; ++c[4])
            for (c[5] = c[4] + 1; c[5] < 35; ++c[5])
              for (c[6] = c[5] + 1; c[6] < 36; ++c[6])
                for (int k : c) codes.push_back(static_cast<std::uint8_t>(k));
  const std::size_t n = codes.size() / 7;

  // Fetched before the clock starts, so any set-up on first use stays out of the table time.
  const FastEvaluator& fast = FastEvaluator::instance();
  std::vector<std::int32_t> table_scores(n);
  auto start = std::chrono::steady_clock::now();
  fast.score_batch(codes.data(), n, table_scores.data());
  const double table_seconds = seconds_since(start);

  std::vector<std::int32_t> reference_scores(n);
  std::array<CCard, 7> hand{};
  start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    // Decoding the cards is inside the timed loop, so the counting time and the speed-up include
    // it, while the table batch reads the codes directly.
    for (int k = 0; k < 7; ++k) hand[k] = card_of_code(codes[7 * i + k]);
    reference_scores[i] = evaluate_seven_reference(hand);
  }
  const double reference_seconds = seconds_since(start);

  std::size_t differences = 0;
  std::array<std::size_t, 9> categories{};
  for (std::size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 7; ++k) hand[k] = card_of_code(codes[7 * i + k]);
    const std::int32_t public_score = evaluate_seven(hand);
    // The counting algorithm is the yardstick: a hand counts once as different if either of the
    // other two disagrees with it.
    if (table_scores[i] != reference_scores[i] || public_score != reference_scores[i]) {
      // Only the first ten are printed; all are counted.
      if (differences < 10) {
        std::printf("DIFFERENCE at hand %zu: tables %d, evaluate_seven %d, counting %d\n", i,
                    table_scores[i], public_score, reference_scores[i]);
      }
      ++differences;
    }
    // Needs scores from 0 to 8,999,999, as there are nine counters: 5,000,000 and above, below
    // 6,000,000, counts as a full house.
    ++categories[static_cast<std::size_t>(reference_scores[i] / 1000000)];
  }

  std::printf("hands checked: %zu, differences: %zu\n", n, differences);
  for (std::size_t k = 0; k < categories.size(); ++k) {
    std::printf("  %-16s %9zu\n", CATEGORY_NAMES[k], categories[k]);
  }
  std::printf("lookup tables:      %.3f s, %.1f M hands/s (%zu bytes of tables)\n", table_seconds,
              n / table_seconds / 1e6, fast.table_bytes());
  std::printf("counting algorithm: %.3f s, %.1f M hands/s\n", reference_seconds,
              n / reference_seconds / 1e6);
  std::printf("speed-up: %.1fx\n", reference_seconds / table_seconds);
  return differences == 0 ? 0 : 1;
}
