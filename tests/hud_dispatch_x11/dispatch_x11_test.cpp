// The live HUD under Xvfb: a fake table, a hand appended to a watched file,
// and XTest clicks on the panel of an opponent. Each kind of statistic opens
// the popup the dispatch gives it, with the database's values; the notes
// symbol opens the editor, and a saved note is there again after a restart.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QThread>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "HUD/dimensional_popup.h"
#include "HUD/hud_manager.h"
#include "HUD/hud_overlay.h"
#include "HUD/multi_stat_popup.h"
#include "HUD/notes_editor.h"
#include "HUD/player_panel.h"
#include "HUD/stat_popup.h"
#include "HUD/tile_popup.h"
#include "cache_data/stats_resolver.h"
#include "config/paths.h"
#include "database/connection_pool.h"
#include "database/hud_layout_storage.h"
#include "support/test_database.h"
#include "support/x11_test_support.h"

namespace velmarn {
namespace {

using testing::screen_pixel;

namespace fs = std::filesystem;
using nlohmann::ordered_json;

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

// With VELMARN_HUD_SHOT set, the screen as PNG (for looking at the popups).
void shot(const char* name) {
  const char* base = std::getenv("VELMARN_HUD_SHOT");
  if (!base) return;
  wait_until([] { return false; }, 300);
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString(base) + "." + name + ".png");
}

bool is_felt(const QColor& c) {
  return c.green() > 90 && c.red() < 60 && c.blue() < 80;
}

// Once the widget's window is mapped and exposed on the server.
bool click_on(QWidget* widget) {
  if (!wait_until([&] {
        QWindow* window = widget->window()->windowHandle();
        return widget->isVisible() && window && window->isExposed();
      })) {
    return false;
  }
  const QPoint at = widget->mapToGlobal(widget->rect().center());
  return testing::x11_click(at.x(), at.y());
}

// A panel's label takes clicks once the server has the overlay's new shape
// there, which shows as the panel drawn over the felt.
bool click_on_panel(QWidget* label) {
  const QPoint at = label->mapToGlobal(label->rect().center());
  return wait_until([&] { return !is_felt(screen_pixel(at)); }) && click_on(label);
}

std::string hand_text() {
  return "PokerStars Hand #1: 6+ Hold'em No Limit (Button Blind \xE2\x82\xAC"
         "1 - Ante \xE2\x82\xAC"
         "0.50 EUR) - 2024/01/01 12:00:00 CET\nTable 'Tavolo Uno' 6-max Seat #1 is the button\n"
         "Seat 1: Hero (\xE2\x82\xAC"
         "100 in chips)\nSeat 3: Bob (\xE2\x82\xAC"
         "100 in chips)\n"
         "*** HOLE CARDS ***\nDealt to Hero [Ah Kd]\nHero: folds\n*** SUMMARY ***\n\n\n";
}

ordered_json stat(const char* id, const char* popup = "single",
                  ordered_json config = ordered_json::object()) {
  ordered_json s = {{"label", id}, {"stat_id", id}, {"popup", popup}};
  if (!config.empty()) s["popup_config"] = std::move(config);
  return s;
}

class DispatchX11Test : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    detail::expire_in_rebuild_set();
    ASSERT_TRUE(m_hands.isValid() && m_root.isValid());
    auto conn = get_postgres_connection();
    const auto put = [&](const char* stat, std::optional<std::string> pos,
                         std::optional<std::string> stack, std::int64_t num, std::int64_t den) {
      conn->exec(
          "INSERT INTO player_stats_cache (player_name, stat_name, position, stack_range,"
          " stat_value, count_value, sample_size, is_valid) VALUES ('Bob', $1, $2, $3, $4, $5,"
          " $6, TRUE)",
          stat, pos, stack, 100.0 * static_cast<double>(num) / static_cast<double>(den), num, den);
    };
    for (const char* id : {"vpip", "pfr", "open_raise", "cbet_flop"}) {
      put(id, std::nullopt, std::nullopt, 30, 100);
      put(id, "BTN", std::nullopt, 12, 40);
    }
    put("cbet_flop", "BTN", "0-50 BB", 3, 4);
    conn->commit();
    const ordered_json rows = ordered_json::array({{
        {"label", "All"},
        {"visibility", "always"},
        {"stats",
         {stat("vpip"), stat("pfr"), stat("cbet_flop", "dimensional"),
          stat("wtsd_general", "tile", {{"template_name", "Preflop"}})}},
    }});
    save_layout("Done", rows);
    set_active_layout("Done");
  }

  QTemporaryDir m_hands;
  QTemporaryDir m_root;
};

