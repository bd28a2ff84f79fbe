// Hand-checked situations of every street: hands written as actions, their
// flags computed by the flag fill, and the statistics read back.

#include <gtest/gtest.h>

#include "database/hand_action_flags.h"
#include "stats_builder/stats_registry.h"
#include "stats_db_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::ActionSpec;
using testing::HandSpec;
using testing::SeatSpec;

// Antes of every seat and the button blind, then the given actions.
HandSpec hand(std::string id, std::vector<SeatSpec> seats, const std::string& button,
              std::vector<ActionSpec> actions) {
  HandSpec h{.hand_id = std::move(id), .seats = std::move(seats)};
  for (const auto& s : h.seats) h.actions.push_back({"preflop", s.name, "ante", 1});
  h.actions.push_back({"preflop", button, "button blind", 2});
  h.actions.insert(h.actions.end(), actions.begin(), actions.end());
  return h;
}

struct Expect {
  const char* player;
  const char* stat_id;
  std::int64_t numerator;
  std::int64_t denominator;
};

class StatFamiliesTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    m_conn = std::make_unique<pg::Connection>(database().connect());
    testing::ensure_stat_tables(*m_conn);
  }

  void load(const std::vector<HandSpec>& hands) {
    std::vector<std::string> ids;
    for (const auto& h : hands) {
      testing::insert_hand(*m_conn, h);
      ids.push_back(h.hand_id);
    }
    populate_flags_for_hands(*m_conn, ids);
    m_conn->commit();
  }

  void check(const std::vector<Expect>& expected) {
    for (const auto& e : expected) {
      auto stat = get_stat(e.stat_id);
      ASSERT_NE(stat, nullptr) << e.stat_id;
      const StatResult r = stat->calculate(e.player);
      EXPECT_EQ(r.numerator, e.numerator) << e.player << " " << e.stat_id;
      EXPECT_EQ(r.denominator, e.denominator) << e.player << " " << e.stat_id;
    }
  }

  std::unique_ptr<pg::Connection> m_conn;
};

TEST_F(StatFamiliesTest, Preflop) {
  load({
      // A limp, an isolation raise, and the limper calls it.
      hand("1", {{"limper", "UTG"}, {"iso", "CO"}, {"bb", "BTN"}}, "bb",
           {{"preflop", "limper", "call", 2},
            {"preflop", "iso", "raise", 8},
            {"preflop", "bb", "fold"},
            {"preflop", "limper", "call", 8},
            {"flop", "limper", "checks"},
            {"flop", "iso", "bets", 10},
            {"flop", "limper", "folds"}}),
      // An open jam, folded to.
      hand("2", {{"jammer", "UTG"}, {"jam_co", "CO"}, {"jam_btn", "BTN"}}, "jam_btn",
           {{"preflop", "jammer", "raise", 100, true},
            {"preflop", "jam_co", "fold"},
            {"preflop", "jam_btn", "fold"}}),
      // An open jam, called.
      hand("3", {{"jammer", "UTG"}, {"jam_co", "CO"}, {"jam_btn", "BTN"}}, "jam_btn",
           {{"preflop", "jammer", "raise", 100, true},
            {"preflop", "jam_co", "call", 100},
            {"preflop", "jam_btn", "fold"}}),
      // Open, three-bet, four-bet not all-in, five-bet jam, fold.
      hand("4", {{"opener", "UTG"}, {"mid", "CO"}, {"three", "BTN"}}, "three",
           {{"preflop", "opener", "raise", 6},
            {"preflop", "mid", "fold"},
            {"preflop", "three", "raise", 18},
            {"preflop", "opener", "raise", 50},
            {"preflop", "three", "raise", 100, true},
            {"preflop", "opener", "fold"}}),
      // Open, three-bet, four-bet all-in, called.
      hand("5", {{"opener", "UTG"}, {"mid", "CO"}, {"three", "BTN"}}, "three",
           {{"preflop", "opener", "raise", 6},
            {"preflop", "mid", "fold"},
            {"preflop", "three", "raise", 18},
            {"preflop", "opener", "raise", 100, true},
            {"preflop", "three", "call", 100}}),
  });
  check({
      // Two calls in one hand: one voluntary hand.
      {"limper", "vpip", 1, 1},
      {"limper", "pfr", 0, 1},
      {"limper", "limp", 1, 1},
      {"limper", "limp_call", 1, 1},
      {"limper", "limp_fold", 0, 1},
      {"limper", "limp_call_vs_iso_nai", 1, 1},
      {"limper", "limp_call_vs_iso_ai", 0, 0},
      {"iso", "pfr", 1, 1},
      {"iso", "iso_nai", 1, 1},
      {"iso", "iso_ai", 0, 1},
      {"iso", "open_raise", 0, 1},
      {"bb", "vpip", 0, 1},
      // An open jam is a raise, an open jam and an open raise.
      {"jammer", "pfr", 2, 2},
      {"jammer", "open_jam", 2, 2},
      {"jammer", "open_raise", 2, 2},
      {"jam_co", "call_vs_open_jam", 1, 2},
      {"jam_co", "call_vs_or", 1, 2},
      // The four-bet that folds to the jam is in the fold statistic; the
      // all-in four-bet is outside its population.
      {"opener", "fold_to_three_bet", 1, 1},
      {"opener", "call_vs_3bet", 0, 2},
      {"opener", "raise_nai_vs_3bet", 1, 2},
      {"opener", "raise_ai_vs_3bet", 1, 2},
      {"three", "three_bet", 2, 2},
      {"three", "three_bet_nai", 2, 2},
      {"three", "three_bet_ai", 0, 2},
      {"mid", "three_bet", 0, 2},
  });
}

