// The live HUD end to end on the test process's own Xvfb: a fake table window
// named after table T, the HUD started on a folder, hands of T appended to a
// file there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "GUI/dialogs/visual_history.h"
#include "HUD/hand_history_popup.h"
#include "HUD/hud_manager.h"
#include "HUD/hud_overlay.h"
#include "HUD/player_panel.h"
#include "HUD/stat_popup.h"
#include "cache_data/rebuild_worker.h"
#include "cache_data/stats_resolver.h"
#include "database/connection_pool.h"
#include "database/hand_history_watcher.h"
#include "hud_popups/hand_fixture.h"
#include "shared/alias_resolver.h"
#include "support/test_database.h"
#include "support/x11_test_support.h"

namespace velmarn {
namespace {

using testing::screen_pixel;

namespace fs = std::filesystem;
using testing::FakeTableProcess;

constexpr const char* TABLE = "Tavolo Uno";

bool wait_until(const std::function<bool()>& pred, int timeout_ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

bool is_felt(const QColor& c) { return c.green() > 90 && c.red() < 60 && c.blue() < 80; }

std::string hand_text(const std::string& id, const std::vector<std::pair<int, std::string>>& seats) {
  std::string t = "PokerStars Hand #" + id +
                  ": 6+ Hold'em No Limit (Button Blind \xE2\x82\xAC" "1 - Ante \xE2\x82\xAC" "0.50 EUR)"
                  " - 2024/01/01 12:00:00 CET\nTable 'Tavolo Uno' 6-max Seat #1 is the button\n";
  for (const auto& [seat, name] : seats)
    t += "Seat " + std::to_string(seat) + ": " + name + " (\xE2\x82\xAC" "100 in chips)\n";
  t += "*** HOLE CARDS ***\nDealt to Hero [Ah Kd]\nHero: folds\n*** SUMMARY ***\n\n\n";
  return t;
}

class HudManagerX11Test : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    detail::expire_in_rebuild_set();
    invalidate_cache();
    m_dir = fs::temp_directory_path() /
            ("velmarn_hud_x11_" + std::to_string(::getpid()) + "_" + database_name());
    fs::create_directories(m_dir);
    auto conn = get_postgres_connection();
    const auto put = [&](const std::string& player, std::optional<std::string> pos,
                         std::optional<int> pc, std::int64_t num, std::int64_t den) {
      conn->exec(
          "INSERT INTO player_stats_cache (player_name, stat_name, position, player_count,"
          " stat_value, count_value, sample_size, is_valid) VALUES ($1, 'vpip', $2, $3, $4, $5,"
          " $6, TRUE)",
          player, pos, pc, 100.0 * static_cast<double>(num) / static_cast<double>(den), num, den);
    };
    put("Bob", std::nullopt, std::nullopt, 30, 100);
    put("Bob", std::nullopt, 3, 21, 50);  // the value a three-seat table shows
    put("Bob", "BTN", std::nullopt, 12, 40);
    put("Bob", "CO", std::nullopt, 6, 20);
    put("Eve", std::nullopt, 3, 9, 10);
    // One stored hand in Bob's VPIP sample, for the sample hands and the viewer.
    testing::FixtureHand h{.id = "777", .stake = 1, .flop = "Ah 9d 6c"};
    h.players = {{"Bob", 1, "BTN", 100, "Ks Kd"}, {"Hero", 2, "CO", 100, "Qh Jh"}};
    h.actions = {{"preflop", "Bob", "raise", 3}, {"preflop", "Hero", "calls", 3},
                 {"flop", "Bob", "bets", 2},     {"flop", "Hero", "folds", 0}};
    testing::insert_hand(*conn, h);
    testing::insert_flags(*conn, {"777", "Bob", "BTN", 2, "90-120 BB", {"is_first_pfr"}});
    conn->commit();
  }
  void TearDown() override {
    fs::remove_all(m_dir);
    DatabaseTest::TearDown();
  }
  void append(const std::string& text) {
    std::ofstream(m_dir / "HH20240101 Tavolo Uno.txt", std::ios::binary | std::ios::app) << text;
  }

  fs::path m_dir;
};

TEST_F(HudManagerX11Test, PanelsOverTheTableDeparturesAndABreakdownPopup) {
  VELMARN_REQUIRE_DISPLAY();
  FakeTableProcess table({.title = "Tavolo Uno - 6+ Hold'em No Limit", .x = 60, .y = 60,
                          .w = 900, .h = 640});
  ASSERT_TRUE(table.started());
  append(hand_text("1", {{1, "Hero"}, {2, "Zed"}}));  // before the start: the initial load

  HUDManager manager(QString::fromStdString(m_dir.string()));
  HUDOverlay* overlay = manager.overlay();
  manager.start();
  ASSERT_TRUE(manager.watcher().is_watching());
  ASSERT_TRUE(wait_until([&] { return overlay->panel(TABLE, "Zed") != nullptr; }));

  // A new hand of T: one panel per opponent over the window, with the
  // resolver's values for a three-seat table; Zed, gone, loses his panel.
  append(hand_text("2", {{1, "Hero"}, {3, "Bob"}, {5, "Eve"}}));
  ASSERT_TRUE(wait_until([&] { return overlay->panel(TABLE, "Bob") && overlay->panel(TABLE, "Eve"); }));
  ASSERT_TRUE(wait_until([&] { return overlay->panel(TABLE, "Zed") == nullptr; }));
  EXPECT_EQ(overlay->panel(TABLE, "Hero"), nullptr);
  PlayerPanel* bob = overlay->panel(TABLE, "Bob");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->stats().value("vpip"), 42.0);
  EXPECT_EQ(overlay->panel(TABLE, "Eve")->stats().value("vpip"), 90.0);
  EXPECT_EQ(bob->stats().value(PANEL_PLAYER_COUNT_FILTER), 3.0);
  const QRect window(60, 60, 900, 640);
  for (const char* name : {"Bob", "Eve"}) {
    PlayerPanel* panel = overlay->panel(TABLE, name);
    EXPECT_TRUE(panel->isVisible()) << name;
    EXPECT_TRUE(window.contains(panel->mapToGlobal(QPoint(0, 0)))) << name;
  }
  // Their rebuild comes first in the queue: their values are on show.
  EXPECT_TRUE(wait_until([] {
    auto shown = rebuild_priority_players();
    std::sort(shown.begin(), shown.end());
    return shown == std::vector<std::string>{"Bob", "Eve"};
  }));
  // The table's street detector runs from its first hand on.
  ASSERT_NE(manager.street_detector(TABLE), nullptr);
  EXPECT_EQ(manager.street_detector(TABLE)->hwnd(), table.window());

