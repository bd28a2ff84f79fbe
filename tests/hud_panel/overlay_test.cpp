#include <algorithm>

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <stdexcept>

#include "HUD/_overlay_table_tracker.h"
#include "HUD/hud_control_bar.h"
#include "HUD/hud_overlay.h"
#include "HUD/player_panel.h"
#include "HUD/window_services.h"
#include "database/connection_pool.h"
#include "hud_test_support.h"
#include "support/test_database.h"
#include "support/x11_test_support.h"

namespace velmarn {
namespace {

using testing::FakeWindowServices;
using testing::send_mouse;

TEST(TableNames, TitleToTableName) {
  const std::pair<const char*, const char*> cases[] = {
      {"[ID 1] [ID 2] Tavolo Uno - 6+ Hold'em No Limit", "Tavolo Uno"},
      {"  Tavolo Uno   - a - b", "Tavolo Uno"},
      {"Tavolo [x] Due", "Tavolo  Due"},
      {"Senza trattino Hold'em", "Senza trattino Hold'em"},
      {"Tavolo-Tre - Short Deck", "Tavolo-Tre"},
      {"[only] [brackets]", ""},
      {" - Hold'em", "- Hold'em"},  // trimmed before the cut
      {"", ""}};
  for (const auto& [title, name] : cases) EXPECT_EQ(_extract_table_name(title), name) << title;
}

constexpr const char* UNO = "Tavolo Uno";
constexpr const char* DUE = "Tavolo Due";

class OverlayTest : public velmarn::testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    services = std::make_shared<FakeWindowServices>();
    set_window_services(services);
  }
  void TearDown() override {
    set_window_services(nullptr);
    DatabaseTest::TearDown();
  }
  void add(WindowHandle id, const std::string& title, WindowRect rect) {
    services->put_window({TopLevelWindow{id, title, "GLFW30", rect}, {rect.w, rect.h}, {}, {}});
  }
  void two_tables() {
    add(11, "[ID 1] Tavolo Uno - 6+ Hold'em No Limit", {100, 100, 1000, 700});
    add(12, "Tavolo Due - Short Deck", {1200, 100, 800, 600});
  }
  QPoint local(HUDOverlay& overlay, QPoint screen) {
    return screen - overlay.geometry().topLeft();
  }

  std::shared_ptr<FakeWindowServices> services;
};

