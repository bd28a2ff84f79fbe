#pragma once

// Equity of two-card hands over the completions of a partial board: exactly,
// by visiting every completion, or by Monte Carlo over random completions.

#include <cstdint>

#include "oddsmill/oddsmill.h"
#include "oddsmill/random_seeding.h"

namespace oddsmill {

// Beyond either bound the exact method answers by Monte Carlo.
inline constexpr std::uint64_t MAX_ENUMERATED_BOARDS = 1000000;
inline constexpr int MAX_ENUMERATED_HANDS = 4;
inline constexpr int FALLBACK_ITERATIONS = 2000000;

// out[i] = equity of hands[i] (ties split equally), summing to 1. Nothing is
// written when n_hands <= 0. A board of fewer than zero or more than five cards
// leaves every hand without a seven-card hand: all tie. Throws when the work
// cannot be done (memory exhausted); out may then hold anything.
void equity_by_enumeration(const CCombo* hands, int n_hands, const CCard* board, int n_board,
                           double* out, SeedingState& seeding = SeedingState::process());

// The same estimated over `iterations` random completions, split evenly over
// the calling thread's OpenMP threads (omp_get_max_threads()). With iterations
// <= 0 there is no estimate: NaN in every entry.
void equity_by_montecarlo(const CCombo* hands, int n_hands, const CCard* board, int n_board,
                          int iterations, double* out,
                          SeedingState& seeding = SeedingState::process());

}  // namespace oddsmill