TEST_F(StatFamiliesTest, Flop) {
  load({
      // Continuation bet, folded to.
      hand("1", {{"cb_utg", "UTG"}, {"cb_raiser", "CO"}, {"cb_caller", "BTN"}}, "cb_caller",
           {{"preflop", "cb_utg", "fold"},
            {"preflop", "cb_raiser", "raise", 6},
            {"preflop", "cb_caller", "call", 6},
            {"flop", "cb_raiser", "bets", 8},
            {"flop", "cb_caller", "folds"}}),
      // Floats: the continuation bet called, then a turn bet after the
      // raiser's check...
      hand("2", {{"fl_raiser", "CO"}, {"fl_caller", "BTN"}}, "fl_caller",
           {{"preflop", "fl_raiser", "raise", 6},
            {"preflop", "fl_caller", "call", 6},
            {"flop", "fl_raiser", "bets", 8},
            {"flop", "fl_caller", "calls", 8},
            {"turn", "fl_raiser", "checks"},
            {"turn", "fl_caller", "bets", 20},
            {"turn", "fl_raiser", "folds"}}),
      // ...and a called continuation bet with no later bet by the caller.
      hand("3", {{"fl_raiser", "CO"}, {"fl_caller", "BTN"}}, "fl_caller",
           {{"preflop", "fl_raiser", "raise", 6},
            {"preflop", "fl_caller", "call", 6},
            {"flop", "fl_raiser", "bets", 8},
            {"flop", "fl_caller", "calls", 8},
            {"turn", "fl_raiser", "checks"},
            {"turn", "fl_caller", "checks"},
            {"river", "fl_raiser", "bets", 20},
            {"river", "fl_caller", "calls", 20}}),
      // A missed continuation bet, then an all-in call of the bet behind.
      hand("4", {{"mc_raiser", "UTG"}, {"mc_co", "CO"}, {"mc_bettor", "BTN"}}, "mc_bettor",
           {{"preflop", "mc_raiser", "raise", 6},
            {"preflop", "mc_co", "fold"},
            {"preflop", "mc_bettor", "call", 6},
            {"flop", "mc_raiser", "checks"},
            {"flop", "mc_bettor", "bets", 30},
            {"flop", "mc_raiser", "calls", 30, true}}),
  });
  check({
      {"cb_raiser", "cbet_flop", 1, 1},
      {"cb_raiser", "cbet_flop_oop", 1, 1},
      {"cb_raiser", "cbet_flop_ip", 0, 0},
      {"cb_raiser", "cbet_flop_success", 1, 1},
      {"cb_raiser", "missed_cbet_flop", 0, 1},
      {"cb_caller", "fold_to_cbet_flop", 1, 1},
      {"cb_caller", "call_vs_cbet_flop", 0, 1},
      {"cb_caller", "raise_nai_vs_cbet_flop", 0, 1},
      {"cb_utg", "fold_to_cbet_flop", 0, 0},
      {"fl_caller", "call_vs_cbet_flop", 2, 2},
      {"fl_caller", "float_flop", 1, 2},
      {"fl_caller", "bet_vs_missed_cbet_turn", 1, 2},
      {"fl_raiser", "cbet_flop", 2, 2},
      {"fl_raiser", "missed_cbet_turn", 2, 2},
      {"fl_raiser", "missed_cbet_turn_to_fold", 1, 1},
      // The all-in call counts in none of the four answers.
      {"mc_raiser", "missed_cbet_flop", 1, 1},
      {"mc_raiser", "missed_cbet_flop_to_call", 0, 1},
      {"mc_raiser", "missed_cbet_flop_to_fold", 0, 1},
      {"mc_raiser", "missed_cbet_flop_to_raise_nai", 0, 1},
      {"mc_raiser", "missed_cbet_flop_to_raise_ai", 0, 1},
      {"mc_bettor", "bet_vs_missed_cbet_flop", 1, 1},
      // Nobody acts on the turn after the all-in call.
      {"mc_bettor", "bet_vs_missed_cbet_flop_success", 1, 1},
  });
}