TEST_F(OverlayTest, PanelsFollowTheirTableWindows) {
  two_tables();
  HUDOverlay overlay;
  QSignalSpy appeared(&overlay, &HUDOverlay::table_appeared);
  QSignalSpy disappeared(&overlay, &HUDOverlay::table_disappeared);
  ASSERT_EQ(overlay._table_index().keys(), (std::vector<QString>{UNO, DUE}));
  ASSERT_EQ(overlay._control_bars().size(), 2u);
  // The overlay's own window is no table (it has no title).
  EXPECT_EQ(overlay._detected_tables().size(), 2u);
  EXPECT_TRUE(overlay._control_bars().at(UNO)->isVisible());

  // Seat 2 with one player at the table: the 6-seat template over its window.
  overlay.add_or_update_player(2, "Villain", UNO, {{"vpip", 30.0}});
  PlayerPanel* at_uno = overlay.panel(UNO, "Villain");
  ASSERT_TRUE(at_uno);
  EXPECT_EQ(at_uno->pos(), local(overlay, {100 + 180, 100 + 490}));
  EXPECT_EQ(at_uno->stat_label("vpip")->text(), "VPIP: 30");
  // The same regular at the second table gets a panel of his own there.
  overlay.add_or_update_player(5, "Villain", DUE, {{"vpip", 31.0}});
  PlayerPanel* at_due = overlay.panel(DUE, "Villain");
  ASSERT_TRUE(at_due && at_due != at_uno);
  // Seat 5's point is near the table's right edge: the panel is pulled back
  // over the table.
  EXPECT_EQ(at_due->pos(), local(overlay, {std::min(1200 + 576, 2000 - at_due->width()), 100 + 48}));
  EXPECT_EQ(at_uno->stat_label("vpip")->text(), "VPIP: 30");
  EXPECT_EQ(overlay.player_panels().size(), 2u);
  // A hand of an undetected table creates and updates nothing.
  overlay.add_or_update_player(1, "Villain", "Tavolo Tre", {{"vpip", 50.0}});
  EXPECT_EQ(overlay.player_panels().size(), 2u);
  EXPECT_EQ(at_uno->stat_label("vpip")->text(), "VPIP: 30");
  // A hand without table line updates the player's panels.
  overlay.add_or_update_player(5, "Villain", "", {{"vpip", 33.0}});
  EXPECT_EQ(at_due->stat_label("vpip")->text(), "VPIP: 33");
  EXPECT_EQ(at_uno->stat_label("vpip")->text(), "VPIP: 33");
  EXPECT_EQ(overlay.player_panels().size(), 2u);

  overlay.add_or_update_player(2, "Villain", UNO, {{"vpip", 30.0}});
  // A window that moves by one pixel takes its panels along.
  add(11, "[ID 1] Tavolo Uno - 6+ Hold'em No Limit", {101, 100, 1000, 700});
  overlay.table_tracker()._detect_table();
  EXPECT_EQ(at_uno->pos(), local(overlay, {101 + 180, 100 + 490}));
  EXPECT_EQ(appeared.count(), 0);

  // Streets are per table.
  overlay.on_street_changed(UNO, Street::FLOP);
  EXPECT_EQ(overlay.table_street(UNO), Street::FLOP);
  EXPECT_EQ(overlay.table_street(DUE), Street::PREFLOP);
  overlay.on_hand_reset(UNO);
  EXPECT_EQ(overlay.table_street(UNO), Street::PREFLOP);

  // The second table closes: only its panel and bar go.
  services->remove_window(12);
  overlay.table_tracker()._detect_table();
  ASSERT_EQ(disappeared.count(), 1);
  EXPECT_EQ(disappeared[0][0].toString(), DUE);
  EXPECT_FALSE(overlay.panel(DUE, "Villain"));
  EXPECT_EQ(overlay.panel(UNO, "Villain"), at_uno);
  EXPECT_FALSE(overlay._control_bars().contains(DUE));

  // It opens again: announced with its handle, a new bar.
  add(12, "Tavolo Due - Short Deck", {1200, 100, 800, 600});
  overlay.table_tracker()._detect_table();
  ASSERT_EQ(appeared.count(), 1);
  EXPECT_EQ(appeared[0], (QList<QVariant>{DUE, qulonglong(12)}));
  EXPECT_TRUE(overlay._control_bars().contains(DUE));

  // Departures are per table.
  overlay.add_or_update_player(3, "Villain", DUE, {});
  overlay.add_or_update_player(4, "Hero2", UNO, {});
  overlay.remove_player("Villain", UNO);
  EXPECT_FALSE(overlay.panel(UNO, "Villain"));
  EXPECT_TRUE(overlay.panel(DUE, "Villain"));
  EXPECT_TRUE(overlay.panel(UNO, "Hero2"));
  EXPECT_FALSE(overlay._seat_map().contains(PanelKey{UNO, "Villain"}));
}

TEST_F(OverlayTest, NoTableWindowsMeansFallBackPointsAndIdleTimers) {
  HUDOverlay overlay;
  EXPECT_TRUE(overlay._table_index().empty());
  EXPECT_FALSE(overlay._mask_timer().isActive());
  EXPECT_FALSE(overlay._raise_timer().isActive());
  EXPECT_TRUE(overlay._detection_timer().isActive());
  overlay.add_or_update_player(7, "Villain", "Anywhere", {});
  PlayerPanel* panel = overlay.panel("Anywhere", "Villain");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->pos(), local(overlay, {960, 720}));

  // A table window appears: timers run again, the panel is placed over it.
  add(11, "Anywhere - Hold'em", {0, 0, 1000, 1000});
  overlay.table_tracker()._detect_table();
  EXPECT_TRUE(overlay._mask_timer().isActive());
  EXPECT_TRUE(overlay._raise_timer().isActive());
  EXPECT_EQ(panel->pos(), local(overlay, {500, 500}));  // seat 7: the 6-seat template's centre

  // A window whose title yields no name is a table window for the timers but
  // gets neither index entry nor bar; when the last window goes, bars hide.
  services->remove_window(11);
  add(21, "[only brackets] [holdem]", {0, 0, 1000, 1000});
  overlay.table_tracker()._detect_table();
  EXPECT_TRUE(overlay._table_index().empty());
  EXPECT_TRUE(overlay._control_bars().empty());
  EXPECT_TRUE(overlay._mask_timer().isActive());
  EXPECT_FALSE(overlay.panel("Anywhere", "Villain"));

  // Two windows of one name: the later one in the listing is the table.
  add(31, "Doppio - Hold'em", {0, 0, 500, 400});
  add(32, "[2] Doppio - Omaha", {600, 0, 500, 400});
  overlay.table_tracker()._detect_table();
  ASSERT_EQ(overlay._table_index().size(), 1u);
  EXPECT_EQ(overlay._table_index().at("Doppio").hwnd, 32u);
}

