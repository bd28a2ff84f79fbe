// The live HUD judged from outside: tools/hud_live runs as a process of its
// own over a fake_table window on a private Xvfb, with a window manager and,
// in one case, a compositing manager. A hand is appended to a file of the
// watched folder and nothing else happens (no pointer or key event): the
// test reads the screen through its own X connection, as a person looks at
// it. Every opponent's panel shows light text on its dark box; a table that
// moves takes its panels along and leaves felt where they stood; a table
// that closes leaves the empty desktop; a closed popup leaves nothing, and
// clicks next to the panels reach the table.

#include <signal.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "config/paths.h"
#include "support/test_database.h"
#include "support/x11_test_support.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::BackgroundProcess;
using testing::FakeTableProcess;

constexpr int TABLE_X = 100, TABLE_Y = 100, TABLE_W = 1000, TABLE_H = 700;

std::string hand_text(const std::string& id) {
  std::string t = "PokerStars Hand #" + id +
                  ": 6+ Hold'em No Limit (Button Blind \xE2\x82\xAC" "1 - Ante \xE2\x82\xAC" "0.50 EUR)"
                  " - 2024/01/01 12:00:00 CET\nTable 'Tavolo Uno' 6-max Seat #1 is the button\n";
  for (const auto& [seat, name] :
       std::vector<std::pair<int, std::string>>{{1, "Hero"}, {3, "Alba"}, {5, "Bruno"}}) {
    t += "Seat " + std::to_string(seat) + ": " + name + " (\xE2\x82\xAC" "100 in chips)\n";
  }
  t += "*** HOLE CARDS ***\nDealt to Hero [Ah Kd]\nHero: folds\n*** SUMMARY ***\n\n\n";
  return t;
}

bool wait_until(const std::function<bool()>& done, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

struct Desktop {
  std::vector<std::string> managers;  // window manager, compositing manager
  friend void PrintTo(const Desktop& desktop, std::ostream* os) {
    *os << (desktop.managers.empty() ? "X server only" : "");
    for (const std::string& m : desktop.managers) *os << m << " ";
  }
};

class HudLiveTest : public testing::DatabaseTest, public ::testing::WithParamInterface<Desktop> {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    for (const std::string& program : GetParam().managers) {
      if (testing::find_program(program).empty()) GTEST_SKIP() << program << " is not installed";
    }
    m_server.emplace(std::vector<std::string>{"-screen", "0", "1600x1000x24"});
    if (!m_server->running()) GTEST_SKIP() << m_server->error();
    ::setenv("DISPLAY", m_server->display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    m_screen = std::make_unique<testing::ScreenReader>(m_server->display());
    ASSERT_TRUE(m_screen->ok());
    // A desktop that is not black, so a black box left on it shows.
    m_screen->set_background(40, 40, 160);
    for (const std::string& program : GetParam().managers) {
      m_managers.push_back(std::make_unique<BackgroundProcess>(std::vector<std::string>{program},
                                                               true, false));
      ASSERT_TRUE(m_managers.back()->started()) << program;
      // Each takes over its part of the display before anything else starts.
      ASSERT_TRUE(wait_until([&] { return m_screen->manager_ready(program); },
                             std::chrono::seconds(15)))
          << program << " did not take over the display";
      // Announced before it has finished starting: a window mapped in that
      // moment can go unmanaged.
      std::this_thread::sleep_for(milliseconds(500));
      ASSERT_TRUE(m_managers.back()->running()) << program << " ended at once";
    }
    m_folder = fs::temp_directory_path() /
               ("velmarn_hud_live_" + std::to_string(::getpid()) + "_" + database_name());
    fs::create_directories(m_folder);
  }
  void TearDown() override {
    m_hud.reset();
    m_table.reset();
    m_managers.clear();
    m_screen.reset();
    if (!m_folder.empty()) fs::remove_all(m_folder);
    DatabaseTest::TearDown();
  }

  void start_hud() {
    ::setenv("DB_NAME", database_name().c_str(), 1);
    ::setenv("POKER_LOG_LEVEL", "WARNING", 1);
    m_hud = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{program_path("hud_live").string(), m_folder.string()});
    ASSERT_TRUE(m_hud->wait_for_line("started", std::chrono::seconds(20)));
  }
  void append_hand(const std::string& id) {
    std::ofstream(m_folder / "HH Tavolo Uno.txt", std::ios::app | std::ios::binary)
        << hand_text(id);
  }
  // The HUD's panels: its windows but the overlay (the whole desktop) and
  // the small ones (control bars).
  std::vector<QRect> panels() {
    std::vector<QRect> out;
    for (const auto& w : m_screen->windows_of(m_hud->pid())) {
      if (w.rect.size() == m_screen->size()) continue;
      if (w.rect.width() >= 120 && w.rect.height() >= 40) out.push_back(w.rect);
    }
    return out;
  }
  std::vector<QRect> hud_windows() {
    std::vector<QRect> out;
    for (const auto& w : m_screen->windows_of(m_hud->pid())) {
      const QRect& r = w.rect;
      if (r.size() != m_screen->size() && r.width() > 1 && r.height() > 1) out.push_back(r);
    }
    return out;
  }
  // Pixels of `area` that no window of the HUD covers now and that still
  // look like a panel's box.
  int count_left_behind(const QRect& area, const std::vector<QRect>& windows) {
    const QImage image = m_screen->grab(area);
    int left_behind = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QPoint p = area.topLeft() + QPoint(x, y);
        if (std::any_of(windows.begin(), windows.end(),
                        [&](const QRect& w) { return w.contains(p); })) {
          continue;
        }
        left_behind += testing::is_panel_dark(image.pixel(x, y)) ? 1 : 0;
      }
    }
    return left_behind;
  }
  bool panels_painted(std::size_t count) {
    const std::vector<QRect> now = panels();
    if (now.size() != count) return false;
    for (const QRect& r : now) {
      if (!testing::shows_text_on_dark(m_screen->grab(r))) return false;
    }
    return true;
  }

  std::optional<testing::XvfbServer> m_server;
  std::unique_ptr<testing::ScreenReader> m_screen;
  std::vector<std::unique_ptr<BackgroundProcess>> m_managers;
  std::unique_ptr<FakeTableProcess> m_table;
  std::unique_ptr<BackgroundProcess> m_hud;
  fs::path m_folder;
};

