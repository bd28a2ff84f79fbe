// The replay model without a database: steps of a hand, the big-blind unit,
// and the texts the replayer writes amounts with.
#include <gtest/gtest.h>

#include <cmath>

#include <QCoreApplication>
#include <QMouseEvent>

#include "GUI/_action_timeline.h"
#include "GUI/_replay_loaders.h"
#include "GUI/hand_replay.h"
#include "GUI/hand_replay_presenter.h"

namespace velmarn {
namespace {

// Checks the replay helpers and the timeline widget on rows built by hand, so no stored hand is
// needed. Most tests run a table of inputs and expected results through one function, and a
// failing entry prints its name or input. The row helper feeds both the step builder and the
// timeline, which leave the postings out but still identify an action by its row number in the
// full list. The timeline test depends on order: ticks get their positions only when the widget
// paints, and the clicks are aimed at those positions.
ReplayActionRow row(const char* player, const char* action, const char* street,
                    std::optional<double> amount = std::nullopt) {
  ReplayActionRow r;
  r.player = QString::fromUtf8(player);
  r.action = QString::fromUtf8(action);
  r.street = QString::fromUtf8(street);
  // Stays empty for rows without money, such as checks and folds, which is different from an
  // amount of 0.
  r.amount = amount;
  return r;
}

// "A3" for the action step of row 3, "Bflop" for a board step.
std::vector<std::string> describe(const std::vector<ReplayEvent>& events) {
  // The flat list of texts lets one comparison cover the order, the kind and the source row of
  // every step.
  std::vector<std::string> out;
  for (const auto& e : events) {
    out.push_back(e.type == "board" ? "B" + e.street.toStdString()
                                    : "A" + std::to_string(e.orig_idx));
  }
  return out;
}

TEST(ReplayEvents, StepsFollowTheRowsAndTheStoredBoard) {
  // Rows 0 to 2 are postings, so the first step is row 3, the raise. The flop board has to come
  // between row 4, the last preflop action, and row 5, the first on the flop.
  const std::vector<ReplayActionRow> antes_then_play = {
      row("A", "ante", "preflop", 0.25), row("B", "ante", "preflop", 0.25),
      row("B", "button blind", "preflop", 0.5), row("A", "raise", "preflop", 1.5),
      row("B", "call", "preflop", 1.0), row("B", "checks", "flop"), row("A", "bets", "flop", 1.0),
      row("B", "folds", "flop")};
  struct Case {
    const char* name;
    std::vector<ReplayActionRow> actions;
    // Number of stored board cards: 3 gives the flop, 4 adds the turn and 5 the river.
    int board;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"postings are no steps", antes_then_play, 3, {"A3", "A4", "Bflop", "A5", "A6", "A7"}},
      {"a board without rows of its street is dealt at the end",
       {row("A", "ante", "preflop", 1), row("A", "allin", "preflop", 9), row("B", "call", "preflop", 9)},
       5,
       {"A1", "A2", "Bflop", "Bturn", "Briver"}},
      {"no board stored, no board steps", antes_then_play, 0, {"A3", "A4", "A5", "A6", "A7"}},
      {"no action rows: the boards alone", {}, 4, {"Bflop", "Bturn"}},
      {"a posting after the first action is neither applied nor a step",
       {row("A", "ante", "preflop", 1), row("B", "BTB", "preflop", 1), row("C", "ante", "preflop", 1),
        row("A", "fold", "preflop")},
       0,
       {"A1", "A3"}},
  };
  for (const auto& c : cases) {
    // Steps keep their original row numbers even when a row between them is dropped: in the last
    // case the ante in row 2 disappears and the fold is still A3, not A2.
    EXPECT_EQ(describe(build_replay_events(c.actions, c.board)), c.expected) << c.name;
  }
}

TEST(ReplayEvents, BigBlindUnit) {
  struct Case {
    const char* game;
    // Stake and ante are both optional. For the ordinary game a stake that is missing or zero
    // gives a unit of 1, so amounts can still be divided by it.
    std::optional<double> stake;
    std::optional<double> ante;
    double unit;
  };
  const Case cases[] = {
      {"6+ Hold'em No Limit", 0.5, 0.25, 0.25},  // Short Deck: the first non-zero ante
      {"SHORT DECK", 1.0, 0.5, 0.5},
      {"Short Deck Hold'em", 1.0, std::nullopt, 1.0},
      {"Hold'em No Limit", 0.5, 0.25, 0.5},  // any other game: the button blind
      {"Hold'em No Limit", 0.0, std::nullopt, 1.0},
      {"Hold'em No Limit", std::nullopt, std::nullopt, 1.0},
      {"", 2.0, 0.25, 2.0},
  };
  for (const auto& c : cases) {
    // The Short Deck names match in either letter case, and the empty game name counts as an
    // ordinary game: stake 2 with ante 0.25 gives 2.
    EXPECT_DOUBLE_EQ(_compute_bb_value(QString::fromUtf8(c.game), c.stake, c.ante), c.unit)
        << c.game;
  }
}

TEST(ReplayTexts, AmountsInBigBlinds) {
  struct Case {
    double amount, unit;
    const char* text;
  };
  // The amount is divided by the unit and rounded to two decimals without trailing zeros: 0.75 at
  // 0.25 is 3bb, 1 at 3 is 0.33bb. A tiny negative amount must lose its sign, so -0.001 reads 0bb.
  // A unit of zero or less cannot divide, and the plain euro amount appears instead.
  const Case cases[] = {{3, 1, "3bb"},          {0, 1, "0bb"},         {-2, 1, "-2bb"},
                        {2.5, 1, "2.5bb"},      {1, 3, "0.33bb"},      {-1.25, 1, "-1.25bb"},
                        {2.999999, 1, "3bb"},   {1e-7, 1, "0bb"},      {-0.001, 1, "0bb"},
                        {0.75, 0.25, "3bb"},    {12.5, 0, "€12.50"},   {12.5, -1, "€12.50"}};
  for (const auto& c : cases) {
    EXPECT_EQ(_fmt_bb(c.amount, c.unit).toStdString(), c.text) << c.amount << " / " << c.unit;
  }
}

TEST(ReplayTexts, SideListLabels) {
  struct Case {
    std::optional<double> result;
    const char* text;
    const char* color;
  };
  // Results are already in big blinds. Zero takes a plus sign but the neutral grey, and a missing
  // result has its own text and colour so that it is not read as break-even. 0.3 / 0.1 falls just
  // below 3 in floating point and must still read +3bb.
  const Case cases[] = {{3.0, "+3bb", "#4caf50"},
                        {-2.5, "-2.5bb", "#ef5350"},
                        {0.0, "+0bb", "#bbbbbb"},
                        {0.3 / 0.1, "+3bb", "#4caf50"},
                        {-1.0 / 3.0, "-0.33bb", "#ef5350"},
                        {std::nullopt, "---", "#777777"}};
  for (const auto& c : cases) {
    const auto [text, color] = sidebar_label(c.result);
    EXPECT_EQ(text.toStdString(), c.text);
    EXPECT_EQ(color.toStdString(), c.color) << c.text;
  }
}

TEST(ReplayTexts, ActionWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"bets", "bet"}, {"checks", "check"}, {"calls", "call"},  {"raises", "raise"},
      {"folds", "fold"}, {"allin", "allin"}, {"ante", "ante"}, {"BTB", "BTB"}};
  // Only the plural verb forms change; words such as allin and BTB come back as they are, capitals
  // included.
  for (const auto& [word, norm] : cases) EXPECT_EQ(_norm_action(word).toStdString(), norm);
}