  // On screen: Bob's panel covers the felt, the felt stays elsewhere.
  // Two panels and the table's control bar make the input mask.
  ASSERT_TRUE(wait_until([&] { return overlay->_current_mask_rects().size() == 3u; }));
  // (Drawing takes a while on a loaded machine: the pixel is polled.)
  const QPoint on_bob = bob->mapToGlobal(QPoint(bob->width() - 3, bob->height() / 2));
  EXPECT_TRUE(wait_until([&] { return !is_felt(screen_pixel(on_bob)); }))
      << screen_pixel(on_bob).name().toStdString();
  const QPoint open_felt(60 + 700, 60 + 500);  // no panel there
  EXPECT_TRUE(is_felt(screen_pixel(open_felt))) << screen_pixel(open_felt).name().toStdString();
  if (const char* shot = std::getenv("VELMARN_HUD_SHOT"))
    QGuiApplication::primaryScreen()->grabWindow(0).save(shot);

  // A second hand where Eve left: only her panel goes.
  append(hand_text("3", {{1, "Hero"}, {3, "Bob"}}));
  ASSERT_TRUE(wait_until([&] { return overlay->panel(TABLE, "Eve") == nullptr; }));
  EXPECT_EQ(overlay->panel(TABLE, "Bob"), bob);
  EXPECT_TRUE(
      wait_until([] { return rebuild_priority_players() == std::vector<std::string>{"Bob"}; }));

  // A click on Bob's VPIP opens the single popup with that breakdown.
  QLabel* vpip = bob->stat_label("vpip");
  ASSERT_NE(vpip, nullptr);
  const QPoint click = vpip->mapToGlobal(vpip->rect().center());
  ASSERT_TRUE(testing::x11_click(click.x(), click.y()));
  ASSERT_TRUE(wait_until([&] { return qobject_cast<StatPopup*>(overlay->active_popup()) != nullptr; }));
  auto* popup = qobject_cast<StatPopup*>(overlay->active_popup());
  EXPECT_EQ(popup->stat_name(), "vpip");
  ASSERT_TRUE(wait_until([&] { return popup->data().has_value(); }, 10000));
  QTableWidget* positions = popup->position_table();
  EXPECT_EQ(positions->item(5, 1)->text(), "30.0%");  // BTN
  EXPECT_EQ(positions->item(5, 2)->text(), "40");
  EXPECT_EQ(positions->item(4, 1)->text(), "30.0%");  // CO
  EXPECT_EQ(manager.running_loaders(), 0);
  if (const char* shot = std::getenv("VELMARN_HUD_SHOT")) {
    wait_until([] { return false; }, 1000);
    popup->raise();  // the overlay's periodic raise covers top-level popups
    wait_until([] { return false; }, 200);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString(shot) + ".popup.png");
  }

  // Its BTN sample opens the sample hands, which show the hand in the viewer.
  emit positions->cellClicked(5, 2);
  HandHistoryListDialog* list = popup->sample_hands_window();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->table()->rowCount(), 1);
  list->table()->selectRow(0);
  EXPECT_EQ(list->preview()->title_text(), "HOLD'EM NO LIMIT 1");
  EXPECT_EQ(list->preview()->street_widgets().size(), 2);
  list->close();

  manager.stop();
  EXPECT_FALSE(manager.watcher().is_watching());
  EXPECT_TRUE(manager.street_detector_tables().isEmpty());
  EXPECT_TRUE(rebuild_priority_players().empty());
}

TEST_F(HudManagerX11Test, LateBreakdownsReachNoClosedPopupAndAMissingFolderFails) {
  VELMARN_REQUIRE_DISPLAY();
  EXPECT_THROW(HUDManager((m_dir / "missing").string().c_str()), std::exception);
  HUDManager manager(QString::fromStdString(m_dir.string()));
  QSignalSpy answers(&manager, &HUDManager::detailed_stats_signal);
  // Two requests in one turn both answer, each under its own id.
  manager._on_detailed_stats_requested("Bob", "VPIP");
  manager._on_detailed_stats_requested("Bob", "pfr");  // no rows: nothing comes
  ASSERT_TRUE(wait_until([&] { return answers.count() == 1 && manager.running_loaders() == 0; }));
  EXPECT_EQ(answers[0][0].toString(), "Bob");
  EXPECT_EQ(answers[0][1].toString(), "vpip");
  // After stop a late answer reaches nobody.
  manager._on_detailed_stats_requested("Bob", "vpip");
  manager.stop();
  wait_until([] { return false; }, 1500);
  EXPECT_EQ(answers.count(), 1);
}

}  // namespace
}  // namespace velmarn
