// "Avvia HUD" of the main window on the test process's own Xvfb: the HUD
// watches the first existing automatic-import folder, shows panels over a
// fake table window for a hand appended there, and stops again; without a
// folder, or with a tailer that cannot start, the switch stays off.

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <filesystem>

#include <QElapsedTimer>
#include <QTableWidget>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/auto_import.h"
#include "cache_data/post_import_stats_refresh.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/dialogs/settings_dialog.h"
#include "HUD/hud_manager.h"
#include "HUD/hud_overlay.h"
#include "HUD/player_panel.h"
#include "database/hand_history_watcher.h"
#include "database/preferences_storage.h"
#include "import_window/import_window_support.h"
#include "support/log_capture.h"
#include "support/detached_workers_wait.h"
#include "support/test_database.h"
#include "support/x11_test_support.h"

namespace velmarn {
namespace {

using testing::screen_pixel;

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::FakeTableProcess;
using testing::pump_until;
using testing::RecordedBoxes;
using testing::TempDir;

constexpr const char* TABLE = "Tavolo Due";

std::string hand_text(const std::string& id, const std::vector<std::pair<int, std::string>>& seats) {
  std::string t = "PokerStars Hand #" + id +
                  ": 6+ Hold'em No Limit (Button Blind \xE2\x82\xAC" "1 - Ante \xE2\x82\xAC" "0.50 EUR)"
                  " - 2024/01/01 12:00:00 CET\nTable 'Tavolo Due' 6-max Seat #1 is the button\n";
  for (const auto& [seat, name] : seats)
    t += "Seat " + std::to_string(seat) + ": " + name + " (\xE2\x82\xAC" "100 in chips)\n";
  t += "*** HOLE CARDS ***\nDealt to Hero [Ah Kd]\nHero: folds\n*** SUMMARY ***\n\n\n";
  return t;
}

bool is_felt(const QColor& c) { return c.green() > 90 && c.red() < 60 && c.blue() < 80; }

bool overlay_visible() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<HUDOverlay*>(w) && w->isVisible()) return true;
  }
  return false;
}

class HudSwitchTest : public testing::DatabaseTest {
 protected:
  void configure(const std::vector<std::string>& folders) {
    set_preference(AUTO_IMPORT_NETWORKS_KEY, ordered_json{{"PokerStars Network", folders}});
  }
  // The window's rebuild worker may still be on an imported player.
  void TearDown() override {
    testing::finish_detached_workers();
    DatabaseTest::TearDown();
  }
  TempDir m_folder{"hud_switch"};
};

TEST_F(HudSwitchTest, TheHudOverAFakeTableShowsPanelsForAnAppendedHandAndStops) {
  VELMARN_REQUIRE_DISPLAY();
  FakeTableProcess table({.title = "Tavolo Due - 6+ Hold'em No Limit", .x = 40, .y = 40,
                          .w = 900, .h = 640});
  ASSERT_TRUE(table.started());
  const fs::path missing = m_folder.path() / "missing";
  configure({missing.string(), m_folder.path().string()});

  RecordedBoxes boxes;
  testing::LogCapture logs("GUI.main_window");
  VelmarnMainWindow window;
  QAction* action = window.ui()->actionAvvia_HUD;
  action->trigger();
  ASSERT_TRUE(window.hud_running()) << boxes.messages.join(" | ").toStdString();
  EXPECT_TRUE(action->isChecked());
  EXPECT_EQ(action->text(), "Ferma HUD");
  // The first folder does not exist: said once, the second one is watched.
  EXPECT_TRUE(logs.contains("Directory Auto-Import ignorata (inesistente): " + missing.string()));
  EXPECT_EQ(window.hud_manager()->watch_dir().toStdString(), m_folder.path().string());
  EXPECT_TRUE(window.hud_manager()->watcher().is_watching());

  // A hand appended to a file of the folder: a panel per opponent over the table.
  testing::write_file(m_folder.path() / "HH Tavolo Due.txt",
                      hand_text("9001", {{1, "Hero"}, {2, "Alba"}, {4, "Bruno"}}), true);
  HUDOverlay* overlay = window.hud_manager()->overlay();
  ASSERT_TRUE(pump_until([&] { return overlay->panel(TABLE, "Alba") && overlay->panel(TABLE, "Bruno"); },
                         15000));
  EXPECT_EQ(overlay->panel(TABLE, "Hero"), nullptr);
  PlayerPanel* alba = overlay->panel(TABLE, "Alba");
  const QRect table_rect(40, 40, 900, 640);
  EXPECT_TRUE(alba->isVisible());
  EXPECT_TRUE(table_rect.contains(alba->mapToGlobal(QPoint(0, 0))));
  // On screen the panel covers the felt; the felt shows where no panel is.
  const QPoint on_alba = alba->mapToGlobal(QPoint(alba->width() - 3, alba->height() / 2));
  EXPECT_TRUE(pump_until([&] { return !is_felt(screen_pixel(on_alba)); }, 5000))
      << screen_pixel(on_alba).name().toStdString();
  EXPECT_TRUE(is_felt(screen_pixel(QPoint(40 + 700, 40 + 520))));

  // An import refreshes the panels only when it stored hands.
  {
    testing::LogCapture hud_logs("HUDManager");
    window.on_import_finished(0, 7, 0, 0, 1.0);
    EXPECT_FALSE(hud_logs.contains("HUD refresh completed"));
    window.on_import_finished(3, 0, 0, 0, 1.0);
    EXPECT_TRUE(hud_logs.contains("HUD refresh completed for 2 players"));
    EXPECT_EQ(boxes.count_starting("Importazione Completata: "), 2);
    boxes.messages.clear();
  }

  // Triggered again: stopped and dropped, the overlay gone.
  action->trigger();
  EXPECT_FALSE(window.hud_running());
  EXPECT_FALSE(action->isChecked());
  EXPECT_EQ(action->text(), "Avvia HUD");
  EXPECT_TRUE(pump_until([] { return !overlay_visible(); }, 3000));
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join(" | ").toStdString();
}

