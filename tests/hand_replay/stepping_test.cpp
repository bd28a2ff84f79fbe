// Stepping through stored hands event by event: run it twice, all-in
// preflop, a walk, side pots; rebuilds, the showdown and hand navigation.
#include <gtest/gtest.h>

#include <QListWidget>

#include "GUI/_action_timeline.h"
#include "GUI/_poker_table.h"
#include "GUI/hand_replay.h"
#include "replay_fixtures.h"

namespace velmarn::testing {
namespace {

class SteppingTest : public ReplayDbTest {
 protected:
  void SetUp() override {
    ReplayDbTest::SetUp();
    import_replay_fixtures();
  }
  void TearDown() override {
    window.reset();
    ReplayDbTest::TearDown();
  }
  void open(const char* hand, std::optional<QString> hero = std::nullopt) {
    window = std::make_unique<HandReplayWindow>(QString::fromLatin1(hand), hero);
    window->resize(1200, 800);
  }
  HandReplayPresenter& presenter() { return *window->presenter(); }
  PokerTableWidget& table() { return *window->table_widget(); }
  QString pot() { return _fmt_bb(table().current_pot(), presenter().bb_value()); }

  // "A kaiser_s raise 45bb" or "B flop 160bb", one entry per step.
  std::vector<std::string> play_to_end() {
    std::vector<std::string> out;
    while (presenter().event_index() < static_cast<int>(presenter().event_list().size())) {
      const ReplayEvent ev = presenter().event_list()[presenter().event_index()];
      presenter().next_action();
      std::string step;
      if (ev.type == "board") {
        step = "B " + ev.street.toStdString();
      } else {
        const auto& row = presenter().actions_data()[ev.orig_idx];
        step = "A " + row.player.toStdString() + " " + _norm_action(row.action).toStdString();
        EXPECT_EQ(table().active_player(), row.player);
      }
      out.push_back(step + " " + pot().toStdString());
    }
    return out;
  }

  std::unique_ptr<HandReplayWindow> window;
};

TEST_F(SteppingTest, Walk) {
  open(WALK_HAND, QStringLiteral("Bruno"));
  EXPECT_DOUBLE_EQ(presenter().bb_value(), 0.25);  // 6+: the ante
  EXPECT_EQ(pot(), "5bb");                          // antes and button blind, no steps
  EXPECT_EQ(presenter().current_action_index(), 4);
  EXPECT_EQ(window->timeline()->current_index(), 4);
  // The uncalled button blind goes back when the last player folds.
  EXPECT_EQ(play_to_end(), (std::vector<std::string>{"A Anna fold 5bb", "A Bruno fold 3bb"}));
  EXPECT_EQ(_fmt_bb(table().player("Carla")->stack, 0.25), "159bb");
  presenter().next_action();  // the hand ended before the river: nothing more
  EXPECT_FALSE(presenter().showdown_reached());
  EXPECT_TRUE(table().visible_board_cards().isEmpty());
}

TEST_F(SteppingTest, AllInPreflopDealsTheBoardAfterTheActions) {
  open(PREFLOP_ALLIN_HAND);
  EXPECT_EQ(presenter().hero_name(), "Anna");  // the alphabetically first player
  EXPECT_EQ(play_to_end(), (std::vector<std::string>{"A Anna raise 84bb", "A Bruno call 163bb",
                                                     "A Carla fold 163bb", "B flop 163bb",
                                                     "B turn 163bb", "B river 163bb"}));
  EXPECT_EQ(table().visible_board_cards(), QStringList({"Kd", "9c", "7h", "Ts", "6s"}));
  EXPECT_FALSE(table().active_player().has_value());
  EXPECT_TRUE(table().showdown_cards().empty());
  presenter().next_action();  // past the last step: the showdown
  EXPECT_TRUE(presenter().showdown_reached());
  EXPECT_EQ(table().showdown_cards().at("Bruno"), QStringList({"Qs", "Qd"}));
  EXPECT_EQ(table().winners(), (std::set<QString>{"Anna"}));

  // Back from the showdown hides it; forward shows it again.
  presenter().previous_action();
  EXPECT_TRUE(table().showdown_cards().empty());
  EXPECT_EQ(table().active_player(), "Carla");  // the last to act before the river
  presenter().next_action();
  presenter().next_action();
  EXPECT_EQ(table().winners(), (std::set<QString>{"Anna"}));
}

TEST_F(SteppingTest, SidePotsAndRebuilds) {
  open(SIDE_POTS_HAND, QStringLiteral("Hero"));
  const std::vector<std::string> steps = play_to_end();
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "A kaiser_s raise 45bb", "A Lupo Bianco call 84bb", "A Hero call 123bb",
                       "A Vento82 call 160bb", "B flop 160bb", "A Lupo Bianco bet 220bb",
                       "A Hero raise 420bb", "A Vento82 call 500bb",
                       // Hero's 10 over Lupo Bianco's all-in come back: the hand's total pot.
                       "A Lupo Bianco call 560bb", "B turn 560bb", "B river 560bb"}));
  presenter().next_action();
  EXPECT_EQ(table().winners(), (std::set<QString>{"Lupo Bianco", "kaiser_s"}));
  EXPECT_EQ(table().showdown_cards().size(), 4u);

  // A rebuild gives what stepping gave.
  presenter().previous_action();  // before the river
  presenter().previous_action();  // before the turn
  presenter().previous_action();  // before Lupo Bianco's call
  EXPECT_EQ(pot(), "500bb");
  EXPECT_EQ(table().active_player(), "Vento82");
  EXPECT_EQ(table().visible_board_cards().size(), 3);

  // Timeline jump to Hero's flop raise: it is the next action to play.
  int hero_raise = -1;
  for (std::size_t i = 0; i < presenter().actions_data().size(); ++i) {
    const auto& a = presenter().actions_data()[i];
    if (a.player == "Hero" && a.action == "raises") hero_raise = static_cast<int>(i);
  }
  ASSERT_GE(hero_raise, 0);
  presenter().go_to_action(hero_raise);
  EXPECT_EQ(presenter().current_action_index(), hero_raise);
  EXPECT_EQ(window->timeline()->current_index(), hero_raise);
  EXPECT_EQ(pot(), "220bb");
  EXPECT_EQ(table().active_player(), "Lupo Bianco");
  // A jump to an index that is no step (a posting) rebuilds to the start.
  presenter().go_to_action(0);
  EXPECT_EQ(presenter().event_index(), 0);
  EXPECT_EQ(pot(), "6bb");
  EXPECT_FALSE(table().active_player().has_value());
}

