// The replay table's HUD panels: who gets one, where it goes (stored
// positions, the live HUD's, the default place), pins per table size, the
// save button, the player-count filter, and popups fed only by their own
// loader.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include "GUI/_poker_table.h"
#include "GUI/_replay_loaders.h"
#include "HUD/multi_stat_popup.h"
#include "HUD/notes_editor.h"
#include "HUD/player_panel.h"
#include "HUD/stat_popup.h"
#include "database/connection_pool.h"
#include "database/preferences_storage.h"
#include "replay_fixtures.h"

namespace velmarn::testing {
namespace {

ReplayPlayerRow seat(const char* name, int number, const char* position = "") {
  ReplayPlayerRow r;
  r.name = QString::fromUtf8(name);
  r.seat = number;
  r.position = QString::fromUtf8(position);
  r.stack = 50;
  return r;
}

PanelStats delivery(int table_size, std::optional<double> vpip = 30.0) {
  PanelStats stats;
  stats.insert_or_assign("vpip", vpip);
  stats.insert_or_assign("total_hands", 120.0);
  stats.insert_or_assign("_player_count_filter", static_cast<double>(table_size));
  stats.insert_or_assign("_table_size", static_cast<double>(table_size));
  return stats;
}

class ReplayHudTest : public ReplayDbTest {
 protected:
  void SetUp() override {
    ReplayDbTest::SetUp();
    clear_replayer_stats_cache();
    table = std::make_unique<PokerTableWidget>();
    table->resize(1000, 700);
  }
  void TearDown() override {
    table.reset();
    ReplayDbTest::TearDown();
  }
  // Three-handed: Hero at seat 1, V1 at 4, V2 at 5.
  void three_handed(const char* third = "V2") {
    table->setup_table({seat("Hero", 1, "BTN"), seat("V1", 4, "CO"), seat(third, 5, "UTG")}, {});
    table->set_hero(QStringLiteral("Hero"), {});
  }
  QPoint at(const char* player) { return table->hud_panel(player)->pos(); }
  int positions(int size) {
    auto conn = get_postgres_connection();
    return conn
        ->exec("SELECT COUNT(*) FROM hud_positions WHERE namespace = 'replayer' AND "
               "table_size = $1",
               size)
        .scalar<int>();
  }

