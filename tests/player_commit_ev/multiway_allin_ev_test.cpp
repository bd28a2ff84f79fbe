/*
 * Checks how all-in pots are cut into layers and valued, how failures are logged, and what a
 * folded player loses. The multiway tests build a parsed hand, pass it to calculate_multiway_ev
 * with cards, commitments and board, and compare most results with equities enumerated straight
 * from the engine, times each layer after rake. Their fixture extends the one that clears the
 * shared error log, so a test can also tell whether a valuation wrote to it. The fold test needs
 * neither engine nor log.
 */
#include "player_commit_ev/multiway_allin_ev.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/paths.h"
#include "player_commit_ev/allin_ev.h"
#include "player_commit_ev/engine_support.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

using test::exact_equities;

// Three or more hands are valued by Monte Carlo: allow six standard errors of
// an equity, times the chips at stake.
double monte_carlo_tolerance(double amount, int iterations) {
  // 0.5 is the largest standard deviation a share between 0 and 1 can have, so the bound fits any
  // equity. For 60 chips and 100000 iterations it gives 60 * 6 * 0.5 / 316.2, about 0.57.
  return amount * 6 * 0.5 / std::sqrt(static_cast<double>(iterations));
}

std::filesystem::path error_file() {
  return program_path("equity_errors.json");
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ErrorFile : public testing::Test {
 protected:
  // Entries pile up in the file from call to call, so each test starts without one; removing a
  // missing file is no error.
  void SetUp() override { std::filesystem::remove(error_file()); }
};

TEST_F(ErrorFile, FormatOrderAndNoDuplicates) {
  log_equity_error(std::string("111"), "MINIMUM_PLAYERS_ERROR");
  log_equity_error(std::nullopt, "MINIMUM_PLAYERS_ERROR");
  log_equity_error(std::string("111"), "MINIMUM_PLAYERS_ERROR");
  log_equity_error(std::string("mano-è"), "MINIMUM_PLAYERS_ERROR");
  // The repeated "111" is dropped, a missing id is written as "unknown", and è is not turned into
  // an escape sequence. The comparison is byte for byte, so indentation, order and the absent
  // final newline count too.
  EXPECT_EQ(read_text(error_file()), R"([
  {
    "hand_id": "111",
    "error_type": "MINIMUM_PLAYERS_ERROR"
  },
  {
    "hand_id": "unknown",
    "error_type": "MINIMUM_PLAYERS_ERROR"
  },
  {
    "hand_id": "mano-è",
    "error_type": "MINIMUM_PLAYERS_ERROR"
  }
])");
  EXPECT_EQ(std::filesystem::status(error_file()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ErrorFile, BrokenContentsAreReplaced) {
  // Invalid JSON, an empty file, and valid JSON that is an object instead of an array.
  for (const char* broken : {"{not json", "", "{\"hand_id\": \"1\"}"}) {
    std::ofstream(error_file()) << broken;
    log_equity_error(std::string("7"), "MINIMUM_PLAYERS_ERROR");
    EXPECT_EQ(nlohmann::json::parse(read_text(error_file())),
              nlohmann::json::parse(R"([{"hand_id": "7", "error_type": "MINIMUM_PLAYERS_ERROR"}])"))
        << broken;
  }
}

TEST_F(ErrorFile, UnreadableFileIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  std::ofstream(error_file()) << "[]";
  std::filesystem::permissions(error_file(), std::filesystem::perms::none);
  EXPECT_THROW(log_equity_error(std::string("1"), "MINIMUM_PLAYERS_ERROR"), std::runtime_error);
  std::filesystem::permissions(error_file(), std::filesystem::perms::owner_all);
}

TEST_F(ErrorFile, ConcurrentProcessesAndThreadsLoseNothing) {
  constexpr int PROCESSES = 4, THREADS = 4, EACH = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < PROCESSES; ++p) {
    // The forks come before the threads start, because a child gets a copy of only the calling
    // thread and could inherit a lock that nobody would release.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child must end in _exit: returning would carry on with the test run and reach the
      // teardown that deletes the shared directory.
      for (int i = 0; i < EACH; ++i) {
        log_equity_error("p" + std::to_string(p) + "-" + std::to_string(i),
                         "MINIMUM_PLAYERS_ERROR");
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < EACH; ++i) {
        log_equity_error("t" + std::to_string(t) + "-" + std::to_string(i),
                         "MINIMUM_PLAYERS_ERROR");
        log_equity_error(std::string("shared"), "MINIMUM_PLAYERS_ERROR");
      }
    });
  }
  for (auto& t : threads) t.join();
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto doc = nlohmann::json::parse(read_text(error_file()));
  std::set<std::string> ids;
  for (const auto& e : doc) ids.insert(e.at("hand_id").get<std::string>());
  // (4 + 4) * 15 separate ids plus one entry for "shared", which the threads log 60 times, make
  // 121.
  EXPECT_EQ(doc.size(), static_cast<std::size_t>((PROCESSES + THREADS) * EACH + 1));
  EXPECT_EQ(ids.size(), doc.size());
  // No temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(error_file().parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
  }
}