TEST_F(SteppingTest, RunItTwiceShowsTheFirstBoardAndBothWinners) {
  open(RUN_TWICE_HAND, QStringLiteral("Hero"));
  EXPECT_DOUBLE_EQ(presenter().bb_value(), 0.5);  // SHORT DECK: the ante
  EXPECT_EQ(play_to_end(), (std::vector<std::string>{
                               "A d0lphin BTB 5bb",  // a CoinPoker blind is a step
                               "A kraken_88 fold 5bb", "A Hero raise 11bb", "A d0lphin raise 29bb",
                               "A Hero allin 182bb", "A d0lphin call 321bb", "B flop 321bb",
                               "B turn 321bb", "B river 321bb"}));
  EXPECT_EQ(table().visible_board_cards(), QStringList({"9s", "8s", "7d", "6c", "Kh"}));
  presenter().next_action();
  EXPECT_EQ(table().winners(), (std::set<QString>{"Hero", "d0lphin"}));
  EXPECT_EQ(table().showdown_cards().at("d0lphin"), QStringList({"Ts", "Js"}));
}

TEST_F(SteppingTest, StreetsClearBadgesButFolds) {
  open(SHOWDOWN_HAND, QStringLiteral("Hero"));
  EXPECT_DOUBLE_EQ(presenter().bb_value(), 1.0);
  while (presenter().current_street() != "flop") presenter().next_action();
  EXPECT_EQ(table().player_actions().size(), 1u);  // Pike77's fold
  EXPECT_EQ(table().player_actions().at("Pike77").action, "fold");
  EXPECT_EQ(pot(), "31bb");
  presenter().next_action();
  EXPECT_EQ(table().player_actions().at("lo Zio").action, "check");
}

TEST_F(SteppingTest, HandNavigationComparesIdsAsText) {
  open(PREFLOP_ALLIN_HAND);
  presenter().go_to_next_hand();
  EXPECT_EQ(presenter().hand_id(), WALK_HAND);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Hand Replay - %1").arg(WALK_HAND));
  EXPECT_EQ(presenter().hero_name(), "Anna");  // the hero of the opening stays
  presenter().go_to_next_hand();               // "5213378290" follows "300000009001" as text
  EXPECT_EQ(presenter().hand_id(), RUN_TWICE_HAND);
  presenter().go_to_next_hand();  // the last stored id
  EXPECT_EQ(presenter().hand_id(), RUN_TWICE_HAND);
  for (int i = 0; i < 4; ++i) presenter().go_to_previous_hand();
  EXPECT_EQ(presenter().hand_id(), SHOWDOWN_HAND);
  presenter().go_to_previous_hand();
  EXPECT_EQ(presenter().hand_id(), SHOWDOWN_HAND);
}

}  // namespace
}  // namespace velmarn::testing
