// The binding over the real engine, loaded the way the program loads it.

#include <thread>

#include <gtest/gtest.h>

#include "oddsmill_binding/oddsmill_binding.h"

namespace velmarn {
namespace {

// A skip in SetUp also skips the test body, so without a built engine these tests are reported as
// skipped and do not fail.
class RealEngine : public testing::Test {
 protected:
  void SetUp() override {
    if (!VELMARN_ENGINE_BUILT) GTEST_SKIP() << "engine not part of this tree yet";
  }
};

struct Call {
  std::vector<HandInput> hands;
  std::vector<std::string> board;
  int iterations;
};

// Each call has either two hands, which are enumerated, or a full board with nothing left to draw.
// The answers therefore do not depend on a seed or on thread timing, and runs can be compared
// almost exactly.
std::vector<Call> sample_calls() {
  auto h = [](std::initializer_list<const char*> t) {
    std::vector<HandInput> out;
    for (auto s : t) out.emplace_back(std::string(s));
    return out;
  };
  return {
      {h({"AhAd", "7c6c"}), {}, 100000},
      {h({"KsQs", "JhJd"}), {}, 100000},
      {h({"AhKd", "QsQc"}), {"Qh", "Tc", "6d"}, 100000},
      {h({"AhKd", "QsQc"}), {"Qh", "Tc", "6d", "Ks"}, 100000},
      {h({"9s9h", "8c7c"}), {"6c", "Tc", "Ad", "Kh"}, 100000},
      // Three hands on a full board: one showdown, no randomness.
      {h({"AhKd", "QsQc", "9s8s"}), {"Qh", "Tc", "6d", "Ks", "7s"}, 50000},
      {h({"AhKd", "AsKs", "9s8s"}), {"Qh", "Tc", "6d", "Jc", "7h"}, 50000},
  };
}

std::vector<double> equities(const Call& c) {
  std::vector<double> out;
  for (const auto& r : calculate_equity(c.hands, c.iterations, c.board)) out.push_back(r.equity);
  return out;
}

TEST_F(RealEngine, TwoHandsPreflopAreExactAndRepeatable) {
  const std::vector<HandInput> hands = {std::string("AhAd"), std::string("7c6c")};
  // A call with a board is not stored, so the boardless call after it must still be enumerated.
  const auto first = calculate_equity_debug(hands, 100000, std::vector<std::string>{"Kd"});
  EXPECT_EQ(first.method, METHOD_ENUMERATION);
  const auto a = calculate_equity_debug(hands);
  // Spells out the default arguments of the call before it, which must lead to the same cache key
  // and so to a hit.
  const auto b = calculate_equity_debug(hands, DEFAULT_ITERATIONS, std::nullopt);
  EXPECT_EQ(a.method, METHOD_ENUMERATION);
  EXPECT_EQ(b.method, METHOD_CACHE_HIT);
  EXPECT_DOUBLE_EQ(a.results[0].equity + a.results[1].equity, 1.0);
  EXPECT_EQ(a.results[0].equity, b.results[0].equity);
  EXPECT_GT(a.results[0].equity, 0.5);
}

TEST_F(RealEngine, ThreadsOfMonteCarloCanBeCapped) {
  EXPECT_TRUE(OddsmillEngine::instance().threads_can_be_capped());
}

// Three board cards leave two to draw, so the equities are sampled. Only their sum is checked, as
// single values may vary from run to run.
TEST_F(RealEngine, FiveHandsGoToMonteCarlo) {
  const std::vector<HandInput> hands = {std::string("AhKd"), std::string("AsKs"),
                                        std::string("9s8s"), std::string("7c7d"),
                                        std::string("QhJh")};
  const auto r = calculate_equity_debug(hands, 20000, std::vector<std::string>{"Tc", "6d", "6h"});
  EXPECT_EQ(r.method, METHOD_MULTIWAY);
  double sum = 0;
  for (const auto& x : r.results) sum += x.equity;
  EXPECT_NEAR(sum, 1.0, 1e-9);
}

TEST_F(RealEngine, FullBoardMultiwayIsOneShowdown) {
  const std::vector<HandInput> hands = {std::string("AhKd"), std::string("AsKs"),
                                        std::string("9s8s")};
  // Every iteration sees the same five board cards, so the count of 20000 has no influence and the
  // tolerance can be tight.
  const auto r =
      calculate_equity_debug(hands, 20000, std::vector<std::string>{"Qh", "Tc", "6d", "Jc", "7h"});
  EXPECT_EQ(r.method, METHOD_MULTIWAY);
  // A-K makes the Broadway straight for both; 9-8 makes 7 to J, lower.
  EXPECT_NEAR(r.results[0].equity, 0.5, 1e-12);
  EXPECT_NEAR(r.results[1].equity, 0.5, 1e-12);
  EXPECT_NEAR(r.results[2].equity, 0.0, 1e-12);
}

TEST_F(RealEngine, EightThreadsGiveTheSequentialResults) {
  const auto calls = sample_calls();
  std::vector<std::vector<double>> expected;
  for (const auto& c : calls) expected.push_back(equities(c));

  // Each thread appends only to its own inner vector and the outer one is never resized, so no
  // lock is needed.
  std::vector<std::vector<std::vector<double>>> got(8);
  std::vector<std::thread> pool;
  for (int w = 0; w < 8; ++w) {
    pool.emplace_back([&, w] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
          // Starting at a different call in each thread makes different calculations overlap.
          got[w].push_back(equities(calls[(i + w) % calls.size()]));
        }
      }
    });
  }
  for (auto& t : pool) t.join();
  for (int w = 0; w < 8; ++w) {
    for (std::size_t k = 0; k < got[w].size(); ++k) {
      // Undoes the rotation. With 7 calls, worker 2's result k = 9 came from round 1, i = 2, which
      // is call (2 + 2) % 7 = 4; here (9 % 7 + 2) % 7 is also 4.
      const auto& want = expected[(k % calls.size() + w) % calls.size()];
      ASSERT_EQ(got[w][k].size(), want.size());
      for (std::size_t j = 0; j < want.size(); ++j) EXPECT_NEAR(got[w][k][j], want[j], 1e-12);
    }
  }
}

}  // namespace
}  // namespace velmarn