TEST_P(HudLiveTest, PanelsShowWholeFollowTheTableAndLeaveNothingBehind) {
  m_table = std::make_unique<FakeTableProcess>(FakeTableProcess::Options{
      .x = TABLE_X, .y = TABLE_Y, .w = TABLE_W, .h = TABLE_H});
  ASSERT_TRUE(m_table->started());
  start_hud();
  // The table is found: its control bar is on screen.
  ASSERT_TRUE(wait_until([&] { return !hud_windows().empty(); }, std::chrono::seconds(10)));
  const QRgb desktop = m_screen->pixel({1590, 990});

  // One hand appended, and nothing else happens on the display. The panels
  // show within about 100 ms on an idle machine (bench_hud_screen measures
  // it); the bound here only has to lie well below "until some unrelated
  // event comes", and well above what a loaded test machine needs.
  const auto written = Clock::now();
  append_hand("7001");
  ASSERT_TRUE(wait_until([&] { return panels_painted(2); }, std::chrono::seconds(5)))
      << panels().size() << " panels on screen";
  const auto shown = std::chrono::duration_cast<milliseconds>(Clock::now() - written);
  RecordProperty("write_to_panels_ms", static_cast<int>(shown.count()));
  std::printf("write -> panels on screen: %lld ms\n", static_cast<long long>(shown.count()));
  const std::vector<QRect> before = panels();
  const QRect table_rect(TABLE_X, TABLE_Y, TABLE_W, TABLE_H);
  for (const QRect& r : before) EXPECT_TRUE(table_rect.intersects(r));

  // The table moves 80 px right: within one table poll its panels are at the
  // new place, painted, and the strip they left shows the felt.
  ASSERT_TRUE(m_table->command("move " + std::to_string(TABLE_X + 80) + " " +
                               std::to_string(TABLE_Y)));
  ASSERT_TRUE(wait_until(
      [&] {
        const std::vector<QRect> now = panels();
        if (now.size() != before.size()) return false;
        for (std::size_t i = 0; i < now.size(); ++i) {
          if (now[i].x() - before[i].x() != 80 || now[i].y() != before[i].y()) return false;
        }
        return panels_painted(before.size());
      },
      std::chrono::seconds(5)));
  // (Under a compositing manager the uncovered felt shows a moment later.)
  const std::vector<QRect> now = hud_windows();
  for (const QRect& r : before) {
    EXPECT_TRUE(wait_until([&] { return count_left_behind(r, now) == 0; }, milliseconds(1500)))
        << count_left_behind(r, now) << " dark pixels left at " << r.x() << "," << r.y();
  }

  // A click on the felt just left of a panel reaches the table at once.
  const QRect moved = panels().front();
  const QPoint beside(moved.x() - 12, moved.center().y());
  ASSERT_TRUE(testing::x11_click(beside.x(), beside.y()));
  EXPECT_FALSE(m_table->clicks(1, std::chrono::seconds(2)).empty());

  // A panel dragged by its name: it stands where it was dropped, painted,
  // and nothing of it stays where it was.
  {
    const QRect from = panels().front();
    ASSERT_TRUE(testing::x11_drag(from.x() + 30, from.y() + 8, from.x() + 130, from.y() + 68));
    ASSERT_TRUE(wait_until(
        [&] {
          const std::vector<QRect> now = panels();
          return std::any_of(now.begin(), now.end(),
                             [&](const QRect& r) { return r.topLeft() == from.topLeft() + QPoint(100, 60); }) &&
                 panels_painted(before.size());
        },
        std::chrono::seconds(3)))
        << "the dragged panel is not where it was dropped";
    EXPECT_TRUE(wait_until([&] { return count_left_behind(from, hud_windows()) == 0; },
                           milliseconds(1500)));
  }

  // A click on a panel's first statistic opens its popup, a window of its
  // own; Escape closes it, and its place shows the table again and lets
  // clicks through at once.
  const std::size_t windows_before = hud_windows().size();
  const QRect clicked = panels().back();
  ASSERT_TRUE(testing::x11_click(clicked.x() + 14, clicked.y() + 27));
  std::vector<QRect> with_popup;
  ASSERT_TRUE(wait_until(
      [&] {
        with_popup = hud_windows();
        return with_popup.size() == windows_before + 1;
      },
      std::chrono::seconds(5)))
      << "no popup opened";
  ASSERT_TRUE(testing::x11_key(9));
  ASSERT_TRUE(wait_until([&] { return hud_windows().size() == windows_before; },
                         std::chrono::seconds(2)));
  const std::vector<QRect> after_popup = hud_windows();
  for (const QRect& r : with_popup) {
    if (std::find(after_popup.begin(), after_popup.end(), r) != after_popup.end()) continue;
    // The popup's place: nothing dark is left there but the HUD's own windows.
    ASSERT_TRUE(wait_until([&] { return count_left_behind(r, after_popup) == 0; },
                           milliseconds(1500)))
        << count_left_behind(r, after_popup) << " dark pixels left where the popup was";
    const QPoint inside = r.center();
    const QRect felt_area(TABLE_X + 80 + 30, TABLE_Y + 40, TABLE_W - 60, TABLE_H - 80);
    if (felt_area.contains(inside) &&
        std::none_of(after_popup.begin(), after_popup.end(),
                     [&](const QRect& w) { return w.contains(inside); })) {
      const std::size_t clicks_before = m_table->clicks().size();
      ASSERT_TRUE(testing::x11_click(inside.x(), inside.y()));
      EXPECT_GT(m_table->clicks(clicks_before + 1, std::chrono::seconds(2)).size(), clicks_before)
          << "a click where the popup was did not reach the table";
    }
  }

  // The table closes: no window of the HUD is left, and the desktop shows
  // where the panels and the bar were.
  const std::vector<QRect> last = hud_windows();
  ASSERT_TRUE(m_table->close());
  ASSERT_TRUE(wait_until([&] { return hud_windows().empty(); }, std::chrono::seconds(6)));
  // (A compositing manager paints the uncovered desktop a moment later.)
  for (const QRect& r : last) {
    EXPECT_TRUE(wait_until([&] { return m_screen->pixel(r.center()) == desktop; },
                           milliseconds(1500)))
        << "left at " << r.x() << "," << r.y() << ": "
        << QColor(m_screen->pixel(r.center())).name().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, HudLiveTest,
                         ::testing::Values(Desktop{{"openbox"}}, Desktop{{"openbox", "xcompmgr"}},
                                           Desktop{{}}),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                           std::string name;
                           for (const auto& m : info.param.managers) name += m + "_";
                           return name.empty() ? std::string("bare_server") : name + "desktop";
                         });

}  // namespace
}  // namespace velmarn