TEST_F(DispatchX11Test, EachKindOfStatisticOpensItsPopupAndANoteSurvivesARestart) {
  VELMARN_REQUIRE_DISPLAY();
  testing::FakeTableProcess table(
      {.title = "Tavolo Uno - 6+ Hold'em No Limit", .x = 40, .y = 40, .w = 900, .h = 640});
  ASSERT_TRUE(table.started());
  // The notes file goes to a program root of this test (fake_table is found
  // in the real one, so this comes after it started).
  const fs::path real_root = program_root();
  set_program_root(m_root.path().toStdString());
  std::ofstream(fs::path(m_hands.path().toStdString()) / "HH Tavolo Uno.txt", std::ios::binary)
      << hand_text();

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    HUDManager manager(m_hands.path());
    HUDOverlay* overlay = manager.overlay();
    manager.start();
    ASSERT_TRUE(wait_until([&] { return overlay->panel(TABLE, "Bob") != nullptr; }));
    PlayerPanel* bob = overlay->panel(TABLE, "Bob");
    // Clicks reach the panel once the overlay's input mask holds it.
    ASSERT_TRUE(wait_until([&] {
      for (const QRect& r : overlay->_current_mask_rects()) {
        if (r == bob->geometry()) return bob->isVisible();
      }
      return false;
    }));

    if (run == 1) {
      // After the restart the editor shows the note saved before it.
      ASSERT_TRUE(click_on_panel(bob->notes_label()));
      ASSERT_TRUE(
          wait_until([&] { return qobject_cast<PlayerNotesEditor*>(overlay->active_popup()); }));
      auto* editor = qobject_cast<PlayerNotesEditor*>(overlay->active_popup());
      EXPECT_EQ(editor->text_edit()->toPlainText(),
                QString::fromUtf8("station 🐟 \"calls\" [RIVER]"));
      manager.stop();
      break;
    }

    // vpip: the single popup, its breakdown loaded by the manager.
    ASSERT_TRUE(click_on_panel(bob->stat_label("vpip")));
    ASSERT_TRUE(wait_until([&] { return qobject_cast<StatPopup*>(overlay->active_popup()); }));
    auto* single = qobject_cast<StatPopup*>(overlay->active_popup());
    ASSERT_TRUE(wait_until([&] { return single->data().has_value(); }, 10000));
    EXPECT_EQ(single->position_table()->item(5, 1)->text(), "30.0%");  // BTN
    EXPECT_EQ(single->position_table()->item(5, 2)->text(), "40");
    shot("single");

    // A press outside the popup (here on the desktop beside the table)
    // closes it; the popup lay over the next label.
    const auto dismiss = [&] {
      return testing::x11_click(1000, 20) && wait_until([&] { return !overlay->active_popup(); });
    };
    ASSERT_TRUE(dismiss());

    // pfr: the fixed group, one section per statistic.
    ASSERT_TRUE(click_on_panel(bob->stat_label("pfr")));
    ASSERT_TRUE(wait_until([&] { return qobject_cast<MultiStatPopup*>(overlay->active_popup()); }));
    auto* multi = qobject_cast<MultiStatPopup*>(overlay->active_popup());
    EXPECT_EQ(multi->main_label(), "PFR / OR / OJ / 3-Bet");
    ASSERT_TRUE(wait_until(
        [&] {
          return multi->accumulated_data().count("pfr") &&
                 multi->accumulated_data().count("open_raise");
        },
        10000));
    EXPECT_EQ(multi->table("open_raise")->item(5, 1)->text(), "30.0%");
    EXPECT_EQ(multi->table("open_jam")->item(5, 1)->text(), "--");  // nothing stored
    shot("multi");

    ASSERT_TRUE(dismiss());
    // wtsd_general: the layout's tile template, read by the popup itself.
    ASSERT_TRUE(click_on_panel(bob->stat_label("wtsd_general")));
    ASSERT_TRUE(wait_until([&] { return qobject_cast<TilePopup*>(overlay->active_popup()); }));
    auto* tile = qobject_cast<TilePopup*>(overlay->active_popup());
    EXPECT_EQ(tile->tiles("vpip").at(0)->value_label()->text(), "30");
    EXPECT_EQ(tile->tiles("open_raise").at(0)->sample_label()->text(), "n=100");
    EXPECT_EQ(tile->tiles("limp").at(0)->value_label()->text(), QString::fromUtf8("–"));
    shot("tile");

    ASSERT_TRUE(dismiss());
    // cbet_flop: the layout's dimensional view, the cache's three cells.
    ASSERT_TRUE(click_on_panel(bob->stat_label("cbet_flop")));
    ASSERT_TRUE(
        wait_until([&] { return qobject_cast<DimensionalStatPopup*>(overlay->active_popup()); }));
    auto* dim = qobject_cast<DimensionalStatPopup*>(overlay->active_popup());
    EXPECT_EQ(dim->dimension_rows().size(), 3u);
    EXPECT_EQ(dim->position_table()->item(0, 1)->text(), "30.0%");
    shot("dimensional");
    if (std::getenv("VELMARN_HUD_SHOT")) {
      dim->tabs()->setCurrentIndex(3);
      shot("dimensional.heatmap");
      dim->tabs()->setCurrentIndex(4);
      shot("dimensional.all");
    }
    ASSERT_TRUE(click_on(dim->close_button()));
    ASSERT_TRUE(wait_until([&] { return overlay->active_popup() == nullptr; }));

    // The notes symbol: the editor; a saved note goes to the file.
    ASSERT_TRUE(click_on_panel(bob->notes_label()));
    ASSERT_TRUE(
        wait_until([&] { return qobject_cast<PlayerNotesEditor*>(overlay->active_popup()); }));
    auto* editor = qobject_cast<PlayerNotesEditor*>(overlay->active_popup());
    EXPECT_EQ(editor->windowTitle(), QString::fromUtf8("Note — Bob"));
    editor->text_edit()->setPlainText(QString::fromUtf8("  station 🐟 \"calls\""));
    editor->text_edit()->moveCursor(QTextCursor::End);
    ASSERT_TRUE(click_on(editor->tag_button("RIVER")));
    ASSERT_TRUE(
        wait_until([&] { return editor->text_edit()->toPlainText().endsWith("[RIVER] "); }));
    shot("notes");
    ASSERT_TRUE(click_on(editor->save_button()));
    ASSERT_TRUE(wait_until([&] { return overlay->active_popup() == nullptr; }));
    EXPECT_TRUE(fs::exists(m_root.path().toStdString() + "/player_notes.json"));
    manager.stop();
  }
  set_program_root(real_root);
}

}  // namespace
}  // namespace velmarn
