/*
 * Exercises the two HUD popups that break a statistic down by table position. The first tests work
 * in memory: a hand-built breakdown goes through the filter function or into a popup, and the
 * table cells are read back as text. A middle group checks window behaviour such as dragging,
 * closing, default filters and height. The last group stores hands in a test database, because the
 * sizing table and the sample-hands window load their own rows instead of using the breakdown
 * passed in.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "HUD/hand_history_popup.h"
#include "HUD/multi_stat_popup.h"
#include "HUD/stat_popup.h"
#include "database/connection_pool.h"
#include "hud_popups/hand_fixture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::FixtureAction;
using testing::FixtureFlags;
using testing::FixtureHand;

// A missing value with a positive sample is a legal entry, so value and sample have to be checked
// separately.
BreakdownEntry entry(std::optional<double> value, std::int64_t sample) { return {value, sample}; }

// One statistic whose cells differ by filter, so each selection is visible.
StatBreakdown sample_breakdown() {
  StatBreakdown b;
  b.stat_id = "vpip";
  b.by_position.insert_or_assign("ALL", entry(30, 500));
  // 20.25 lies exactly between two one-decimal results; the widget test expects it as "20.2%".
  b.by_position.insert_or_assign("UTG", entry(20.25, 40));
  b.by_position.insert_or_assign("BTN", entry(std::nullopt, 12));
  b.by_pos_pc.insert_or_assign({"UTG", 3}, entry(11, 10));
  b.by_pos_pc.insert_or_assign({"CO", 6}, entry(66, 60));
  // Has a value but a sample of 0, which gives a cell that shows "0" yet must not look clickable.
  b.by_pos_stack.insert_or_assign({"MP", "50-70 BB"}, entry(50, 0));
  // This entry and the next differ only in the player count, so a lookup that ignored the count
  // could return 45 instead of 35.
  b.by_pos_pc_stack.insert_or_assign({"HJ", 3, "50-70 BB"}, entry(35, 7));
  b.by_pos_pc_stack.insert_or_assign({"HJ", 4, "50-70 BB"}, entry(45, 8));
  return b;
}

QStringList column(const QTableWidget* table, int c) {
  QStringList out;
  // Every cell read must already hold an item: item() returns null for an unset cell and the test
  // would crash here.
  for (int r = 0; r < table->rowCount(); ++r) out << table->item(r, c)->text();
  return out;
}

// Both marks are required, underline and cyan text, so a cell with just one of them does not count
// as a link.
bool looks_like_link(const QTableWidgetItem* item) {
  return item->font().underline() && item->foreground().color() == QColor("cyan");
}

TEST(StatPopupSelection, FiltersPickTheMapAndKeyParts) {
  const StatBreakdown b = sample_breakdown();
  struct Case {
    // An empty optional means that filter is off. The two optionals together pick one of the four
    // maps: none set reads by_position, both set reads by_pos_pc_stack.
    std::optional<int> pc;
    std::optional<std::string> sr;
    std::vector<std::string> positions;  // kept, in order
  };
  // The first case also fixes the order: ALL, UTG, BTN is insertion order, whereas sorting by name
  // would put BTN before UTG. The last case uses a count that no key has, so the result is empty
  // rather than falling back to a wider map.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {"ALL", "UTG", "BTN"}},
      {3, std::nullopt, {"UTG"}},
      {6, std::nullopt, {"CO"}},
      {std::nullopt, "50-70 BB", {"MP"}},
      {3, "50-70 BB", {"HJ"}},
      {5, "50-70 BB", {}},
  };
  for (const auto& c : cases) {
    const auto got = _select_filtered_data(b, c.pc, c.sr);
    std::vector<std::string> positions;
    for (const auto& [p, e] : got) positions.push_back(p);
    // The failure message prints 0 and "All" for filters that are off.
    EXPECT_EQ(positions, c.positions) << c.pc.value_or(0) << " " << c.sr.value_or("All");
  }
  EXPECT_EQ(_select_filtered_data(b, 3, "50-70 BB").at("HJ"), entry(35, 7));
  EXPECT_TRUE(_select_filtered_data(StatBreakdown{}, 3, std::nullopt).empty());
}

TEST(StatPopupWidget, DashesUntilDataThenFiltersRedrawTheTable) {
  StatPopup popup("Anna", "vpip");
  EXPECT_EQ(popup.title_label()->text(), QString::fromUtf8("vpip  \u2014  Anna"));
  EXPECT_EQ(popup.width(), 340);
  EXPECT_TRUE(popup.windowFlags().testFlag(Qt::Popup));
  EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(popup.sizing_shown());
  QTableWidget* t = popup.position_table();
  EXPECT_EQ(column(t, 0), (QStringList{"UTG", "UTG+1", "MP", "HJ", "CO", "BTN"}));
  // QStringList(6, "--") is six copies of the dash, one for each position row.
  EXPECT_EQ(column(t, 1), QStringList(6, "--"));
  popup.player_count_combo()->setCurrentText("3");  // no data yet: nothing happens
  EXPECT_EQ(column(t, 2), QStringList(6, "--"));
  // Puts the filter back, because the combo's choice would otherwise still apply when the first
  // real data is drawn below.
  popup.player_count_combo()->setCurrentText("All");

  popup.populate_data(StatBreakdown{});  // empty: ignored
  EXPECT_FALSE(popup.data().has_value());

  popup.populate_data(sample_breakdown());
  // BTN has no value and shows a dash here, while its sample of 12 still appears in the next
  // column. The "ALL" entry has no row of its own.
  EXPECT_EQ(column(t, 1), (QStringList{"20.2%", "--", "--", "--", "--", "--"}));
  EXPECT_EQ(column(t, 2), (QStringList{"40", "--", "--", "--", "--", "12"}));
  EXPECT_TRUE(looks_like_link(t->item(0, 2)));
  EXPECT_TRUE(looks_like_link(t->item(5, 2)));  // value none, sample 12
  EXPECT_FALSE(t->item(1, 2)->font().underline());

  // The cells are read straight after the selection with no event processing between, so the
  // redraw has to happen within the combo's change signal.
  popup.player_count_combo()->setCurrentText("3");
  EXPECT_EQ(column(t, 1), (QStringList{"11.0%", "--", "--", "--", "--", "--"}));
  popup.stack_combo()->setCurrentText("50-70 BB");
  // With both filters set only {"HJ", 3, "50-70 BB"} matches, so the UTG value from the previous
  // step must go back to a dash.
  EXPECT_EQ(column(t, 1), (QStringList{"--", "--", "--", "35.0%", "--", "--"}));
  popup.player_count_combo()->setCurrentText("All");
  EXPECT_EQ(column(t, 2), (QStringList{"--", "--", "0", "--", "--", "--"}));
  EXPECT_FALSE(looks_like_link(t->item(2, 2)));  // a sample of 0 does not react
  popup.stack_combo()->setCurrentText("All");
  EXPECT_EQ(column(t, 2), (QStringList{"40", "--", "--", "--", "--", "12"}));

  // Not empty, so unlike the blank breakdown above it is accepted and replaces the old data;
  // having no entry for a table row, it turns all six into dashes.
  StatBreakdown only_all;
  only_all.by_position.insert_or_assign("ALL", entry(30, 500));
  popup.populate_data(only_all);
  EXPECT_EQ(column(t, 1), QStringList(6, "--"));
}

TEST(StatPopupWidget, DefaultPlayerCountTakesOnlyTableSizes) {
  StatPopup popup("Anna", "vpip");
  for (std::optional<int> ignored : {std::optional<int>(7), std::optional<int>(0),
                                     std::optional<int>(1), std::optional<int>()}) {
    popup.set_default_player_count(ignored);
    EXPECT_EQ(popup.player_count_combo()->currentText(), "All");
  }
  popup.set_default_player_count(4);
  EXPECT_EQ(popup.player_count_combo()->currentText(), "4");
  // A rejected count leaves the current choice at 4; it does not reset the combo to "All".
  popup.set_default_player_count(9);
  EXPECT_EQ(popup.player_count_combo()->currentText(), "4");
}

TEST(StatPopupWidget, SizingSectionOnlyForSizedStatistics) {
  EXPECT_TRUE(StatPopup("Anna", "cbet_flop").sizing_shown());
  EXPECT_TRUE(StatPopup("Anna", "open_raise").sizing_shown());
  EXPECT_FALSE(StatPopup("Anna", "vpip").sizing_shown());
  EXPECT_FALSE(StatPopup("Anna", "Cbet Flop").sizing_shown());  // a display name
  StatPopup popup("Anna", "cbet_flop");
  // The section exists from construction, but its rows appear only once data has been populated.
  EXPECT_EQ(popup.sizing_table()->rowCount(), 0);
  QStringList boards;
  for (int i = 0; i < popup.board_combo()->count(); ++i) boards << popup.board_combo()->itemText(i);
  EXPECT_EQ(boards, (QStringList{"Tutte", "Paired", "Monotone", "Flush Draw", "Rainbow", "Dry",
                                 "Two-tone", "Broadway"}));
}

TEST(StatPopupWidget, EscapeClosesAndLeftPressDrags) {
  StatPopup popup("Anna", "vpip");
  popup.move(100, 100);
  popup.show();
  // Waits for the window to be on screen, so that the label's geometry and the global coordinates
  // used below are settled.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  const QPoint grip = popup.title_label()->geometry().center();
  QTest::mousePress(&popup, Qt::LeftButton, {}, grip);
  // Built by hand so that it carries the held left button: a move event names no button of its own
  // and lists the pressed ones separately. The global point is computed before the popup moves.
  QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 20)),
                   QPointF(popup.mapToGlobal(grip + QPoint(30, 20))), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(&popup, &move);
  QTest::mouseRelease(&popup, Qt::LeftButton, {}, grip + QPoint(30, 20));
  // The window follows the pointer's offset: 100 + 30 and 100 + 20.
  EXPECT_EQ(popup.pos(), QPoint(130, 120));
  QTest::keyClick(&popup, Qt::Key_Escape);
  EXPECT_FALSE(popup.isVisible());
}

TEST(MultiStatPopupWidget, SectionsFillAsBreakdownsArrive) {
  MultiStatPopup popup("Anna", "PFR", {"pfr", "open_raise", "three_bet"});
  EXPECT_EQ(popup.title_label()->text(), QString::fromUtf8("PFR  \u2014  Anna"));
  EXPECT_EQ(popup.size(), QSize(330, 750));
  StatBreakdown b = sample_breakdown();
  // The id passed here chooses the section; the breakdown's own stat_id is "vpip" and plays no
  // part in it.
  popup.add_stat_data("open_raise", b);
  EXPECT_EQ(column(popup.table("open_raise"), 2), (QStringList{"40", "--", "--", "--", "--", "12"}));
  EXPECT_EQ(column(popup.table("pfr"), 2), QStringList(6, "--"));
  EXPECT_EQ(column(popup.table("three_bet"), 2), QStringList(6, "--"));

  StatBreakdown pfr;
  pfr.by_position.insert_or_assign("CO", entry(18.44, 90));
  popup.add_stat_data("pfr", pfr);
  EXPECT_EQ(column(popup.table("pfr"), 1), (QStringList{"--", "--", "--", "--", "18.4%", "--"}));
  EXPECT_EQ(column(popup.table("open_raise"), 2), (QStringList{"40", "--", "--", "--", "--", "12"}));
  pfr.by_position.insert_or_assign("CO", entry(19, 91));  // a second breakdown replaces the first
  popup.add_stat_data("pfr", pfr);
  EXPECT_EQ(column(popup.table("pfr"), 2), (QStringList{"--", "--", "--", "--", "91", "--"}));

  popup.player_count_combo("open_raise")->setCurrentText("3");  // only its own section
  // The 10 is the sample stored under {"UTG", 3}.
  EXPECT_EQ(column(popup.table("open_raise"), 2), (QStringList{"10", "--", "--", "--", "--", "--"}));
  EXPECT_EQ(column(popup.table("pfr"), 2), (QStringList{"--", "--", "--", "--", "91", "--"}));

  // Reaches all sections, including open_raise, which was set to "3" by hand just before.
  popup.set_default_player_count(4);
  for (const QString id : {"pfr", "open_raise", "three_bet"})
    EXPECT_EQ(popup.player_count_combo(id)->currentText(), "4");
  for (std::optional<int> ignored : {std::optional<int>(1), std::optional<int>(7), std::optional<int>()}) {
    popup.set_default_player_count(ignored);
    EXPECT_EQ(popup.player_count_combo("pfr")->currentText(), "4");
  }
  // Both parts must match: the same player and one of the popup's statistics.
  EXPECT_TRUE(popup.accepts("Anna", "pfr"));
  EXPECT_FALSE(popup.accepts("Anna", "vpip"));
  EXPECT_FALSE(popup.accepts("Bob", "pfr"));
}

TEST(MultiStatPopupWidget, HeightBySectionCount) {
  // The heights fit 100 plus 260 per section, capped at 750: one gives 360, two give 620, and
  // three would give 880 but stop at the cap. With no sections, 100 remains.
  EXPECT_EQ(MultiStatPopup::height_for(1), 360);
  EXPECT_EQ(MultiStatPopup::height_for(2), 620);
  EXPECT_EQ(MultiStatPopup::height_for(3), 750);
  MultiStatPopup none("Anna", "X", {});
  EXPECT_EQ(none.height(), 100);
  none.add_stat_data("vpip", sample_breakdown());  // stored, drawn nowhere
  EXPECT_EQ(none.accumulated_data().size(), 1u);
  MultiStatPopup five("Anna", "X", {"a", "b", "c", "d", "e"});
  five.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&five));
  EXPECT_EQ(five.height(), 750);
  // Five sections need more than the capped height, so the surplus must be reachable by scrolling,
  // and the tables keep their fixed height instead of being squeezed.
  EXPECT_GT(five.scroll_area()->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(five.table("a")->height(), MultiStatPopup::TABLE_HEIGHT);
}

// Fixture for tests that need stored hands. Its helper writes one hand per category, so the list
// passed in sets both the number of continuation bets and their sizes.
class StatPopupDbTest : public testing::DatabaseTest {
 protected:
  // Anna c-bets the flop in hands 1-4 with the given stored categories.
  void store_cbets(const std::vector<std::string>& categories) {
    auto conn = get_postgres_connection();
    int n = 0;
    for (const auto& category : categories) {
      // Ids count up from "1" in list order, so the second category belongs to hand "2"; the board
      // test relies on this.
      const std::string id = std::to_string(++n);
      FixtureHand h{.id = id, .flop = "Ah Kd 7c"};
      h.players = {{"Anna", 1, "BTN"}, {"Bob", 2, "CO"}};
      // Only this first action should be counted. Bob's call and Anna's turn bet are there to show
      // that other players and other streets stay out of the distribution.
      h.actions = {{"flop", "Anna", "bets", 2, false, category},
                   {"flop", "Bob", "calls", 2},
                   {"turn", "Anna", "bets", 4, false, "Full Pot"}};  // another street
      testing::insert_hand(*conn, h);
      testing::insert_flags(*conn, {id, "Anna", "BTN", 2, "90-120 BB", {"is_cbet_flop", "is_last_pfr", "reaches_flop"}});
      testing::insert_flags(*conn, {id, "Bob", "CO", 2, "90-120 BB", {}});
    }
    // Without the commit, code reading through another connection would not see these rows.
    conn->commit();
  }
};

TEST_F(StatPopupDbTest, SizingDistributionByBucket) {
  store_cbets({"Half Pot", "Half Pot", "Half Pot", "Small", "min_bet", "Weird"});
  const auto rows = load_sizing_distribution("Anna", "cbet_flop");
  // Stops the test here if rows are missing, since the checks below index into the vector.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[1].bucket, "Small");
  EXPECT_EQ(rows[1].count, 1);
  // 1 / 6 is 16.666..., so this near-exact comparison passes only if the loader itself rounds to
  // one decimal.
  EXPECT_DOUBLE_EQ(rows[1].percent, 16.7);  // 1 of 6: the unknown category counts in the total
  EXPECT_EQ(rows[2].count, 3);
  EXPECT_DOUBLE_EQ(rows[2].percent, 50.0);
  EXPECT_EQ(rows[7].bucket, "2x Pot");  // "min_bet" is counted there
  EXPECT_EQ(rows[7].count, 1);

  StatPopup popup("Anna", "cbet_flop");
  StatBreakdown b;
  b.by_position.insert_or_assign("BTN", entry(100, 6));
  popup.populate_data(b);
  QTableWidget* t = popup.sizing_table();
  ASSERT_EQ(t->rowCount(), 10);
  EXPECT_EQ(t->item(0, 0)->text(), "Tiny       (<10%)");
  // The counts add up to 5, not 6, because "Weird" has no row although it is part of the total.
  EXPECT_EQ(column(t, 1), (QStringList{"0", "1", "3", "0", "0", "0", "0", "1", "0", "0"}));
  EXPECT_EQ(t->item(2, 2)->text(), "50.0%");
  EXPECT_EQ(t->item(0, 2)->text(), "0.0%");

  // No flop of the chosen texture: ten rows of zeros.
  popup.board_combo()->setCurrentText("Monotone");
  EXPECT_EQ(column(t, 1), QStringList(10, "0"));
  EXPECT_EQ(column(t, 2), QStringList(10, "0.0%"));
  // The popup is never shown, so isVisible() would be false in any case; isVisibleTo() tells
  // whether the label would appear along with its popup.
  EXPECT_FALSE(popup.empty_state_label()->isVisibleTo(&popup));
}

TEST_F(StatPopupDbTest, SizingOnlyCountsTheWhitelistedBoard) {
  store_cbets({"Half Pot", "Small"});
  {
    auto conn = get_postgres_connection();
    // Only hand "2", the "Small" bet, gets a board row, so the filter leaves one hand. The total
    // shrinks with it, hence 100% rather than 50%.
    conn->exec("INSERT INTO board_type_extended (hand_id, flop_is_rainbow) VALUES ('2', TRUE)");
    conn->commit();
  }
  const auto rows = load_sizing_distribution("Anna", "cbet_flop", "flop_is_rainbow");
  EXPECT_EQ(rows[1].count, 1);
  EXPECT_DOUBLE_EQ(rows[1].percent, 100.0);
  // The board argument must be one of the known column names; other text raises ValueError instead
  // of reaching the query.
  EXPECT_THROW(load_sizing_distribution("Anna", "cbet_flop", "1=1; DROP TABLE hands"), ValueError);
}

TEST_F(StatPopupDbTest, FailingSizingQueryShowsTheEmptyState) {
  store_cbets({"Half Pot"});
  StatPopup popup("Anna", "cbet_flop");
  StatBreakdown b;
  b.by_position.insert_or_assign("BTN", entry(100, 1));
  popup.populate_data(b);
  // Proves that a first load worked, so the ten rows checked after the failure are known to be
  // left over from it.
  ASSERT_EQ(popup.sizing_table()->rowCount(), 10);
  {
    auto conn = get_postgres_connection();
    // Takes away the table the sizing query reads, which makes the next load fail with a real
    // database error.
    conn->exec("ALTER TABLE actions RENAME TO actions_gone");
    conn->commit();
  }
  popup.board_combo()->setCurrentText("Paired");  // the query fails: caught here
  EXPECT_TRUE(popup.empty_state_label()->isVisibleTo(&popup));
  EXPECT_EQ(popup.sizing_table()->rowCount(), 10);  // the earlier rows stay
  b.by_position.insert_or_assign("BTN", entry(50, 2));
  popup.populate_data(b);  // the position table still updates
  EXPECT_EQ(popup.position_table()->item(5, 1)->text(), "50.0%");
  // Populating tries the sizing query again, and it still fails, so the label remains.
  EXPECT_TRUE(popup.empty_state_label()->isVisibleTo(&popup));
}

TEST_F(StatPopupDbTest, SampleClickOpensTheHandsAndASecondReplacesThem) {
  store_cbets({"Half Pot", "Small"});
  StatPopup popup("Anna", "cbet_flop");
  StatBreakdown b;
  b.by_position.insert_or_assign("BTN", entry(100, 2));
  b.by_position.insert_or_assign("CO", entry(0, 0));
  popup.populate_data(b);
  QTableWidget* t = popup.position_table();
  // Emitting the signal directly stands in for a mouse click, so the popup need not be shown. Row
  // 4 is CO, row 5 is BTN, and column 2 holds the sample.
  emit t->cellClicked(4, 2);  // "0": nothing
  emit t->cellClicked(5, 1);  // not the sample column
  EXPECT_EQ(popup.sample_hands_window(), nullptr);
  emit t->cellClicked(5, 2);
  // A QPointer turns null when its dialog is destroyed, which lets the test observe the deletion
  // without touching a dangling pointer.
  QPointer<HandHistoryListDialog> first = popup.sample_hands_window();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->windowTitle(), "Sample Hands - Cbet Flop (BTN) - Anna");
  EXPECT_EQ(first->table()->rowCount(), 2);
  EXPECT_TRUE(first->isVisible());
  emit t->cellClicked(5, 2);
  // Deferred deletions wait for an event loop, and none runs here, so they are delivered by hand
  // before the pointer is checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());  // the earlier window closed
  ASSERT_NE(popup.sample_hands_window(), nullptr);
  popup.sample_hands_window()->close();
}

}  // namespace
}  // namespace velmarn