TEST_F(StatFamiliesTest, TurnAndRiver) {
  load({
      // The raiser continuation-bets, is raised, calls and leads the turn.
      hand("1", {{"tr_raiser", "UTG"}, {"tr_villain", "BTN"}}, "tr_villain",
           {{"preflop", "tr_raiser", "raise", 6},
            {"preflop", "tr_villain", "call", 6},
            {"flop", "tr_raiser", "bets", 8},
            {"flop", "tr_villain", "raises", 24},
            {"flop", "tr_raiser", "calls", 24},
            {"turn", "tr_raiser", "bets", 30},
            {"turn", "tr_villain", "folds"}}),
      // River donk bets after the turn aggressor's bet, raised and then called.
      hand("2", {{"rv_hero", "UTG"}, {"rv_vil", "BTN"}}, "rv_vil",
           {{"preflop", "rv_hero", "raise", 6},
            {"preflop", "rv_vil", "call", 6},
            {"flop", "rv_hero", "checks"},
            {"flop", "rv_vil", "checks"},
            {"turn", "rv_hero", "checks"},
            {"turn", "rv_vil", "bets", 8},
            {"turn", "rv_hero", "calls", 8},
            {"river", "rv_hero", "bets", 20},
            {"river", "rv_vil", "raises", 60},
            {"river", "rv_hero", "calls", 60}}),
      hand("3", {{"rv_hero", "UTG"}, {"rv_vil", "BTN"}}, "rv_vil",
           {{"preflop", "rv_hero", "raise", 6},
            {"preflop", "rv_vil", "call", 6},
            {"flop", "rv_hero", "checks"},
            {"flop", "rv_vil", "checks"},
            {"turn", "rv_hero", "checks"},
            {"turn", "rv_vil", "bets", 8},
            {"turn", "rv_hero", "calls", 8},
            {"river", "rv_hero", "bets", 20},
            {"river", "rv_vil", "calls", 20}}),
  });
  check({
      // His turn bet is not a second barrel (he was raised on the flop), and
      // not a check: a donk bet into the flop raiser.
      {"tr_raiser", "cbet_flop", 1, 1},
      {"tr_raiser", "cbet_flop_to_call_nai", 1, 1},
      {"tr_raiser", "cbet_turn", 0, 1},
      {"tr_raiser", "missed_cbet_turn", 0, 1},
      {"tr_raiser", "donk_bet_turn", 1, 1},
      {"tr_villain", "raise_nai_vs_cbet_flop", 1, 1},
      {"tr_villain", "fold_vs_donk_bet_turn", 1, 1},
      {"tr_villain", "call_vs_donk_bet_turn", 0, 1},
      {"tr_villain", "fold_to_cbet_turn", 0, 0},
      {"rv_hero", "donk_bet_river", 2, 2},
      {"rv_hero", "donk_bet_river_to_call_nai", 1, 1},
      {"rv_vil", "raise_nai_vs_donk_bet_river", 1, 2},
      {"rv_vil", "raise_ai_vs_donk_bet_river", 0, 2},
      {"rv_vil", "call_vs_donk_bet_river", 1, 2},
      {"rv_vil", "fold_vs_donk_bet_river", 0, 2},
      // x-x-b in a raised pot (check-call on the turn is still a check line).
      {"rv_hero", "xxb_raised_pot", 2, 2},
      {"rv_hero", "xbx_raised_pot", 0, 2},
      {"rv_vil", "xbx_raised_pot", 0, 0},
  });
}

}  // namespace
}  // namespace velmarn