TEST(PotLayers, CutAtTheDistinctCommitments) {
  // 20 from four players is 80, the next 30 from three is 90, the last 50 from B and C is 100.
  const auto layers = build_pot_layers({{"A", 20}, {"B", 100}, {"C", 100}, {"D", 50}});
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].amount, 80);
  EXPECT_EQ(layers[0].players, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(layers[1].amount, 90);
  EXPECT_EQ(layers[1].players, (std::vector<std::string>{"B", "C", "D"}));
  EXPECT_EQ(layers[2].amount, 100);
  EXPECT_EQ(layers[2].players, (std::vector<std::string>{"B", "C"}));
  EXPECT_TRUE(build_pot_layers({}).empty());
}

// A parsed hand holding only the all-in actions the layers look at.
HandHistoryInfo with_allins(std::vector<ActionEntry> preflop, std::vector<ActionEntry> flop) {
  HandHistoryInfo h{};
  h.preflop_actions.actions = std::move(preflop);
  h.flop_info = FlopInfo{{"Kd", "9c", "7h"}, std::move(flop)};
  return h;
}

class MultiwayEV : public ErrorFile {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, and the macro returns before the log is
    // touched.
    REQUIRE_ENGINE();
    ErrorFile::SetUp();
  }
};

TEST_F(MultiwayEV, LayersUseTheBoardOfTheirEarliestAllin) {
  // A all-in preflop for 20; B and C all-in on the flop for 100.
  const auto parsed =
      with_allins({{"A", "raise", 20, true}}, {{"B", "bets", 80, true}, {"C", "calls", 80, true}});
  const CardedPlayers carded{{"A", {"Ah", "Ad"}}, {"B", {"Kh", "Ks"}}, {"C", {"Qh", "Jh"}}};
  const std::vector<std::string> board = {"Kd", "9c", "7h", "Ts", "6s"};
  const EVMap ev = calculate_multiway_ev(parsed, carded, {{"A", 20}, {"B", 100}, {"C", 100}}, board,
                                         500000, 3, "h1", 5);
  const auto pre = exact_equities({"AhAd", "KhKs", "QhJh"});
  const auto flop = exact_equities({"KhKs", "QhJh"}, {"Kd", "9c", "7h"});
  // The layers are 20 * 3 = 60 and 80 * 2 = 160, and the rake of 3 is split by size: about 0.82
  // and 2.18, leaving 59.18 and 157.82.
  const double net1 = 60 - 3 * 60 / 220.0, net2 = 160 - 3 * 160 / 220.0;
  ASSERT_EQ(ev.keys(), (std::vector<std::string>{"A", "B", "C"}));
  // Only the lower layer has three hands, so only its chips carry sampling error.
  const double tol = monte_carlo_tolerance(net1, 500000);
  EXPECT_NEAR(ev.at("A"), pre[0] * net1 - 20, tol);
  EXPECT_NEAR(ev.at("B"), pre[1] * net1 + flop[0] * net2 - 100, tol);
  EXPECT_NEAR(ev.at("C"), pre[2] * net1 + flop[1] * net2 - 100, tol);
  // Each layer's equities add up to 1 whatever boards are drawn, so the sum is 217 - 220 and needs
  // no sampling tolerance.
  EXPECT_NEAR(ev.at("A") + ev.at("B") + ev.at("C"), -3, 1e-9);
}

TEST_F(MultiwayEV, WithoutAllinInTheLayerTheWholeBoardDealtCounts) {
  // Only A (lowest layer) went all-in, on the flop; B and C's layer ran out.
  const auto parsed = with_allins({}, {{"A", "bets", 20, true}});
  const CardedPlayers carded{{"A", {"Ah", "Ad"}}, {"B", {"Kh", "Ks"}}, {"C", {"Qh", "Jh"}}};
  const EVMap ev = calculate_multiway_ev(parsed, carded, {{"A", 20}, {"B", 50}, {"C", 50}},
                                         {"Kd", "9c", "7h", "Ts", "6s"}, 100000, 0, "h2");
  // A's flop all-in values the lower layer of 60 with two cards still to come. The upper one, (50
  // - 20) * 2 = 60, has no all-in and uses all five cards.
  const auto flop = exact_equities({"AhAd", "KhKs", "QhJh"}, {"Kd", "9c", "7h"});
  const double tol = monte_carlo_tolerance(60, 100000);
  EXPECT_NEAR(ev.at("A"), flop[0] * 60 - 20, tol);
  // C's straight wins B and C's layer on the river: 60, all of it.
  EXPECT_NEAR(ev.at("C"), flop[2] * 60 + 60 - 50, tol);
}

