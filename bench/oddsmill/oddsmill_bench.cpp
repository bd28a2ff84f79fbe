// Engine speed: the scorer on random hands (lookup tables against the counting
// algorithm), the exact method on two hands before the flop, and the Monte
// Carlo on five hands before the flop from one thread to all of them. A summary
// after the table gives the ratios.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "oddsmill/equity.h"
#include "oddsmill/fast_evaluator.h"
#include "oddsmill/hand_evaluator.h"

using namespace oddsmill;

namespace {

// The three scorer benchmarks share one set of 65,536 hands and report BATCH items per iteration,
// so their rates can be divided by each other in the summary.
constexpr std::size_t BATCH = 1 << 16;

// BATCH random seven-card hands as card codes, seven distinct cards each.
const std::vector<std::uint8_t>& random_codes() {
  // Built once, on the first call, and then shared by reference. The fixed seed gives the same
  // hands on every run, so figures from different runs compare.
  static const std::vector<std::uint8_t> codes = [] {
    std::vector<std::uint8_t> out;
    out.reserve(BATCH * 7);
    RandomGenerator rng;
    rng.seed(20240611u, 0);
    std::array<std::uint8_t, DECK_SIZE> deck;
    std::iota(deck.begin(), deck.end(), std::uint8_t{0});
    for (std::size_t h = 0; h < BATCH; ++h) {
      for (int i = 0; i < 7; ++i) {
        // A partial shuffle: position i takes a card from positions i to 35, so the first seven
        // are distinct. The deck is not put back in order between hands, which does no harm, since
        // it stays a permutation of all 36 codes. For i = 6 the bound is 30, which reaches
        // positions 6 to 35.
        std::swap(deck[i], deck[i + rng.below(static_cast<std::uint32_t>(DECK_SIZE - i))]);
        out.push_back(deck[i]);
      }
    }
    return out;
  }();
  return codes;
}

// The same hands as random_codes, in the same order, decoded to CCard. Hand h takes codes 7h to 7h
// + 6. Decoding here keeps its cost out of the timed loops.
const std::vector<std::array<CCard, 7>>& random_hands() {
  static const std::vector<std::array<CCard, 7>> hands = [] {
    std::vector<std::array<CCard, 7>> out(BATCH);
    const auto& codes = random_codes();
    for (std::size_t h = 0; h < BATCH; ++h) {
      for (int i = 0; i < 7; ++i) out[h][i] = card_of_code(codes[7 * h + i]);
    }
    return out;
  }();
  return hands;
}

// The codes and the evaluator instance are fetched before the loop, so whatever their first use
// costs is not timed. One iteration is one call over the whole batch.
void BM_TablesBatch(benchmark::State& state) {
  const auto& codes = random_codes();
  const FastEvaluator& fast = FastEvaluator::instance();
  std::vector<std::int32_t> scores(BATCH);
  for (auto _ : state) {
    fast.score_batch(codes.data(), BATCH, scores.data());
    // The scores are never read, so these two calls make the compiler treat the buffer as used and
    // its writes as needed. Without them it could drop the work being timed.
    benchmark::DoNotOptimize(scores.data());
    benchmark::ClobberMemory();
  }
  // This yields the items_per_second counter that SummaryReporter looks up. Without it the summary
  // would take the rate as 0.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH));
}
BENCHMARK(BM_TablesBatch);

// Scores hand by hand through the public function, where BM_TablesBatch makes a single batch call,
// so the gap between the two includes the per-hand call and the CCard form.
void BM_EvaluateSevenCards(benchmark::State& state) {
  const auto& hands = random_hands();
  std::vector<std::int32_t> scores(BATCH);
  for (auto _ : state) {
    for (std::size_t h = 0; h < BATCH; ++h) scores[h] = evaluate_seven(hands[h]);
    benchmark::DoNotOptimize(scores.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH));
}
BENCHMARK(BM_EvaluateSevenCards);

void BM_CountingBaseline(benchmark::State& state) {
  const auto& hands = random_hands();
  std::vector<std::int32_t> scores(BATCH);
  for (auto _ : state) {
    for (std::size_t h = 0; h < BATCH; ++h) scores[h] = evaluate_seven_reference(hands[h]);
    benchmark::DoNotOptimize(scores.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH));
}
BENCHMARK(BM_CountingBaseline);

// Turns a rank and a suit letter into a card: the rank is the position in the list plus 6, so "6c"
// is rank 6, suit 0 and "Ah" is rank 8 + 6 = 14, suit 2. Letters outside the two lists are not
// checked for, so pass only those.
CCard card(const char* text) {
  static const std::string ranks = "6789TJQKA";
  static const std::string suits = "cdhs";
  return CCard{static_cast<std::int32_t>(ranks.find(text[0])) + 6,
               static_cast<std::int32_t>(suits.find(text[1]))};
}

// The null board with length 0 means no shared cards are known yet. BM_EnumerationCountingBaseline
// uses the same two hands; change both together or the summary's ratio compares different work.
void BM_EnumerationTwoHandsPreflop(benchmark::State& state) {
  const std::array<CCombo, 2> hands = {{{card("Ah"), card("Ad")}, {card("7c"), card("6c")}}};
  std::array<double, 2> out{};
  for (auto _ : state) {
    equity_by_enumeration(hands.data(), 2, nullptr, 0, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Two hands take 4 of the 36 cards, which leaves C(32,5) = 201,376 boards. This is a constant
  // for display, not a count returned by the call.
  state.counters["boards"] = 201376;
}
BENCHMARK(BM_EnumerationTwoHandsPreflop)->Unit(benchmark::kMillisecond);

// The exact method written plainly with the counting algorithm: the baseline.
void BM_EnumerationCountingBaseline(benchmark::State& state) {
  const std::array<CCombo, 2> hands = {{{card("Ah"), card("Ad")}, {card("7c"), card("6c")}}};
  std::vector<CCard> remaining;
  // Collects the 32 cards that neither hand holds, once and outside the timing.
  for (int code = 0; code < DECK_SIZE; ++code) {
    const CCard c = card_of_code(code);
    bool dead = false;
    for (const auto& h : hands) dead = dead || c == h.card1 || c == h.card2;
    if (!dead) remaining.push_back(c);
  }
  const int n = static_cast<int>(remaining.size());
  for (auto _ : state) {
    std::array<double, 2> share{};
    std::array<CCard, 7> a{}, b{};
    a[0] = hands[0].card1, a[1] = hands[0].card2, b[0] = hands[1].card1, b[1] = hands[1].card2;
    long boards = 0;
    // Rising indices i < j < k < l < m visit each five-card board once, whatever the order of its
    // cards.
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        for (int k = j + 1; k < n; ++k)
          for (int l = k + 1; l < n; ++l)
            for (int m = l + 1; m < n; ++m) {
              const std::array<int, 5> idx = {i, j, k, l, m};
              // Slots 0 and 1 hold each player's own cards and stay as set above; slots 2 to 6 get
              // the same board for both.
              for (int x = 0; x < 5; ++x) a[2 + x] = b[2 + x] = remaining[idx[x]];
              const int sa = evaluate_seven_reference(a), sb = evaluate_seven_reference(b);
              // A tie gives half a point to each, so the two shares add up to the number of
              // boards. They are not divided into equities, since only the time matters here.
              share[0] += sa > sb ? 1.0 : sa == sb ? 0.5 : 0.0;
              share[1] += sb > sa ? 1.0 : sa == sb ? 0.5 : 0.0;
              ++boards;
            }
    benchmark::DoNotOptimize(share.data());
    benchmark::DoNotOptimize(boards);
  }
}
BENCHMARK(BM_EnumerationCountingBaseline)->Unit(benchmark::kMillisecond);

void BM_MonteCarloFiveHandsPreflop(benchmark::State& state) {
  const std::array<CCombo, 5> hands = {{{card("Ah"), card("Ad")},
                                        {card("Ks"), card("Qs")},
                                        {card("Jh"), card("Th")},
                                        {card("9c"), card("9d")},
                                        {card("8s"), card("7h")}}};
  std::array<double, 5> out{};
  // The benchmark argument is the thread count. The OpenMP setting outlives this function, so each
  // run has to set its own before the loop.
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The summary's text spells out 2,000,000 iterations as a literal; change it along with this
    // argument.
    equity_by_montecarlo(hands.data(), 5, nullptr, 0, 2000000, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["threads"] = static_cast<double>(state.range(0));
}

// Registers 1, 2, 4 and 8 threads as far as the processors allow, then the full count if it is not
// among them: 6 processors give 1, 2, 4, 6 and 12 give 1, 2, 4, 8, 12.
void montecarlo_thread_counts(benchmark::internal::Benchmark* b) {
  const int cores = omp_get_num_procs();
  for (int t : {1, 2, 4, 8}) {
    if (t <= cores) b->Arg(t);
  }
  if (cores != 1 && cores != 2 && cores != 4 && cores != 8) b->Arg(cores);
}
// Wall time is what shows a speed-up here: CPU time would not fall as the work is spread over
// threads.
BENCHMARK(BM_MonteCarloFiveHandsPreflop)
    ->Apply(montecarlo_thread_counts)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Keeps what the summary needs while printing as usual.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // With --benchmark_repetitions the median stands for the benchmark.
      std::string name = r.benchmark_name();
      if (r.run_type == Run::RT_Aggregate) {
        // Mean, deviation and other aggregates are skipped. The median arrives after the single
        // repetitions and overwrites their entry, because the suffix is cut off:
        // "BM_TablesBatch_median" is stored as "BM_TablesBatch".
        if (r.aggregate_name != "median") continue;
        name = name.substr(0, name.size() - std::string("_median").size());
      }
      const auto items = r.counters.find("items_per_second");
      // Benchmarks that set no item count are stored as 0, which print_summary reads as "no rate".
      m_items[name] = items == r.counters.end() ? 0.0 : double(items->second);
      // The scorer benchmarks keep the library's default unit, so their entries are not in ms;
      // print_summary reads times only for the benchmarks registered with kMillisecond.
      m_ms[name] = r.GetAdjustedRealTime();  // in the run's unit (ms here)
    }
  }

  // Call after the run has filled the maps. A benchmark left out by a filter reads as 0, and its
  // comparison is then skipped instead of dividing by zero.
  void print_summary() const {
    auto items = [&](const std::string& n) { return value(m_items, n); };
    std::printf("\n== summary ==\n");
    if (items("BM_TablesBatch") > 0 && items("BM_CountingBaseline") > 0) {
      std::printf(
          "scorer, one thread, random hands: tables %.1f M/s, evaluate_seven %.1f M/s, "
          "counting %.1f M/s; tables / counting = %.1fx\n",
          items("BM_TablesBatch") / 1e6, items("BM_EvaluateSevenCards") / 1e6,
          items("BM_CountingBaseline") / 1e6,
          items("BM_TablesBatch") / items("BM_CountingBaseline"));
    }
    const double exact = value(m_ms, "BM_EnumerationTwoHandsPreflop");
    const double plain = value(m_ms, "BM_EnumerationCountingBaseline");
    if (exact > 0 && plain > 0) {
      std::printf(
          "exact, two hands preflop: %.2f ms a call (plain counting enumeration %.1f ms, "
          "%.1fx)\n",
          exact, plain, plain / exact);
    }
    // Keyed by number so that the lines come out in thread order; as text, "12" would sort before
    // "2".
    std::map<int, double> by_threads;
    for (const auto& [name, ms] : m_ms) {
      if (name.rfind("BM_MonteCarloFiveHandsPreflop/", 0) != 0) continue;
      // The name goes on after the count, as in "BM_MonteCarloFiveHandsPreflop/4/real_time"; stoi
      // stops at the second slash and gives 4.
      by_threads[std::stoi(name.substr(name.find('/') + 1))] = ms;
    }
    // The one-thread time is the base of every speed-up: 400 ms on one thread and 100 ms on four
    // print 4.00x. If that run was filtered out, the speed-up prints as 0.00x.
    const double one = by_threads.count(1) ? by_threads[1] : 0.0;
    for (const auto& [threads, ms] : by_threads) {
      std::printf(
          "Monte Carlo, 5 hands preflop, 2,000,000 iterations, %2d threads: %.1f ms "
          "(speed-up %.2fx)\n",
          threads, ms, one > 0 ? one / ms : 0.0);
    }
  }

 private:
  // Uses find because operator[] would insert missing names and cannot be called on a const map.
  static double value(const std::map<std::string, double>& m, const std::string& n) {
    const auto it = m.find(n);
    return it == m.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> m_items;
  std::map<std::string, double> m_ms;
};

}  // namespace

int main(int argc, char** argv) {
  // Removes the library's own flags from argv, so what is left for the next check is unknown to it
  // and ends the program with code 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