  std::unique_ptr<PokerTableWidget> table;
};

TEST_F(ReplayHudTest, OpponentsGetPanelsTheHeroOnRequest) {
  three_handed();
  table->update_player_stats("V1", delivery(3));
  ASSERT_NE(table->hud_panel("V1"), nullptr);
  ASSERT_NE(table->hud_panel("V2"), nullptr);  // values not arrived yet: an empty panel
  EXPECT_EQ(table->hud_panel("Hero"), nullptr);
  EXPECT_EQ(table->hud_panel("V1")->filter_combo()->currentText(), "3w");
  EXPECT_EQ(table->hud_panel("V1")->stats().value("vpip"), 30.0);
  EXPECT_FALSE(table->hud_panel("V2")->stats().contains("vpip"));
  // Default place: 85 px left of and 175 px above the seat centre (150, 210), clamped.
  EXPECT_EQ(at("V1"), QPoint(65, 35));

  table->_set_hud_panels_locked(true);
  EXPECT_TRUE(table->hud_panel("V2")->locked());
  table->set_show_hero_hud(true);
  table->_apply_hero_hud_visibility();
  ASSERT_NE(table->hud_panel("Hero"), nullptr);
  EXPECT_TRUE(table->hud_panel("Hero")->isVisibleTo(table.get()));
  EXPECT_TRUE(table->hud_panel("Hero")->locked());
  EXPECT_EQ(at("V1"), QPoint(65, 35));  // no other panel moves
  table->set_show_hero_hud(false);
  table->_apply_hero_hud_visibility();
  EXPECT_FALSE(table->hud_panel("Hero")->isVisibleTo(table.get()));

  // A hand that cannot be shown leaves no panel of the previous one.
  table->setup_table({}, {});
  EXPECT_TRUE(table->hud_panel_players().empty());
}

// Six-handed on the table of a 1200 x 800 window and of a 1920 x 1080 one,
// every player with a bet before him: no panel covers another, a seat's
// box, a bet, the dealer button or the board, and each lies on the table.
TEST_F(ReplayHudTest, PanelsCoverNothingOfTheTable) {
  const char* const names[] = {"V2", "V3", "V4", "V5", "V6"};
  for (const QSize size : {QSize(1077, 690), QSize(1800, 960)}) {
    table = std::make_unique<PokerTableWidget>();
    table->resize(size);
    table->setup_table({seat("Hero", 1, "BTN"), seat("V2", 2), seat("V3", 3), seat("V4", 4),
                        seat("V5", 5), seat("V6", 6)},
                       {"Ah", "Kd", "7c"});
    table->set_hero(QStringLiteral("Hero"), {});
    for (const char* name : names) {
      table->update_player_action(QString::fromUtf8(name), "bet", 2.0, true, 1.0, false);
    }
    for (const char* name : names) table->update_player_stats(name, delivery(6));
    table->set_hud_street("flop");  // larger panels than preflop
    std::vector<std::pair<QString, QRect>> drawn = {{"board", table->board_rect()}};
    for (const auto& p : table->players()) {
      drawn.emplace_back(p.name + " box", table->seat_box_rect(p.name));
      drawn.emplace_back(p.name + " bet", table->bet_chip_rect(p.name));
    }
    drawn.emplace_back("button", table->dealer_button_rect("Hero"));
    std::vector<QRect> panels;
    for (const char* name : names) {
      const QRect panel = table->hud_panel(name)->geometry();
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(size.width()));
      EXPECT_TRUE(table->rect().contains(panel));
      for (const auto& [what, r] : drawn) EXPECT_FALSE(panel.intersects(r)) << what.toStdString();
      for (const QRect& other : panels) EXPECT_FALSE(panel.intersects(other));
      panels.push_back(panel);
      // By its own player: no farther from his box than the usual place
      // (175 px above the seat centre, 38 px above the box for this panel).
      EXPECT_TRUE(panel.adjusted(-45, -45, 45, 45).intersects(table->seat_box_rect(name)));
    }
  }
}

TEST_F(ReplayHudTest, DraggedPlacesComeBackForTheSeatAndSize) {
  three_handed();
  table->update_player_stats("V1", delivery(3));
  table->_on_panel_moved("V1", 300, 140);
  EXPECT_EQ(positions(3), 1);
  EXPECT_TRUE(table->hud_panel("V1")->toolTip().isEmpty());
  table->hud_panel("V1")->move(0, 0);
  table->update_player_stats("V2", delivery(3));  // every delivery places the panels again
  EXPECT_EQ(at("V1"), QPoint(300, 140));

  // Four-handed without a replayer row for seat 4: the live HUD's row for seat 4.
  {
    auto conn = get_postgres_connection();
    conn->exec(
        "INSERT INTO hud_positions (namespace, table_size, seat, table_name, rel_x, rel_y) "
        "VALUES ('live', 0, 4, '', 0.01, 0.02)");
    conn->commit();
  }
  table->setup_table({seat("Hero", 1), seat("V1", 4), seat("V2", 5), seat("V3", 6)}, {});
  table->update_player_stats("V1", delivery(4));
  EXPECT_EQ(at("V1"), QPoint(10, 14));
  // A live place over the table's drawings (fractions of another window) is
  // left for a free one.
  {
    auto conn = get_postgres_connection();
    conn->exec("UPDATE hud_positions SET rel_x = 0.5, rel_y = 0.25 WHERE namespace = 'live'");
    conn->commit();
  }
  table->update_player_stats("V1", delivery(4));
  EXPECT_NE(at("V1"), QPoint(500, 175));
  for (const QString& who : {QString("Hero"), QString("V1"), QString("V2"), QString("V3")}) {
    EXPECT_FALSE(table->hud_panel("V1")->geometry().intersects(table->seat_box_rect(who)));
  }
  // A drag in a 7-handed table is not stored.
  table->setup_table({seat("A", 1), seat("B", 2), seat("C", 3), seat("D", 4), seat("E", 5),
                      seat("F", 6), seat("V1", 7)},
                     {});
  table->_on_panel_moved("V1", 10, 10);
  EXPECT_EQ(positions(7), 0);

  // A save that fails is said on the panel.
  table->setup_table({seat("Hero", 1), seat("V1", 4), seat("V2", 5)}, {});
  {
    auto conn = get_postgres_connection();
    conn->exec("DROP TABLE hud_positions");
    conn->commit();
  }
  table->_on_panel_moved("V1", 20, 20);
  EXPECT_TRUE(table->hud_panel("V1")->toolTip().contains("non salvata"));
}

TEST_F(ReplayHudTest, SaveButtonStoresTheVisiblePanels) {
  table->setup_table({seat("Hero", 1), seat("V1", 2)}, {});
  table->set_hero(QStringLiteral("Hero"), {});
  table->set_show_hero_hud(true);
  table->update_player_stats("V1", delivery(2));
  table->_save_hud_positions();
  EXPECT_EQ(positions(2), 2);
  EXPECT_EQ(table->last_tooltip(), "Posizioni salvate (2 pannello/i, HU)");
  table->hud_panel("V1")->hide();
  table->hud_panel("Hero")->hide();
  table->_save_hud_positions();
  EXPECT_EQ(table->last_tooltip(), "Nessun pannello visibile (HU)");
  table->setup_table({}, {});
  table->_save_hud_positions();
  EXPECT_EQ(table->last_tooltip(), "Nessun tavolo attivo (0 giocatori)");
}

TEST_F(ReplayHudTest, PinnedPanelsStayAcrossHandsOfTheirSize) {
  three_handed();
  table->update_player_stats("V1", delivery(3));
  table->hud_panel("V2")->move(400, 300);
  table->hud_panel("V2")->set_pinned(true);
  table->_on_pin_toggled("V2", true);
  EXPECT_EQ(get_preference("hand_replay.pinned_by_size"), (nlohmann::ordered_json{{"3", {"V2"}}}));

  // The next three-handed hand without V2: his panel stays where it was pinned.
  three_handed("V9");
  table->update_player_stats("V1", delivery(3));
  ASSERT_NE(table->hud_panel("V2"), nullptr);
  EXPECT_TRUE(table->hud_panel("V2")->isVisibleTo(table.get()));
  EXPECT_EQ(at("V2"), QPoint(400, 300));
  table->_open_hud_popup("V2", "VPIP", QPoint(0, 0));  // not seated: nothing opens
  EXPECT_EQ(table->active_hud_popup(), nullptr);

  // Another table's pins are read afresh from the preference.
  PokerTableWidget other;
  EXPECT_EQ(other.pinned_by_size().at(3), std::set<QString>{"V2"});

  // "Overall": nothing is pinned, and absent pinned players lose their panel.
  table->_on_panel_filter_changed("V1", 0);
  EXPECT_TRUE(table->player_count_filter_is_manual());
  EXPECT_FALSE(table->active_player_count_filter());
  table->update_player_stats("V1", delivery(3));
  EXPECT_EQ(table->hud_panel("V2"), nullptr);
  EXPECT_EQ(table->hud_panel("V1")->filter_combo()->currentText(), "Overall");

  // Pins at a table of seven are not recorded.
  table->setup_table({seat("A", 1), seat("B", 2), seat("C", 3), seat("D", 4), seat("E", 5),
                      seat("F", 6), seat("G", 7)},
                     {});
  table->_on_pin_toggled("A", true);
  EXPECT_FALSE(table->pinned_by_size().count(7));
}

TEST_F(ReplayHudTest, PanelFilterIsReported) {
  three_handed();
  table->update_player_stats("V1", delivery(3));
  std::vector<std::pair<QString, int>> reported;
  QObject::connect(table.get(), &PokerTableWidget::table_size_filter_changed,
                   [&](const QString& p, int n) { reported.emplace_back(p, n); });
  table->hud_panel("V1")->filter_combo()->setCurrentText("HU");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], std::make_pair(QString("V1"), 2));
  EXPECT_EQ(table->active_player_count_filter(), 2);
  // Labels set by deliveries report nothing.
  table->update_player_stats("V2", delivery(3));
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_EQ(table->hud_panel("V2")->filter_combo()->currentText(), "HU");
}

