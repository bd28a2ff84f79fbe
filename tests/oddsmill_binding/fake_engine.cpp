// A stand-in engine with the real one's exports, for testing how the binding
// routes, caches, checks and caps calls. Its "equities" are a fixed function
// of each hand's cards (weight = rank1 + rank2, normalised), so they are easy
// to tell apart and independent of the hands' order.

#include <omp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

struct Card {
  int rank;
  int suit;
};
struct Combo {
  Card card1;
  Card card2;
};

std::atomic<int> g_enum_calls{0}, g_mc_calls{0}, g_seed_calls{0};
std::atomic<int> g_last_seed{0}, g_last_iterations{0}, g_last_n_board{-1};
std::atomic<int> g_failure{0}, g_sleep_ms{0};
std::atomic<int> g_threads_now{0}, g_threads_peak{0};
thread_local int t_last_threads = 0;

void weights(const Combo* hands, int n, double* out) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += hands[i].card1.rank + hands[i].card2.rank;
  for (int i = 0; i < n; ++i) out[i] = (hands[i].card1.rank + hands[i].card2.rank) / sum;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef FAKE_NO_ENUMERATION
EXPORT void compute_equity_enumeration(const Combo* hands, int n, const Card*, int n_board,
                                       double* out) {
  ++g_enum_calls;
  g_last_n_board = n_board;
  if (n <= 0) return;
  weights(hands, n, out);
  if (g_failure.load() & 1)
    for (int i = 0; i < n; ++i) out[i] = std::nan("");
}
#endif

EXPORT void compute_equity_montecarlo_ultra_fast(const Combo* hands, int n, const Card*,
                                                 int n_board, int iterations, double* out) {
  ++g_mc_calls;
  g_last_n_board = n_board;
  g_last_iterations = iterations;
  t_last_threads = omp_get_max_threads();
  const int now = g_threads_now += t_last_threads;
  int peak = g_threads_peak.load();
  while (now > peak && !g_threads_peak.compare_exchange_weak(peak, now)) {
  }
  if (g_sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_sleep_ms.load()));
  g_threads_now -= t_last_threads;
  if (n <= 0) return;
  weights(hands, n, out);
  if (g_failure.load() & 2)
    for (int i = 0; i < n; ++i) out[i] = std::nan("");
  if (g_failure.load() & 4)
    for (int i = 0; i < n; ++i) out[i] = 0.9;
}

EXPORT void set_seed(int seed) {
  ++g_seed_calls;
  g_last_seed = seed;
}

// Test hooks.
struct FakeStats {
  int enum_calls, mc_calls, seed_calls, last_seed, last_iterations, last_n_board;
  int threads_peak, last_threads;
};

EXPORT FakeStats fake_stats() {
  return {g_enum_calls,      g_mc_calls,     g_seed_calls,   g_last_seed,
          g_last_iterations, g_last_n_board, g_threads_peak, t_last_threads};
}

// failure bits: 1 = enumeration writes NaN, 2 = Monte Carlo writes NaN,
// 4 = Monte Carlo writes values that do not add up to 1.
EXPORT void fake_reset(int failure, int sleep_ms) {
  g_enum_calls = g_mc_calls = g_seed_calls = 0;
  g_last_seed = g_last_iterations = 0;
  g_last_n_board = -1;
  g_threads_peak = 0;
  g_failure = failure;
  g_sleep_ms = sleep_ms;
}