TEST_F(MultiwayEV, LayerOfOneCardedPlayerIsTheirsAndNoneIsAnError) {
  // A all-in 20, C all-in 50, B 100 and D 100 who folded: the top layer is B's.
  const auto parsed = with_allins({{"A", "raise", 20, true}}, {{"C", "bets", 30, true}});
  const CardedPlayers carded{{"A", {"Ah", "Ad"}}, {"B", {"Kh", "Ks"}}, {"C", {"Qh", "Jh"}}};
  // The layers are 20 * 4 = 80, 30 * 3 = 90 and 50 * 2 = 100. D has no cards here, so D's chips
  // count in all three but D contends for none.
  const CommitmentMap commitments{{"A", 20}, {"B", 100}, {"C", 50}, {"D", 100}};
  const EVMap ev = calculate_multiway_ev(parsed, carded, commitments,
                                         {"Kd", "9c", "7h", "Ts", "6s"}, 100000, 0, "h3");
  const auto pre = exact_equities({"AhAd", "KhKs", "QhJh"});
  const auto flop = exact_equities({"KhKs", "QhJh"}, {"Kd", "9c", "7h"});
  EXPECT_NEAR(ev.at("B"), pre[1] * 80 + flop[0] * 90 + 100 - 100,
              monte_carlo_tolerance(80, 100000));
  EXPECT_NEAR(ev.at("A") + ev.at("B") + ev.at("C"), 100, 1e-9);  // D's 100 went to them
  EXPECT_FALSE(std::filesystem::exists(error_file()));

  // Nobody carded reached the top layer (only D and E put in 100).
  const CommitmentMap uncontested{{"A", 20}, {"B", 50}, {"D", 100}, {"E", 100}};
  // Both attempts must throw, yet the log keeps a single entry for h4, since the same id and error
  // type are not written twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THAT(
        [&] { calculate_multiway_ev(parsed, carded, uncontested, {}, 1000, 0, std::string("h4")); },
        testing::ThrowsMessage<ValueError>("MINIMUM_PLAYERS_ERROR"));
  }
  const auto doc = nlohmann::json::parse(read_text(error_file()));
  EXPECT_EQ(doc,
            nlohmann::json::parse(R"([{"hand_id": "h4", "error_type": "MINIMUM_PLAYERS_ERROR"}])"));
}

TEST_F(MultiwayEV, CardErrorsPassUnloggedAndUnchanged) {
  const auto parsed = with_allins({{"A", "raise", 20, true}}, {});
  // Rank 5 does not exist in a six-plus deck. The error has the same type as the one for an
  // uncontested layer, so the message tells them apart, and it must reach the caller without a log
  // entry.
  const CardedPlayers carded{{"A", {"Ah", "5d"}}, {"B", {"Kh", "Ks"}}};
  EXPECT_THAT(
      [&] {
        calculate_multiway_ev(parsed, carded, {{"A", 20}, {"B", 20}}, {}, 1000);
      },
      testing::ThrowsMessage<ValueError>("Rank non valido per Six-Plus: 5"));
  EXPECT_FALSE(std::filesystem::exists(error_file()));
}

}  // namespace
}  // namespace velmarn

namespace velmarn {
namespace {

TEST(FoldEV, OnlyPlayersWhoseOwnLineFolds) {
  // "Bob" shares the start of "Bobby"'s name; only Bobby folded. Names match in
  // any letter case; the summary is not searched.
  const std::vector<std::string_view> preflop = {"*** HOLE CARDS ***", "BOBBY: folds",
                                                 "Bob: calls €1", "Carl: checks"};
  const std::vector<std::string_view> summary = {"Seat 3: Carl folded: folds"};
  const CommitmentMap commitments{{"Bob", 1.25}, {"Bobby", 0.25}, {"Carl", 1.25}};
  // The commitment key supplies the spelling, so "BOBBY: folds" is reported as Bobby, and the
  // value is minus the 0.25 committed.
  const auto folds =
      FoldEVCalculator().calculate_ev({}, preflop, {}, {}, {}, summary, &commitments);
  ASSERT_EQ(folds.size(), 1u);
  EXPECT_EQ(folds[0].player, "Bobby");
  EXPECT_EQ(folds[0].expected_value, -0.25);
}

}  // namespace
}  // namespace velmarn