StatBreakdown breakdown_of(const char* stat, double value) {
  StatBreakdown b;
  b.stat_id = stat;
  b.by_position.insert_or_assign("ALL", BreakdownEntry{value, 10});
  return b;
}

TEST_F(ReplayHudTest, APopupShowsOnlyItsOwnLoadersData) {
  three_handed();
  table->update_player_stats("V1", delivery(3));
  replayer_breakdown_cache_put({"V1", "vpip", 3}, breakdown_of("vpip", 41.0));
  replayer_breakdown_cache_put({"V2", "limp", 3}, breakdown_of("limp", 17.0));

  table->_open_hud_popup("V1", "VPIP", QPoint(100, 100));
  QPointer<QWidget> first = table->active_hud_popup();
  ASSERT_TRUE(first);
  EXPECT_EQ(table->popup_token(), 1);
  // Before the first one fills, the popup of another player.
  table->_open_hud_popup("V2", "Limp", QPoint(100, 100));
  auto* second = qobject_cast<StatPopup*>(table->active_hud_popup());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(table->popup_token(), 2);
  ASSERT_TRUE(run_until([&] { return second->data().has_value() && first.isNull(); }));
  run_until([] { return false; }, 100);
  EXPECT_EQ(second->data()->stat_id, "limp");
  EXPECT_EQ(second->data()->by_position.value("ALL").value, 17.0);
  EXPECT_EQ(second->player_count_combo()->currentText(), "3");

  // No breakdown at all: the empty state.
  table->_open_hud_popup("V1", "cbet_flop", QPoint(100, 100));
  auto* empty = qobject_cast<StatPopup*>(table->active_hud_popup());
  ASSERT_NE(empty, nullptr);
  ASSERT_TRUE(run_until([&] { return empty->empty_state_label()->isVisibleTo(empty); }));
  EXPECT_FALSE(empty->data().has_value());
  table->_close_active_hud_popup();
  EXPECT_EQ(table->active_hud_popup(), nullptr);
}