TEST(ReplayStatsLoader, PlayerCountOfTheRead) {
  // Without a chosen filter the table's own size is used, but sizes 1 and 7 give no count. A
  // chosen filter wins over the size: 4 at a six-handed table reads 4, and 0 removes the count.
  EXPECT_EQ(ReplayerStatsLoader::player_count_for(3, std::nullopt), 3);
  EXPECT_EQ(ReplayerStatsLoader::player_count_for(7, std::nullopt), std::nullopt);
  EXPECT_EQ(ReplayerStatsLoader::player_count_for(1, std::nullopt), std::nullopt);
  EXPECT_EQ(ReplayerStatsLoader::player_count_for(6, 0), std::nullopt);  // "Overall"
  EXPECT_EQ(ReplayerStatsLoader::player_count_for(6, 4), 4);
}

TEST(ActionTimeline, TicksHoverAndClicks) {
  ActionTimelineWidget timeline;
  timeline.resize(600, ActionTimelineWidget::HEIGHT);
  // Rows 0 and 1 are postings, so ticks 0 to 3 stand for rows 2 to 5. No row is on the flop, so
  // the turn section follows the preflop one directly.
  timeline.set_actions({row("A", "ante", "preflop", 0.25), row("B", "button blind", "preflop", 0.5),
                        row("A", "raise", "preflop", 1.5), row("B", "call", "preflop", 1.0),
                        row("B", "checks", "turn"), row("A", "bets", "turn", 0.0)});
  EXPECT_EQ(timeline.current_index(), -1);
  ASSERT_EQ(timeline.actions().size(), 4u);
  EXPECT_EQ(timeline.actions()[2].action, "check");
  timeline.set_bb_value(0.0);
  // A zero unit is raised to 0.01, which keeps the later division for the tooltips valid.
  EXPECT_DOUBLE_EQ(timeline.bb_value(), 0.01);
  timeline.set_bb_value(0.5);
  EXPECT_TRUE(timeline.tick_positions().empty());  // before the first paint

  timeline.grab();  // paints
  // PF section: ticks at 32+5 and 50; TURN section starts at 36 + 13 * 2.
  const auto& x = timeline.tick_positions();
  ASSERT_EQ(x.size(), 4u);
  EXPECT_EQ(x.at(0), 37);
  EXPECT_EQ(x.at(1), 50);
  EXPECT_EQ(x.at(2), 62 + 37);
  // Tooltips are asked for by tick number, not by row number: tick 0 is the raise of 1.5, which is
  // 3bb at the unit of 0.5.
  EXPECT_EQ(timeline.tooltip_text(0).toStdString(), "A: raise 3bb");
  EXPECT_EQ(timeline.tooltip_text(3).toStdString(), "A: bet");  // no amount shown for 0

  int selected = -1;
  QObject::connect(&timeline, &ActionTimelineWidget::action_selected,
                   [&](int index) { selected = index; });
  const auto click = [&](int px) {
    // Cleared before every click, so a click that selects nothing returns -1 and not the previous
    // row.
    selected = -1;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(px, 25), QPointF(px, 25), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the press before it returns, so the handler has already stored the row
    // when selected is read.
    QCoreApplication::sendEvent(&timeline, &press);
    return selected;
  };
  EXPECT_EQ(click(50), 3);       // action row 3 (the call)
  // Pixel 74 lies 24 from the call's tick at 50 and 25 from the check's at 99, so the nearer call
  // wins.
  EXPECT_EQ(click(50 + 24), 3);  // still closer than 30 pixels to the call's tick
  // The last tick is at 112: a click 29 pixels past it still selects row 5, one 31 pixels past it
  // selects nothing.
  EXPECT_EQ(click(62 + 37 + 13 + 29), 5);
  EXPECT_EQ(click(62 + 37 + 13 + 31), -1);
  // Pixel 75 is nearest to the tick at 99, 24 pixels away: close enough for a click, too far for
  // hovering.
  const auto nearest = timeline.nearest_tick(50 + 25);
  ASSERT_TRUE(nearest);
  EXPECT_GE(nearest->second, ActionTimelineWidget::HOVER_DISTANCE);  // no tooltip there
}

}  // namespace
}  // namespace velmarn
