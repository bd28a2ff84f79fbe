/*
 * Checks how sample hands are chosen for a statistic, turned into detail rows and shown in the
 * list window. SetUp commits three hands and four flag rows; get_stat_hand_ids picks ids from
 * them, get_hand_detail_rows makes one row per player and hand, and HandHistoryListDialog shows
 * those rows with a preview and a replay button. The fixtures differ on purpose in date, stake,
 * position and flag rows, so that each filter and each sorting rule changes the result. Tests that
 * need more hands or broken tables alter the database first and commit before they query.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>

#include "GUI/dialogs/visual_history.h"
#include "HUD/hand_history_popup.h"
#include "database/connection_pool.h"
#include "hud_popups/hand_fixture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::FixtureHand;

using Ids = std::vector<std::string>;

class SampleHandsTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    auto conn = get_postgres_connection();
    // 1: Anna opens from the BTN and bets every street (a raised pot, line "bbb").
    FixtureHand h1{.id = "1", .date = "2024-01-01 10:00:00", .stake = 2,
                   .flop = "9h Ah 6c", .turn = "Kd", .river = "7s"};
    // Bob's stored cards are not needed by the row checks, while Anna's are stored low card first
    // to show the sorting in the window.
    h1.players = {{"Anna", 1, "BTN", 200, "9s Ad"}, {"Bob", 2, "CO", 180, "Kh Kc"}};
    h1.actions = {{"preflop", "Anna", "ante", 1},         {"preflop", "Bob", "ante", 1},
                  {"preflop", "Anna", "button blind", 2}, {"preflop", "Bob", "raise", 5},
                  {"preflop", "Anna", "raise", 20, true}, {"preflop", "Bob", "calls", 15},
                  {"flop", "Anna", "bets", 20},           {"flop", "Bob", "calls", 20},
                  {"turn", "Anna", "bets", 20},           {"turn", "Bob", "calls", 20},
                  {"river", "Anna", "bets", 5},           {"river", "Bob", "folds", 0}};
    testing::insert_hand(*conn, h1);
    // 2: no date; Anna folds preflop in the CO; Carl sits without acting.
    FixtureHand h2{.id = "2", .date = std::nullopt, .stake = 1};
    h2.players = {{"Anna", 1, "CO"}, {"Bob", 2, "BTN"}, {"Carl", 3, "UTG"}};
    h2.actions = {{"preflop", "Bob", "posts small blind", 1},
                  {"preflop", "Anna", "folds", 0},
                  {"preflop", "Bob", "checks", 0}};
    testing::insert_hand(*conn, h2);
    // 3: a later hand in which Anna raises first (no flag row for Bob).
    FixtureHand h3{.id = "3", .date = "2024-01-02 10:00:00", .stake = 1};
    h3.players = {{"Anna", 1, "BTN"}, {"Bob", 2, "CO"}};
    h3.actions = {{"preflop", "Anna", "raise", 2.5}, {"preflop", "Bob", "folds", 0}};
    testing::insert_hand(*conn, h3);
    testing::insert_flags(*conn, {"1", "Anna", "BTN", 2, "90-120 BB", {"is_first_pfr"}});
    testing::insert_flags(*conn, {"1", "Bob", "CO", 2, "90-120 BB", {}});
    testing::insert_flags(*conn, {"2", "Anna", "CO", 3, "90-120 BB", {}});
    // Same position and player count as in hand 1, so only the stack range tells Anna's two raised
    // hands apart.
    testing::insert_flags(*conn, {"3", "Anna", "BTN", 2, "0-50 BB", {"is_first_pfr"}});
    conn->commit();
  }
};

TEST_F(SampleHandsTest, SelectionBySampleConditionsLinesAndPlainHands) {
  // A flag statistic lists its sample (pfr: is_first_pfr), newest first.
  EXPECT_EQ(get_stat_hand_ids("Anna", "pfr"), (Ids{"3", "1"}));
  // Hand 1 also has BTN and two players but a 90-120 BB stack, so only hand 3 is left.
  EXPECT_EQ(get_stat_hand_ids("Anna", "pfr", "BTN", 2, "0-50 BB"), (Ids{"3"}));
  // Anna's only three-player hand is 2, and its row does not have is_first_pfr set.
  EXPECT_EQ(get_stat_hand_ids("Anna", "pfr", std::nullopt, 3), Ids{});
  // A general statistic lists the hands of its numerator: WTSD the hands
  // that reached a showdown after the flop.
  {
    auto conn = get_postgres_connection();
    // Written directly because insert_hand does not fill the won column, which the won-at-showdown
    // case below depends on.
    conn->exec("INSERT INTO showdown (hand_id, player, cards, won) VALUES ('1', 'Anna', '9s Ad', 1)");
    conn->commit();
  }
  EXPECT_EQ(get_stat_hand_ids("Anna", "wtsd_general"), (Ids{"1"}));
  // Anna reached this showdown from the BTN, so a CO filter leaves nothing.
  EXPECT_EQ(get_stat_hand_ids("Anna", "wtsd_general", "CO"), Ids{});
  EXPECT_EQ(get_stat_hand_ids("Anna", "wsd_general"), (Ids{"1"}));
  // A line statistic lists only the hands showing its line.
  EXPECT_EQ(get_stat_hand_ids("Anna", "bbx_raised_pot"), Ids{});
  // Unregistered id: the player's hands by position alone.
  EXPECT_EQ(get_stat_hand_ids("Anna", "no_such_stat", "BTN", 6, "0-50 BB"), (Ids{"3", "1"}));
  // Hands without a date come first.
  EXPECT_EQ(get_stat_hand_ids("Anna", "no_such_stat"), (Ids{"2", "3", "1"}));
  // Carl is found although he has no flag row, so this path goes by seats.
  EXPECT_EQ(get_stat_hand_ids("Carl", "Free label"), (Ids{"2"}));
}

TEST_F(SampleHandsTest, LineStatisticListsItsPattern) {
  {
    // Hand 4: Anna checks the river instead.
    auto conn = get_postgres_connection();
    FixtureHand h{.id = "4", .stake = 1, .flop = "9h Ah 6c", .turn = "Kd", .river = "7s"};
    h.players = {{"Anna", 1, "BTN"}, {"Bob", 2, "CO"}};
    // One preflop raise makes the pot a raised one; bets on flop and turn and a check on the river
    // give "bbx". The hand has no flag rows, so the line must be found from the actions.
    h.actions = {{"preflop", "Anna", "raise", 3}, {"preflop", "Bob", "calls", 2},
                 {"flop", "Anna", "bets", 2},     {"flop", "Bob", "calls", 2},
                 {"turn", "Anna", "bets", 4},     {"turn", "Bob", "calls", 4},
                 {"river", "Anna", "checks", 0},  {"river", "Bob", "checks", 0}};
    testing::insert_hand(*conn, h);
    conn->commit();
  }
  EXPECT_EQ(get_stat_hand_ids("Anna", "bbx_raised_pot"), (Ids{"4"}));
  // The turn was bet and not checked, so the same hand must not match "bxb".
  EXPECT_EQ(get_stat_hand_ids("Anna", "bxb_raised_pot"), Ids{});
}

TEST_F(SampleHandsTest, DatabaseErrorGivesNoHands) {
  {
    auto conn = get_postgres_connection();
    conn->exec("DROP TABLE hand_action_flags");
    // Both tables go because the two kinds of id read different ones: flags for "pfr", seats for
    // an unregistered id. CASCADE also removes objects that depend on the table.
    conn->exec("DROP TABLE players CASCADE");
    conn->commit();
  }
  EXPECT_EQ(get_stat_hand_ids("Anna", "pfr"), Ids{});
  EXPECT_EQ(get_stat_hand_ids("Anna", "no_such_stat"), Ids{});
  EXPECT_TRUE(get_hand_detail_rows(Ids{"1"}, "Anna").empty());
}

TEST_F(SampleHandsTest, DetailRowsAndCompactLines) {
  EXPECT_TRUE(get_hand_detail_rows(Ids{}, "Anna").empty());
  // Ids and names are given out of order so that the sorting must come from the query, not from
  // the input. Nine pairs are possible: Carl is absent from hands 1 and 3 and never acts in 2,
  // which leaves six rows.
  const auto rows = get_hand_detail_rows(Ids{"1", "2", "3"}, std::vector<std::string>{"Bob", "Anna", "Carl"});
  // No date first, then newest; by player name inside a hand; Carl never acted.
  ASSERT_EQ(rows.size(), 6u);
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& r : rows) order.emplace_back(r.hand_id, r.player);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::string>>{
                       {"2", "Anna"}, {"2", "Bob"}, {"3", "Anna"}, {"3", "Bob"}, {"1", "Anna"}, {"1", "Bob"}}));
  const auto& anna1 = rows[4];
  EXPECT_EQ(anna1.position, "BTN");
  EXPECT_EQ(anna1.player_count, 2);
  EXPECT_EQ(anna1.hole_cards, "9s Ad");
  // Amounts are divided by the stake of 2, so the all-in raise to 20 reads 10.0.
  EXPECT_EQ(anna1.preflop_actions, "R.AI 10.0");  // no antes nor blinds
  EXPECT_EQ(anna1.flop_board, "9h Ah 6c");
  EXPECT_EQ(anna1.flop_actions, "B 10.0");
  EXPECT_EQ(anna1.river_actions, "B 2.5");
  // Several actions on one street are joined in playing order: 5 / 2 = 2.5 for the raise and 15 /
  // 2 = 7.5 for the call.
  EXPECT_EQ(rows[5].preflop_actions, "R 2.5 / C 7.5");
  EXPECT_EQ(rows[5].river_actions, "F");
  EXPECT_EQ(rows[1].preflop_actions, "X");  // "posts small blind" left out
  // The seat in hand 3 does say CO, so the position is taken from the flag row and not from the
  // seat.
  EXPECT_EQ(rows[3].position, std::nullopt);  // Bob has no flag row in hand 3
  EXPECT_EQ(rows[3].hole_cards, std::nullopt);
  EXPECT_EQ(rows[0].date, std::nullopt);

  // The window's number style differs from the detail rows: whole values lose ".0" and the rest
  // get two decimals.
  EXPECT_EQ(format_action_line_numbers("R.AI 10.0 / C 2.5 / B 0.3"), "R.AI 10 / C 2.50 / B 0.30");
  EXPECT_EQ(format_compact_action("Checks", 0.0, false, 1.0), "X");
  // With 0.0 as the last argument the action stays a bare label, without a number.
  EXPECT_EQ(format_compact_action("BTB", 2.0, false, 0.0), "BTB");
}

TEST_F(SampleHandsTest, WindowRowsTitleFilterAndPreview) {
  // The ids are passed oldest first, yet the window sorts newest first: row 0 is hand 3 and row 1
  // is hand 1. The table indexes below rely on this.
  HandHistoryListDialog w("Anna", "pfr", "BTN", Ids{"1", "3"});
  EXPECT_EQ(w.windowTitle(), "Sample Hands - PFR (BTN) - Anna");
  EXPECT_EQ(w.minimumSize(), QSize(750, 500));
  QTableWidget* t = w.table();
  ASSERT_EQ(t->columnCount(), 12);
  EXPECT_EQ(t->horizontalHeaderItem(11)->text(), "River actions");
  ASSERT_EQ(t->rowCount(), 2);
  EXPECT_EQ(t->item(0, 0)->text(), "3");
  EXPECT_EQ(t->item(1, 3)->text(), "Ad 9s");  // highest rank first
  EXPECT_EQ(t->item(1, 5)->text(), "R.AI 10");
  EXPECT_EQ(t->item(1, 6)->text(), "9h Ah 6c");  // dealt order
  EXPECT_EQ(t->item(1, 11)->text(), "B 2.50");
  // Hand 3 ended before the flop: a missing board shows a dash, while missing hole cards leave the
  // cell empty.
  EXPECT_EQ(t->item(0, 6)->text(), "-");
  EXPECT_EQ(t->item(0, 3)->text(), "");
  EXPECT_EQ(t->rowHeight(0), 36);
  // No row is selected at the start, so the preview keeps its placeholder until the user picks
  // one.
  EXPECT_EQ(t->currentRow(), -1);
  EXPECT_EQ(w.preview()->title_text(), QString::fromUtf8("Select a hand to preview\u2026"));

  // Selecting a row is enough to load the preview, with that row's player passed along.
  t->selectRow(1);
  EXPECT_EQ(w.preview()->hand_id(), "1");
  EXPECT_EQ(w.preview()->hero_player(), "Anna");
  EXPECT_EQ(w.preview()->title_text(), "HOLD'EM NO LIMIT 2");
  // The row's player is marked but named as he is: he need not be the hero.
  ASSERT_EQ(w.preview()->players_table()->rows().size(), 2u);
  EXPECT_EQ(w.preview()->players_table()->rows()[0][1], "Anna");
  EXPECT_EQ(w.preview()->players_table()->rows()[1][1], "Bob");

  PlayerHandFilter filter;
  // The filter narrows the hands for each player: only Bob in hand 1 remains, and Anna and Carl,
  // who have no entry, get no rows.
  filter["Bob"] = {"1"};
  HandHistoryListDialog pop(QStringList{"Anna", "Bob", "Carl"}, "my_cell", "CO", Ids{"1", "2", "3"},
                            nullptr, filter);
  EXPECT_EQ(pop.windowTitle(), "Sample Hands - My Cell (CO) - 3 player");
  ASSERT_EQ(pop.table()->rowCount(), 1);
  EXPECT_EQ(pop.table()->item(0, 1)->text(), "Bob");
  HandHistoryListDialog one(QStringList{"Carl"}, "vpip", "UTG", Ids{"2"}, nullptr, PlayerHandFilter{});
  // A list holding a single name is titled with that name, not with a count.
  EXPECT_EQ(one.windowTitle(), "Sample Hands - VPIP (UTG) - Carl");
  EXPECT_EQ(one.table()->rowCount(), 0);  // Carl never acted
}

// Collects error messages in place of showing them, so a test can read the text and no message box
// waits for a click.
class RecordingList : public HandHistoryListDialog {
 public:
  using HandHistoryListDialog::HandHistoryListDialog;
  QStringList errors;

 protected:
  void show_error(const QString& title, const QString& text) override {
    errors << title + ": " + text;
  }
};

TEST_F(SampleHandsTest, ReplayOpensTheRowsHandOrReportsTheFailure) {
  RecordingList w("Anna", "pfr", "BTN", Ids{"1", "3"});
  w.open_replay();  // no current row: nothing
  EXPECT_TRUE(w.errors.isEmpty());
  w.table()->selectRow(1);
  // An empty opener stands for a program without a replay window: the click must end in a message,
  // not in a crash.
  set_replay_window_opener({});
  w.open_replay();
  ASSERT_EQ(w.errors.size(), 1);
  EXPECT_TRUE(w.errors[0].startsWith("Error: Could not open replay: ")) << w.errors[0].toStdString();

  QStringList opened;
  // The opener returns a plain widget for hand 1 and throws for hand 3, so both outcomes pass
  // through the same window. It also records the id and hero it was given.
  set_replay_window_opener([&](const QString& id, const std::optional<QString>& hero) -> QWidget* {
    opened << id + "/" + hero.value_or("-");
    if (id == "3") throw std::runtime_error("boom");
    return new QWidget();
  });
  // A double click on any cell must act on its row; column 4 has no special role here.
  emit w.table()->cellDoubleClicked(1, 4);
  EXPECT_EQ(opened, QStringList{"1/Anna"});
  ASSERT_NE(w.replay_window(), nullptr);
  EXPECT_TRUE(w.replay_window()->isVisible());
  w.table()->selectRow(0);
  emit w.replay_button()->clicked();
  // The exception's own text ends up in the message, and the window opened before for hand 1 is
  // still held.
  EXPECT_EQ(w.errors.last(), "Error: Could not open replay: boom");
  w.replay_window()->close();
  // The opener outlives this test and captures a local list by reference, so it must be cleared
  // before that list goes out of scope.
  set_replay_window_opener({});
}

}  // namespace
}  // namespace velmarn
