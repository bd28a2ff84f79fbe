/*
 * Checks exact and Monte Carlo equities against a plain enumeration, known results and statistical
 * bounds, then checks the seeding they draw on. Small helpers turn the engine's pointer-and-count
 * calls into vectors. The exact method is first matched to the plain count, and its results then
 * serve as the expected values for Monte Carlo. Random draws depend on the seed, the thread count
 * and the runs already made on the same seeding state, so the repeatability test pins all three. A
 * thread count set through OpenMP stays with the calling thread after the test that set it.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <numeric>
#include <thread>

#include "engine_test_support.h"
#include "oddsmill/equity.h"
#include "oddsmill/hand_evaluator.h"

namespace oddsmill {
namespace {

using testing::cards;
using testing::combos;

double total(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0);
}

std::vector<double> exact(const std::vector<CCombo>& hands, const std::vector<CCard>& board) {
  // No equity is negative, so an entry the engine fails to write stands out as -1.
  std::vector<double> out(hands.size(), -1.0);
  // A fresh state for each call keeps earlier runs from affecting the result when the hand count
  // leads to the Monte Carlo fallback.
  SeedingState seeding;
  equity_by_enumeration(hands.data(), static_cast<int>(hands.size()), board.data(),
                        static_cast<int>(board.size()), out.data(), seeding);
  return out;
}

// The caller owns the seeding state, and successive calls with the same one continue its random
// streams instead of restarting them.
std::vector<double> montecarlo(const std::vector<CCombo>& hands, const std::vector<CCard>& board,
                               int iterations, SeedingState& seeding) {
  std::vector<double> out(hands.size(), -1.0);
  equity_by_montecarlo(hands.data(), static_cast<int>(hands.size()), board.data(),
                       static_cast<int>(board.size()), iterations, out.data(), seeding);
  return out;
}

std::vector<double> plain(const std::vector<CCombo>& hands, const std::vector<CCard>& board) {
  // Scoring with the counting algorithm keeps this yardstick independent of the lookup tables.
  return testing::plain_enumeration(hands, board, [](const std::vector<CCard>& seven) {
    return evaluate_seven_reference(seven);
  });
}

struct ExactCase {
  const char* hands;
  const char* board;
};

// Every way the exact method goes, checked bit for bit against the plain
// enumeration with the counting algorithm.
const ExactCase EXACT_CASES[] = {
    {"AhAd 7c6c", ""},                     // 201,376 boards
    {"KsQs JhJd", "Qh Tc 6d"},             // 406 boards: C(29, 2)
    {"AhKd QsQc", "Qh Tc 6d Ks"},          // one card to come
    {"AhKd QsQc 9s8s", "Qh Tc 6d"},        // three hands
    {"AhKd QsQc 9s8s 7c7d", ""},           // four hands, 98,280 boards
    {"AsKs", "Qs Js 6d"},                  // one hand
    {"AhKd AsKc 9s8s", "Qh Tc 6d Jc 7h"},  // full board: one showdown, a split
    {"AhAd AhKc", "Ks 7d"},                // a card given twice: removed once, scored twice
    {"2h3h 9s8s", "Qh Tc 6d"},             // cards outside the deck
};

TEST(ExactEquity, MatchesPlainEnumerationExactly) {
  for (const auto& c : EXACT_CASES) {
    const auto hands = combos(c.hands);
    const auto board = cards(c.board);
    const auto got = exact(hands, board);
    // Vector equality allows no tolerance. A three-way tie adds 1/3, which is inexact in binary,
    // so even the order in which tie shares are summed can matter here.
    EXPECT_EQ(got, plain(hands, board)) << c.hands << " | " << c.board;
    // Each board hands out one point in all, either to a single winner or as k shares of 1/k, so
    // the equities must sum to 1.
    EXPECT_NEAR(total(got), 1.0, 1e-12) << c.hands << " | " << c.board;
  }
}

TEST(ExactEquity, KnownResults) {
  struct Known {
    const char* hands;
    const char* board;
    std::vector<double> equities;
  };
  const Known known[] = {
      {"AhKd AsKc 9s8s", "Qh Tc 6d Jc 7h", {0.5, 0.5, 0.0}},  // both make T to A
      {"AsKs", "Qs Js 6d", {1.0}},
      {"AhAd 7c6c", "Ac As 7d 7h 6d", {1.0, 0.0}},  // quad aces against sevens full
  };
  for (const auto& k : known) {
    EXPECT_EQ(exact(combos(k.hands), cards(k.board)), k.equities) << k.hands;
  }
  // The same values on every call.
  const auto first = exact(combos("AhAd 7c6c"), {});
  EXPECT_EQ(exact(combos("AhAd 7c6c"), {}), first);
  EXPECT_GT(first[0], 0.5);
}

TEST(ExactEquity, FiveHandsAreAnsweredByTheMonteCarloFallback) {
  const auto hands = combos("AhAd KsQs JhTh 9c9d 8s7h");
  // Two states with the same seed let the fallback and the direct Monte Carlo call start from
  // identical streams. Sharing one state would make the second call continue where the first
  // stopped.
  SeedingState a, b;
  a.set_seed(99);
  b.set_seed(99);
  std::vector<double> by_exact(5);
  equity_by_enumeration(hands.data(), 5, nullptr, 0, by_exact.data(), a);
  EXPECT_EQ(by_exact, montecarlo(hands, {}, FALLBACK_ITERATIONS, b));
  EXPECT_NEAR(total(by_exact), 1.0, 1e-12);
}

// Monte Carlo within five standard errors of the exact equity (a share lies in
// [0, 1], so its variance is at most p (1 - p)).
TEST(MonteCarloEquity, AgreesWithExactWithinFiveStandardErrors) {
  const ExactCase cases[] = {
      {"AhAd 7c6c", ""},
      {"AhKd QsQc 9s8s", "Qh Tc 6d"},
      {"AhKd QsQc 9s8s 7c7d", ""},
      {"AhAd AhKc", "Ks 7d"},  // a repeated card takes the general path
  };
  constexpr int ITERATIONS = 400000;
  SeedingState seeding;
  // A fixed seed keeps this statistical check from failing by chance on some runs. The cases share
  // the state, so their order affects the draws.
  seeding.set_seed(2024);
  for (const auto& c : cases) {
    const auto hands = combos(c.hands);
    const auto board = cards(c.board);
    const auto want = exact(hands, board);
    const auto got = montecarlo(hands, board, ITERATIONS, seeding);
    EXPECT_NEAR(total(got), 1.0, 1e-9) << c.hands;
    for (std::size_t i = 0; i < hands.size(); ++i) {
      // For an equity of 0.5 this gives 5 * sqrt(0.25 / 400000), about 0.004. The added 1e-12
      // leaves room for rounding when the exact equity is 0 or 1 and the first term vanishes.
      const double tolerance = 5 * std::sqrt(want[i] * (1 - want[i]) / ITERATIONS) + 1e-12;
      EXPECT_NEAR(got[i], want[i], tolerance) << c.hands << " hand " << i;
    }
  }
}

struct EdgeCase {
  const char* what;
  const char* hands;
  std::vector<CCard> board;
  int iterations;
  // Left empty when the case concerns only the iteration count, which skips the exact check.
  std::vector<double> exact;       // of the exact method
  std::vector<double> montecarlo;  // of the Monte Carlo
};

TEST(Equity, EdgeCasesOfBothMethods) {
  const double nan = std::nan("");
  const auto six = cards("Qh Tc 6d Jc 7h 8d");
  const EdgeCase cases[] = {
      {"one hand", "AhKd", cards("Qh Tc"), 1000, {1.0}, {1.0}},
      {"full board split",
       "AhKd AsKc 9s8s",
       cards("Qh Tc 6d Jc 7h"),
       1000,
       {0.5, 0.5, 0.0},
       {0.5, 0.5, 0.0}},
      {"six board cards: nobody holds seven cards", "AhKd 9s8s", six, 1000, {0.5, 0.5}, {0.5, 0.5}},
      {"no iterations", "AhKd 9s8s", {}, 0, {}, {nan, nan}},
      {"negative iterations", "AhKd 9s8s", {}, -5, {}, {nan, nan}},
  };
  for (const auto& c : cases) {
    const auto hands = combos(c.hands);
    SeedingState seeding;
    const auto mc = montecarlo(hands, c.board, c.iterations, seeding);
    ASSERT_EQ(mc.size(), c.montecarlo.size()) << c.what;
    for (std::size_t i = 0; i < mc.size(); ++i) {
      // NaN compares unequal to itself, so it needs its own test.
      if (std::isnan(c.montecarlo[i])) {
        EXPECT_TRUE(std::isnan(mc[i])) << c.what;
      } else {
        EXPECT_DOUBLE_EQ(mc[i], c.montecarlo[i]) << c.what;
      }
    }
    if (!c.exact.empty()) {
      EXPECT_EQ(exact(hands, c.board), c.exact) << c.what;
    }
  }

  // Sixteen hands leave four cards for a five-card board.
  std::vector<CCombo> sixteen;
  // Pairs of consecutive codes 0 to 31 give sixteen hands without a repeated card, leaving 36 - 32
  // = 4 cards. Every hand then gets 1/16, which is exact in binary, so plain equality works.
  for (int code = 0; code < 32; code += 2)
    sixteen.push_back({card_of_code(code), card_of_code(code + 1)});
  SeedingState seeding;
  EXPECT_EQ(montecarlo(sixteen, {}, 1000, seeding), std::vector<double>(16, 1.0 / 16));
  EXPECT_EQ(exact(sixteen, {}), std::vector<double>(16, 1.0 / 16));
}

TEST(Equity, NoHandsLeavesOutUntouched) {
  std::vector<double> out = {7.0};
  const auto hands = combos("AhKd");
  // A count of zero or below must return before anything is written, so the 7.0 survives both
  // calls.
  equity_by_enumeration(hands.data(), 0, nullptr, 0, out.data());
  equity_by_montecarlo(hands.data(), -1, nullptr, 0, 1000, out.data());
  EXPECT_EQ(out, std::vector<double>{7.0});
}

TEST(MonteCarloEquity, FewerIterationsThanThreads) {
  omp_set_num_threads(4);
  SeedingState seeding;
  // Full board: hand 0 wins each of the three iterations; thread 3 runs none.
  EXPECT_EQ(montecarlo(combos("AhAd 7c6c"), cards("Ac As 7d 7h 6d"), 3, seeding),
            (std::vector<double>{1.0, 0.0}));
  const auto few = montecarlo(combos("AhAd 7c6c"), {}, 3, seeding);
  EXPECT_NEAR(total(few), 1.0, 1e-12);
  // With two hands an iteration is worth 1, 0.5 or 0, so three of them give a multiple of 1/6. Two
  // wins and a tie, for example, make 2.5 / 3, and times 6 that is 5.
  for (double v : few) EXPECT_NEAR(v * 6, std::round(v * 6), 1e-9);  // shares of halves over 3
}

TEST(MonteCarloEquity, TheSameSeedAndThreadsRepeatTheResult) {
  const auto hands = combos("AhKd QsQc 9s8s");
  const auto board = cards("Qh Tc 6d");
  // The split of iterations over threads decides which stream draws what, so equal results need a
  // fixed thread count as well as a fixed seed.
  omp_set_num_threads(3);
  SeedingState seeding;
  seeding.set_seed(5);
  const auto first = montecarlo(hands, board, 30000, seeding);
  // No reseeding here on purpose: this run picks up the streams where the first one left them.
  const auto continued = montecarlo(hands, board, 30000, seeding);
  seeding.set_seed(5);
  EXPECT_EQ(montecarlo(hands, board, 30000, seeding), first);
  EXPECT_NE(continued, first);  // streams go on between runs
  seeding.set_seed(6);
  EXPECT_NE(montecarlo(hands, board, 30000, seeding), first);
}

TEST(Equity, ConcurrentCallsFromManyThreads) {
  const auto hands = combos("AhAd 7c6c");
  const auto want = exact(hands, {});
  std::vector<std::thread> workers;
  std::vector<int> failures(6, 0);
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&, w] {
      // The setting belongs to the calling thread, so each worker has to make it for itself.
      omp_set_num_threads(2);
      for (int round = 0; round < 3; ++round) {
        std::vector<double> e(2), m(2);
        equity_by_enumeration(hands.data(), 2, nullptr, 0, e.data());
        equity_by_montecarlo(hands.data(), 2, nullptr, 0, 20000, m.data());
        // Each worker touches only its own counter, so no lock is needed, and the main thread
        // reads them after the joins. The exact result must match to the last bit even under
        // concurrency.
        failures[w] += e != want;
        // At 20000 iterations the standard error is at most sqrt(0.25 / 20000), about 0.0035, so
        // 0.02 is more than five of them.
        failures[w] += std::abs(m[0] - want[0]) > 0.02 || std::abs(total(m) - 1.0) > 1e-9;
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(failures, std::vector<int>(6, 0));
}

std::uint32_t g_clock_reads = 0;
// Stands in for the real clock: it counts its calls and returns a fixed value that the test can
// recognise as the seed.
std::uint32_t counting_clock() {
  ++g_clock_reads;
  return 1700000000u;
}

TEST(Seeding, TheClockIsReadOnceAndNeverAfterTheCallerSeeds) {
  g_clock_reads = 0;
  SeedingState seeded(counting_clock);
  // The -1 converts to unsigned, giving 0xffffffff, the largest 32-bit seed.
  seeded.set_seed(-1 & 0xffffffffu);
  const auto ticket = seeded.begin_run();
  seeded.begin_run();
  EXPECT_EQ(g_clock_reads, 0u);
  EXPECT_EQ(ticket.seed, 0xffffffffu);
  EXPECT_TRUE(seeded.caller_seeded());
  EXPECT_FALSE(seeded.clock_seeded());

  SeedingState unseeded(counting_clock);
  // Constructing the state does not read the clock; the first begin_run without a caller's seed
  // does.
  EXPECT_FALSE(unseeded.clock_seeded());
  const auto first = unseeded.begin_run();
  const auto second = unseeded.begin_run();
  EXPECT_EQ(g_clock_reads, 1u);
  EXPECT_EQ(first.seed, 1700000000u);
  // An unchanged generation tells threads to keep their streams, so the second run continues
  // rather than reseeds.
  EXPECT_EQ(first.generation, second.generation);
  EXPECT_TRUE(unseeded.clock_seeded());

  // A later seed replaces the clock's and makes every thread reseed.
  unseeded.set_seed(42);
  const auto third = unseeded.begin_run();
  EXPECT_EQ(third.seed, 42u);
  EXPECT_NE(third.generation, first.generation);
  // The flag records that the clock was used at some point, not where the current seed came from,
  // so it stays true after set_seed.
  EXPECT_TRUE(unseeded.clock_seeded());
  EXPECT_EQ(g_clock_reads, 1u);
}

}  // namespace
}  // namespace oddsmill
