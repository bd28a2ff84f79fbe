// The library's four exported functions. Nothing may escape them: a failure
// leaves NaN in every entry of out, so that it can never pass for a result.

#include <algorithm>
#include <array>
#include <limits>

#include "oddsmill/equity.h"
#include "oddsmill/hand_evaluator.h"
#include "oddsmill/oddsmill.h"
#include "oddsmill/random_seeding.h"

namespace {

void write_failure(std::int32_t n_hands, double* out) {
  for (std::int32_t i = 0; i < n_hands; ++i) out[i] = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

extern "C" {

void compute_equity_enumeration(const oddsmill::CCombo* hands, std::int32_t n_hands,
                                const oddsmill::CCard* board, std::int32_t n_board, double* out) {
  try {
    oddsmill::equity_by_enumeration(hands, n_hands, board, n_board, out);
  } catch (...) {
    write_failure(n_hands, out);
  }
}

void compute_equity_montecarlo_ultra_fast(const oddsmill::CCombo* hands, std::int32_t n_hands,
                                          const oddsmill::CCard* board, std::int32_t n_board,
                                          std::int32_t iterations, double* out) {
  try {
    oddsmill::equity_by_montecarlo(hands, n_hands, board, n_board, iterations, out);
  } catch (...) {
    write_failure(n_hands, out);
  }
}

std::int32_t evaluate_hand_direct(const oddsmill::CCard* cards, std::int32_t count) {
  if (count != 7) return 0;
  std::array<oddsmill::CCard, 7> hand;  // a copy on the stack: nothing here can fail
  std::copy(cards, cards + 7, hand.begin());
  return oddsmill::evaluate_seven(hand);
}

void set_seed(std::int32_t seed) {
  oddsmill::SeedingState::process().set_seed(static_cast<std::uint32_t>(seed));
}

}  // extern "C"