// The running program as a player uses it: automatic import and the HUD both
// on over one folder; a client appends a session there. The HUD shows the
// table's opponents, and within one poll plus the import's time the hands
// reach the hands panel.
TEST_F(HudSwitchTest, AutomaticImportAndTheHudFollowHandsAppendedToTheFolder) {
  VELMARN_REQUIRE_DISPLAY();
  if (!VELMARN_ENGINE_BUILT) GTEST_SKIP() << "engine not part of this tree";
  install_post_import_stats_refresh();
  const hhgen::GeneratedFile session = testing::generated_sessions(83, 10, 10).front();
  const auto name_at = session.content.find("Table '") + 7;
  const std::string table_name =
      session.content.substr(name_at, session.content.find('\'', name_at) - name_at);
  FakeTableProcess table({.title = table_name + " - 6+ Hold'em No Limit", .x = 30, .y = 30,
                          .w = 900, .h = 640});
  ASSERT_TRUE(table.started());
  // The client's file exists before either switch; hands are appended to it.
  const fs::path file = m_folder.path() / "HH session.txt";
  testing::write_file(file, "");
  configure({m_folder.path().string()});

  RecordedBoxes boxes;
  VelmarnMainWindow window;
  window.show();
  window.ui()->dateComboBox->setCurrentText("Overall");
  window.ui()->actionAvvia_HUD->trigger();
  window.ui()->actionAuto_Import->setChecked(true);
  ASSERT_TRUE(window.hud_running());
  ASSERT_EQ(window.auto_import_workers().size(), 1);
  pump_until([] { return false; }, 1000);  // the tailer and the first poll have looked

  testing::write_file(file, session.content, true);
  QElapsedTimer since_written;
  since_written.start();
  HUDOverlay* overlay = window.hud_manager()->overlay();
  const QString table_q = QString::fromStdString(table_name);
  ASSERT_TRUE(pump_until([&] {
    for (const auto& [key, panel] : overlay->player_panels()) {
      if (key.table == table_q && panel->isVisible()) return true;
    }
    return false;
  }, 15000));
  const QTableWidget* hands = window.ui()->handsTableWidget;
  ASSERT_TRUE(pump_until([&] { return hands->rowCount() > 0; }, 60000));
  const qint64 took = since_written.elapsed();
  std::printf("hands in the panel %lld ms after they were appended\n", static_cast<long long>(took));
  EXPECT_LT(took, AutoImportWorker::DEFAULT_SCAN_INTERVAL.count() + 20000);
  EXPECT_EQ(window.auto_import_imported_total(), 10);
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join(" | ").toStdString();
  window.close();
  EXPECT_FALSE(window.hud_running());
  EXPECT_TRUE(window.auto_import_workers().isEmpty());
  register_post_import_refresh({});
}

TEST_F(HudSwitchTest, NoFolderOrATailerThatCannotStartLeavesTheSwitchOff) {
  VELMARN_REQUIRE_DISPLAY();
  RecordedBoxes boxes;
  VelmarnMainWindow window;
  QAction* action = window.ui()->actionAvvia_HUD;
  action->trigger();
  EXPECT_EQ(boxes.messages, QStringList{"Avvia HUD: Nessuna cartella Hand History configurata.\n\n"
                                        "Effettua prima un'importazione (manuale o automatica) "
                                        "per selezionare la cartella da monitorare."});
  EXPECT_FALSE(action->isChecked());
  EXPECT_EQ(action->text(), "Avvia HUD");

  // The folder vanishes as the HUD starts: its tailer cannot watch it.
  configure({m_folder.path().string()});
  detail::set_hud_start_hook([&](HUDManager&) { fs::remove_all(m_folder.path()); });
  action->trigger();
  detail::set_hud_start_hook({});
  ASSERT_EQ(boxes.messages.size(), 2);
  EXPECT_TRUE(boxes.messages[1].startsWith("Errore HUD: Impossibile avviare l'HUD: monitoraggio "
                                           "della cartella " +
                                           QString::fromStdString(m_folder.path().string()) +
                                           " non avviato"))
      << boxes.messages[1].toStdString();
  EXPECT_FALSE(window.hud_running());
  EXPECT_FALSE(action->isChecked());
  EXPECT_EQ(action->text(), "Avvia HUD");
  EXPECT_TRUE(pump_until([] { return !overlay_visible(); }, 3000));
}

}  // namespace
}  // namespace velmarn