TEST_F(OverlayTest, TablesThatCloseDuringFailedPollsAreReportedClosedAfterwards) {
  two_tables();
  HUDOverlay overlay;
  overlay.add_or_update_player(2, "Villain", UNO, {});
  overlay.add_or_update_player(3, "Other", DUE, {});
  QSignalSpy appeared(&overlay, &HUDOverlay::table_appeared);
  QSignalSpy disappeared(&overlay, &HUDOverlay::table_disappeared);

  int calls = 0;
  overlay.table_tracker().set_detector([&] {
    if (++calls <= 2) throw std::runtime_error("listing broke");
    return detect_poker_tables();
  });
  overlay.table_tracker()._detect_table();
  overlay.table_tracker()._detect_table();
  EXPECT_TRUE(overlay._table_index().empty());
  EXPECT_EQ(disappeared.count(), 0);
  EXPECT_TRUE(overlay.panel(DUE, "Other"));  // nothing removed while blind

  services->remove_window(12);
  overlay.table_tracker()._detect_table();
  ASSERT_EQ(disappeared.count(), 1);
  EXPECT_EQ(disappeared[0][0].toString(), DUE);
  EXPECT_FALSE(overlay.panel(DUE, "Other"));
  EXPECT_FALSE(overlay._control_bars().contains(DUE));
  EXPECT_TRUE(overlay.panel(UNO, "Villain"));
  ASSERT_EQ(appeared.count(), 1);  // the table still open is announced again
  EXPECT_EQ(appeared[0][0].toString(), UNO);
}

TEST_F(OverlayTest, ControlBarsLockSaveAndSetOpacity) {
  two_tables();
  HUDOverlay overlay;
  overlay.add_or_update_player(2, "A", UNO, {});
  overlay.add_or_update_player(3, "B", DUE, {});
  HUDControlBar* bar = overlay._control_bars().at(DUE);
  EXPECT_EQ(bar->lock_action()->text(), QString::fromUtf8("🔒  Blocca pannelli"));
  bar->lock_action()->trigger();
  EXPECT_EQ(bar->lock_action()->text(), QString::fromUtf8("🔓  Sblocca pannelli"));
  EXPECT_TRUE(overlay.panel(UNO, "A")->locked());
  EXPECT_TRUE(overlay.panel(DUE, "B")->locked());
  overlay.add_or_update_player(4, "C", UNO, {});
  EXPECT_FALSE(overlay.panel(UNO, "C")->locked());  // the overlay keeps no lock state
  bar->lock_action()->trigger();
  EXPECT_EQ(bar->lock_action()->text(), QString::fromUtf8("🔒  Blocca pannelli"));
  EXPECT_FALSE(overlay.panel(DUE, "B")->locked());
  EXPECT_EQ(overlay.panel(DUE, "B")->border_color(), "#FFD700");

  bar->opacity_slider()->setValue(20);
  EXPECT_EQ(bar->opacity_label()->text(), QString::fromUtf8("Opacità: 20%"));
  EXPECT_DOUBLE_EQ(overlay.windowOpacity(), 0.2);

  // Centred on the window's top edge, 4 pixels down; never above the overlay.
  const int width = bar->sizeHint().width();
  overlay._reposition_control_bar_on(bar, TableInfo{12, "t", 100, 50, 1000, 700});
  EXPECT_EQ(bar->pos(), local(overlay, {100 + (1000 - width) / 2, 54}));
  overlay._reposition_control_bar_on(bar, TableInfo{12, "t", 100, -300, 1000, 700});
  EXPECT_EQ(bar->pos().y(), 0);

  emit bar->save_requested();
  auto conn = get_postgres_connection();
  EXPECT_EQ(conn->exec("SELECT count(*) FROM hud_positions WHERE namespace = 'live'")
                .scalar<long long>(),
            3);
}

