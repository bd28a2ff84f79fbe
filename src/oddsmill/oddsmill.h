#pragma once

// The engine library's interface: plain records and four unmangled functions.
// The caller owns every array; the library reads hands and board during the
// call, writes only out, and keeps nothing afterwards but its seeding state.

#include <cstddef>
#include <cstdint>

#if defined(ODDSMILL_BUILDING_LIBRARY)
#define ODDSMILL_EXPORT __attribute__((visibility("default")))
#else
#define ODDSMILL_EXPORT
#endif

namespace oddsmill {

// rank 6..14 (T=10, J=11, Q=12, K=13, A=14); suit 0..3 (c, d, h, s).
struct CCard {
  std::int32_t rank;
  std::int32_t suit;
};

// A two-card hand.
struct CCombo {
  CCard card1;
  CCard card2;
};

static_assert(sizeof(CCard) == 8 && alignof(CCard) == 4);
static_assert(offsetof(CCard, rank) == 0 && offsetof(CCard, suit) == 4);
static_assert(sizeof(CCombo) == 16 && alignof(CCombo) == 4);
static_assert(offsetof(CCombo, card1) == 0 && offsetof(CCombo, card2) == 8);

}  // namespace oddsmill

extern "C" {

// Equities of hands[0..n_hands) over every completion of the board; when the
// completions exceed 1,000,000 or there are more than four hands, a Monte Carlo
// estimate over 2,000,000 completions. out receives n_hands values summing to
// 1, or NaN in every entry when the computation failed. n_hands <= 0: nothing.
ODDSMILL_EXPORT void compute_equity_enumeration(const oddsmill::CCombo* hands, std::int32_t n_hands,
                                                const oddsmill::CCard* board, std::int32_t n_board,
                                                double* out);

// Monte Carlo estimate over `iterations` random completions, on all of the
// calling thread's OpenMP threads (omp_get_max_threads() at the call). Same
// contract for out as above; iterations must be positive (else NaN).
ODDSMILL_EXPORT void compute_equity_montecarlo_ultra_fast(const oddsmill::CCombo* hands,
                                                          std::int32_t n_hands,
                                                          const oddsmill::CCard* board,
                                                          std::int32_t n_board,
                                                          std::int32_t iterations, double* out);

// The score of exactly seven cards (higher wins); 0 when count is not 7.
ODDSMILL_EXPORT std::int32_t evaluate_hand_direct(const oddsmill::CCard* cards, std::int32_t count);

// Seeds every later Monte Carlo draw of the process.
ODDSMILL_EXPORT void set_seed(std::int32_t seed);

}  // extern "C"