TEST_F(ReplayHudTest, GroupsOpenTheMultiPopupAndTheNotesSymbolTheEditor) {
  three_handed();
  table->update_player_stats("V1", delivery(3));
  replayer_breakdown_cache_put({"V1", "pfr", 3}, breakdown_of("pfr", 20.0));
  replayer_breakdown_cache_put({"V1", "three_bet", 3}, breakdown_of("three_bet", 7.0));
  table->_open_hud_popup("V1", "PFR", QPoint(50, 50));
  auto* multi = qobject_cast<MultiStatPopup*>(table->active_hud_popup());
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->sub_stat_ids(), QStringList({"pfr", "open_raise", "open_jam", "three_bet"}));
  // The two statistics with a breakdown fill their tables, the others stay empty.
  ASSERT_TRUE(run_until([&] { return multi->accumulated_data().size() == 2; }));
  EXPECT_EQ(multi->accumulated_data().at("three_bet").by_position.value("ALL").value, 7.0);

  table->_open_hud_popup("V1", "NOTES", QPoint(50, 50));
  EXPECT_EQ(table->active_hud_popup(), nullptr);  // the popup closed
  auto* editor = qobject_cast<PlayerNotesEditor*>(table->notes_editor());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->player_name(), "V1");
  EXPECT_TRUE(editor->isVisible());
  editor->close();
}

}  // namespace
}  // namespace velmarn::testing