TEST_F(OverlayTest, DraggedPanelIsSavedForItsTableAndSeat) {
  two_tables();
  {
    HUDOverlay overlay;
    overlay.add_or_update_player(3, "Villain", UNO, {});
    PlayerPanel* panel = overlay.panel(UNO, "Villain");
    const QPoint target = local(overlay, {100 + 250, 100 + 350});
    panel->move(target);
    emit panel->panel_moved("Villain", target.x(), target.y());
  }
  auto conn = get_postgres_connection();
  auto r = conn->exec("SELECT seat, table_name, rel_x, rel_y FROM hud_positions");
  ASSERT_EQ(r.rows(), 1);
  EXPECT_EQ(r[0].get<int>(0), 3);
  EXPECT_EQ(r[0].get<std::string>(1), UNO);
  EXPECT_DOUBLE_EQ(r[0].get<double>(2), 0.25);
  EXPECT_DOUBLE_EQ(r[0].get<double>(3), 0.5);

  // The next overlay puts the panel there at once.
  HUDOverlay again;
  again.add_or_update_player(3, "Villain", UNO, {});
  EXPECT_EQ(again.panel(UNO, "Villain")->pos(), local(again, {350, 450}));
}

// The popup layer as a test sees it: what was asked and what reached it.
class RecordingDispatch : public OverlayPopupDispatch {
 public:
  QStringList opened;
  QStringList routed;
  std::vector<PlayerPanel*> panels;
  QWidget* open_popup(PlayerPanel* panel, const QString& player,
                      const QString& name) override {
    opened << player + "/" + name;
    panels.push_back(panel);
    auto* popup = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setGeometry(10, 10, 50, 40);
    popup->show();
    return popup;
  }
  void route_breakdown(QWidget*, const QString& player, const QString& stat_id,
                       const StatBreakdown&) override {
    routed << player + "/" + stat_id;
  }
};

