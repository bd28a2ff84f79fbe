// One hand per EV route, each valued in the test from exact board enumeration
// (within the Monte Carlo's statistical tolerance where three or more hands meet).

#include "player_commit_ev/total_player_commit_ev.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "parsing/hand_parser.h"
#include "player_commit_ev/engine_support.h"

namespace velmarn {
namespace {

using test::exact_equities;

std::string read_hand(const std::string& name) {
  std::ifstream in(std::string(VELMARN_TEST_DATA_DIR) + "/player_commit_ev/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Expected {
  std::vector<std::pair<std::string, double>> ev;  // in map order
  double tolerance = 1e-9;
};

// Three or more hands are valued by Monte Carlo over the multiway EV's
// 500,000 boards per layer: six standard errors of an equity, times the layer.
constexpr int MULTIWAY_ITERATIONS = 500000;
double monte_carlo_tolerance(double amount) {
  return amount * 6 * 0.5 / std::sqrt(static_cast<double>(MULTIWAY_ITERATIONS));
}

// One pot layer as the test reads it off the hand: its chips, the carded
// players who contest it with their cards, and the board it is valued on.
struct Layer {
  double amount;
  std::vector<std::pair<std::string, std::string>> contenders;
  std::vector<std::string> board;
};

struct LayeredEV {
  std::map<std::string, double> ev;
  double tolerance = 1e-9;
  double at(const std::string& player) const { return ev.at(player); }
};

// Σ over layers of equity × (layer − its share of the rake), minus commitment.
LayeredEV layered(const std::vector<Layer>& layers, double rake,
                  const std::map<std::string, double>& commitments) {
  double total = 0;
  for (const auto& l : layers) total += l.amount;
  LayeredEV result;
  auto& ev = result.ev;
  for (const auto& [p, c] : commitments) ev[p] = -c;
  for (const auto& l : layers) {
    const double net = l.amount - l.amount / total * rake;
    std::vector<std::string> hands;
    for (const auto& [p, cards] : l.contenders) hands.push_back(cards);
    const auto eq = hands.size() == 1 ? std::vector<double>{1.0} : exact_equities(hands, l.board);
    for (std::size_t i = 0; i < hands.size(); ++i) ev[l.contenders[i].first] += eq[i] * net;
    if (hands.size() > 2 && l.board.size() < 5) result.tolerance += monte_carlo_tolerance(net);
  }
  return result;
}

const std::vector<std::string> FLOP = {"Kd", "9c", "7h"};
const std::vector<std::string> BOARD = {"Kd", "9c", "7h", "Ts", "6s"};

struct RouteCase {
  const char* file;
  double rake;
  std::function<Expected()> expected;
};

std::vector<RouteCase> route_cases() {
  return {
      {"all_fold.txt", 0,
       [] {
         return Expected{{{"Bruno", -0.25}, {"Carla", -0.75}, {"Anna", 1.75 - 0.75}}};
       }},
      {"preflop_allin.txt", 1,
       [] {
         const auto eq = exact_equities({"AhKh", "QsQd"});
         return Expected{
             {{"Anna", eq[0] * 39.75 - 20}, {"Bruno", eq[1] * 39.75 - 20}, {"Carla", -0.75}}};
       }},
      {"flop_allin.txt", 1,
       [] {
         const auto eq = exact_equities({"9s9h", "AhKh"}, FLOP);
         return Expected{
             {{"Anna", eq[0] * 39.75 - 20}, {"Carla", eq[1] * 39.75 - 20}, {"Bruno", -0.75}}};
       }},
      {"turn_allin.txt", 1,
       [] {
         // The turn calculator lists the players by name.
         const auto eq = exact_equities({"QhJh", "TcTd"}, {"Kd", "9c", "7h", "Ts"});
         return Expected{
             {{"Anna", eq[0] * 39.25 - 20}, {"Carla", eq[1] * 39.25 - 20}, {"Bruno", -0.25}}};
       }},
      {"showdown.txt", 0.75,
       [] {
         return Expected{{{"Anna", 40 - 20}, {"Carla", -20}, {"Bruno", -0.75}}};
       }},
      {"river_allin_3way.txt", 1,
       [] {
         const auto ev =
             layered({{60, {{"Anna", "8h8s"}, {"Bruno", "8c8d"}, {"Carla", "AhKh"}}, BOARD}}, 1,
                     {{"Anna", 20}, {"Bruno", 20}, {"Carla", 20}});
         return Expected{
             {{"Anna", ev.at("Anna")}, {"Bruno", ev.at("Bruno")}, {"Carla", ev.at("Carla")}},
             ev.tolerance};
       }},
      {"sidepots_3way.txt", 2,
       [] {
         const auto ev =
             layered({{30, {{"Anna", "AhAd"}, {"Bruno", "KhKs"}, {"Carla", "QhJh"}}, {}},
                      {40, {{"Bruno", "KhKs"}, {"Carla", "QhJh"}}, FLOP}},
                     2, {{"Anna", 10}, {"Bruno", 30}, {"Carla", 30}});
         return Expected{
             {{"Anna", ev.at("Anna")}, {"Bruno", ev.at("Bruno")}, {"Carla", ev.at("Carla")}},
             ev.tolerance};
       }},
      {"sidepots_4way_fold.txt", 3,
       [] {
         // Dario folds on the river: the top side pot has one carded contender.
         const auto ev =
             layered({{40, {{"Anna", "AhAd"}, {"Bruno", "KhKs"}, {"Carla", "QhJh"}}, {}},
                      {60, {{"Bruno", "KhKs"}, {"Carla", "QhJh"}}, FLOP},
                      {20, {{"Bruno", "KhKs"}}, BOARD}},
                     3, {{"Anna", 10}, {"Bruno", 40}, {"Carla", 30}});
         return Expected{{{"Anna", ev.at("Anna")},
                          {"Bruno", ev.at("Bruno")},
                          {"Carla", ev.at("Carla")},
                          {"Dario", -40}},
                         ev.tolerance};
       }},
      {"sidepots_4way.txt", 3,
       [] {
         const std::vector<std::string> flop = {"Kc", "9d", "6s"};
         const auto ev =
             layered({{40,
                       {{"Lupo Bianco", "9h9s"},
                        {"Hero", "AcAd"},
                        {"Vento82", "KhQh"},
                        {"kaiser_s", "KdKs"}},
                       {}},
                      {60, {{"Hero", "AcAd"}, {"Vento82", "KhQh"}, {"Lupo Bianco", "9h9s"}}, flop},
                      {40, {{"Hero", "AcAd"}, {"Lupo Bianco", "9h9s"}}, flop}},
                     3, {{"Hero", 50}, {"Vento82", 30}, {"kaiser_s", 10}, {"Lupo Bianco", 50}});
         return Expected{{{"Hero", ev.at("Hero")},
                          {"Vento82", ev.at("Vento82")},
                          {"kaiser_s", ev.at("kaiser_s")},
                          {"Lupo Bianco", ev.at("Lupo Bianco")}},
                         ev.tolerance};
       }},
      {"side_pot_won_by_fold.txt", 1,
       [] {
         // Two players showed after a preflop all-in, but the others bet on
         // into a side pot that a fold settled: valued by layers.
         const auto ev = layered(
             {{30, {{"Anna", "AhAd"}, {"Bruno", "KhKs"}}, {}}, {20, {{"Bruno", "KhKs"}}, BOARD}}, 1,
             {{"Anna", 10}, {"Bruno", 20}, {"Carla", 20}});
         return Expected{{{"Anna", ev.at("Anna")}, {"Bruno", ev.at("Bruno")}, {"Carla", -20}},
                         ev.tolerance};
       }},
      {"cp_preflop_allin_run_twice.txt", 1.5,
       [] {
         const auto eq = exact_equities({"AsAd", "TsJs"});
         return Expected{
             {{"Hero", eq[0] * 159 - 80}, {"d0lphin", eq[1] * 159 - 80}, {"kraken_88", -0.5}}};
       }},
  };
}

class TotalPlayerEVTest : public testing::Test {
 protected:
  void SetUp() override { REQUIRE_ENGINE(); }
};

TEST_F(TotalPlayerEVTest, EveryRouteAgainstExactEnumeration) {
  TotalPlayerEV ev;  // one instance, formats detected per hand
  HandHistoryParser parser;
  for (const auto& c : route_cases()) {
    SCOPED_TRACE(c.file);
    const std::string text = read_hand(c.file);
    const auto parsed = parser.parse(text);
    const EVMap got = ev.calculate(parsed, text, parsed.header.hand_id, 42);
    const Expected want = c.expected();
    ASSERT_EQ(got.size(), want.ev.size());
    double sum = 0;
    for (std::size_t i = 0; i < want.ev.size(); ++i) {
      EXPECT_EQ(got.items()[i].first, want.ev[i].first);
      EXPECT_NEAR(got.items()[i].second, want.ev[i].second, want.tolerance) << want.ev[i].first;
      sum += got.items()[i].second;
    }
    // Every player is accounted: what the players lose together is the rake.
    EXPECT_NEAR(sum, -c.rake, 1e-6);
  }
}

TEST_F(TotalPlayerEVTest, FormatGivenOrDetectedAgree) {
  for (const char* file : {"preflop_allin.txt", "cp_preflop_allin_run_twice.txt"}) {
    const std::string text = read_hand(file);
    const auto parsed = HandHistoryParser().parse(text);
    const EVMap detected = TotalPlayerEV().calculate(parsed, text);
    const EVMap given = TotalPlayerEV(&detect_platform(text)).calculate(parsed, text);
    EXPECT_EQ(detected, given) << file;
  }
}

TEST_F(TotalPlayerEVTest, NoWinnerAndNoContestGivesOnlyFoldEntries) {
  std::string text = read_hand("all_fold.txt");
  text.erase(text.find("Seat 1: Anna collected"));
  const auto parsed = HandHistoryParser().parse(text);
  const EVMap got = TotalPlayerEV().calculate(parsed, text);
  EXPECT_EQ(got, (EVMap{{"Bruno", -0.25}, {"Carla", -0.75}}));
}

}  // namespace
}  // namespace velmarn