TEST_F(OverlayTest, OneClickOnePopupAndTheMask) {
  two_tables();
  HUDOverlay overlay;
  auto owned = std::make_unique<RecordingDispatch>();
  RecordingDispatch* dispatch = owned.get();
  overlay.set_popup_dispatch(std::move(owned));
  overlay.add_or_update_player(2, "Villain", UNO, {});
  overlay.add_or_update_player(2, "Villain", DUE, {});
  PlayerPanel* at_due = overlay.panel(DUE, "Villain");

  QLabel* vpip = at_due->stat_label("vpip");
  send_mouse(vpip, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton);
  send_mouse(vpip, QEvent::MouseButtonRelease, {2, 2}, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(dispatch->opened, (QStringList{"Villain/VPIP"}));
  EXPECT_EQ(dispatch->panels.front(), at_due);
  QPointer<QWidget> first = overlay.active_popup();
  ASSERT_TRUE(first);

  QLabel* wtsd = at_due->stat_label("wtsd_general");
  send_mouse(wtsd, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton);
  send_mouse(wtsd, QEvent::MouseButtonRelease, {2, 2}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(dispatch->opened, (QStringList{"Villain/VPIP", "Villain/wtsd_general"}));
  QCoreApplication::processEvents();
  EXPECT_FALSE(first);  // closed before the second opened
  ASSERT_TRUE(overlay.active_popup());

  overlay.update_active_popup("Villain", "wtsd_general", StatBreakdown{});
  EXPECT_EQ(dispatch->routed, (QStringList{"Villain/wtsd_general"}));

  // Input lands only on the HUD's own windows (the panels, the popup and the
  // bars, each a window of its own); the overlay window has no area at all.
  overlay._apply_mask();
  const std::vector<QRect>& rects = overlay._current_mask_rects();
  const auto recorded = [&](const QWidget* w) {
    const QRect frame(local(overlay, w->frameGeometry().topLeft()), w->frameGeometry().size());
    return std::find(rects.begin(), rects.end(), frame) != rects.end();
  };
  std::size_t expected = 0;
  for (const auto& [_, panel] : overlay.player_panels()) {
    EXPECT_TRUE(panel->isWindow());
    EXPECT_TRUE(recorded(panel));
    ++expected;
  }
  for (const auto& [_, bar] : overlay._control_bars()) {
    EXPECT_TRUE(bar->isWindow());
    EXPECT_TRUE(recorded(bar));
    ++expected;
  }
  EXPECT_TRUE(recorded(overlay.active_popup()));
  EXPECT_EQ(rects.size(), expected + 1);
  EXPECT_FALSE(overlay.mask().intersects(overlay.rect()));

  // A new hand at any table closes the popup.
  overlay.on_hand_reset(UNO);
  EXPECT_FALSE(overlay.active_popup());
  overlay.update_active_popup("Villain", "vpip", StatBreakdown{});
  EXPECT_EQ(dispatch->routed.size(), 1);

  // Without panels and bars the window has no area at all: no click lands on it.
  overlay.remove_player("Villain");
  for (const QString& name : {QString(UNO), QString(DUE)}) overlay._destroy_control_bar(name);
  overlay._apply_mask();
  EXPECT_TRUE(overlay._current_mask_rects().empty());
  EXPECT_FALSE(overlay.mask().isEmpty());
  EXPECT_FALSE(overlay.mask().intersects(overlay.rect()));
}


// Panels exist only over tables in play: with no table window the panels of
// any table show at the fall-back place, but once tables are found, those of
// tables that stay undetected go after a while; a panel is never wider than
// its table.
TEST_F(OverlayTest, PanelsOfTablesNotInPlayGoOnceTablesAreFound) {
  HUDOverlay overlay;
  overlay._set_unseen_table_grace(std::chrono::milliseconds(200));
  overlay.add_or_update_player(2, "Old", "Vecchio Tavolo", {});
  ASSERT_TRUE(overlay.panel("Vecchio Tavolo", "Old"));
  overlay.table_tracker()._detect_table();  // still no table: nothing goes
  EXPECT_TRUE(overlay.panel("Vecchio Tavolo", "Old"));

  add(11, "Tavolo Uno - 6+ Hold'em No Limit", {100, 100, 420, 700});
  overlay.table_tracker()._detect_table();
  overlay.add_or_update_player(2, QString("W").repeated(60), UNO, {{"vpip", 30.0}});
  EXPECT_TRUE(overlay.panel("Vecchio Tavolo", "Old"));  // within the grace
  PlayerPanel* wide = overlay.panel(UNO, QString("W").repeated(60));
  ASSERT_TRUE(wide);
  EXPECT_LE(wide->width(), 420);
  QTest::qWait(250);
  overlay.table_tracker()._detect_table();
  EXPECT_FALSE(overlay.panel("Vecchio Tavolo", "Old"));
  EXPECT_TRUE(overlay.panel(UNO, QString("W").repeated(60)));
}

// A listing that fails after tables were found is a failed poll: the tables,
// their panels and bars stay, and nothing is announced as closed.
TEST_F(OverlayTest, AFailedWindowListingKeepsTheTables) {
  two_tables();
  HUDOverlay overlay;
  QSignalSpy disappeared(&overlay, &HUDOverlay::table_disappeared);
  overlay.add_or_update_player(2, "Villain", UNO, {});
  services->set_available(false);
  overlay.table_tracker()._detect_table();
  EXPECT_EQ(disappeared.count(), 0);
  EXPECT_TRUE(overlay.panel(UNO, "Villain"));
  EXPECT_TRUE(overlay._control_bars().contains(UNO));
  services->set_available(true);
  overlay.table_tracker()._detect_table();
  EXPECT_EQ(disappeared.count(), 0);
  EXPECT_TRUE(overlay.panel(UNO, "Villain"));
  EXPECT_EQ(overlay._table_index().size(), 2u);
}
}  // namespace
}  // namespace velmarn
