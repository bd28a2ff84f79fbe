#include <algorithm>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>

#include "HUD/_overlay_table_tracker.h"
#include "HUD/hud_control_bar.h"
#include "HUD/hud_overlay.h"
#include "HUD/player_panel.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "support/test_database.h"
#include "support/x11_test_support.h"

namespace velmarn {
namespace {

using testing::screen_pixel;

using testing::FakeTableProcess;

// Runs the event loop until pred() holds or the time is up.
bool wait_until(const std::function<bool()>& pred, int timeout_ms = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

constexpr const char* UNO = "Tavolo Uno";
constexpr const char* DUE = "Tavolo Due";

bool is_felt(const QColor& c) { return c.green() > 90 && c.red() < 60 && c.blue() < 80; }
bool is_dark(const QColor& c) { return c.red() < 50 && c.green() < 50 && c.blue() < 50; }

QPoint screen_centre(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

class OverlayX11Test : public velmarn::testing::DatabaseTest {};

TEST_F(OverlayX11Test, PanelsOverRealTableWindowsAndClicksPassThrough) {
  VELMARN_REQUIRE_DISPLAY();
  FakeTableProcess uno({.title = "[42] Tavolo Uno - 6+ Hold'em No Limit",
                        .x = 40, .y = 80, .w = 740, .h = 560});
  FakeTableProcess due({.title = "Tavolo Due - Short Deck Hold'em",
                        .x = 820, .y = 80, .w = 740, .h = 560});
  ASSERT_TRUE(uno.started() && due.started());

  HUDOverlay overlay;
  ASSERT_EQ(overlay._table_index().keys(), (std::vector<QString>{UNO, DUE}));
  EXPECT_EQ(overlay._table_index().at(UNO).hwnd, uno.window());

  // The same regular at both tables, a second player at the first.
  overlay.add_or_update_player(2, "Villain", UNO, {{"vpip", 30.0}, {"total_hands", 250.0}});
  overlay.add_or_update_player(5, "Villain", DUE, {{"vpip", 31.0}});
  overlay.add_or_update_player(4, "Other", UNO, {{"pfr", 12.0}});
  PlayerPanel* villain_uno = overlay.panel(UNO, "Villain");
  PlayerPanel* villain_due = overlay.panel(DUE, "Villain");
  PlayerPanel* other = overlay.panel(UNO, "Other");
  ASSERT_TRUE(villain_uno && villain_due && other);
  // The 6-seat template over each window; a panel that would stick out of
  // its table is pulled back over it.
  auto seat_point = [](const PlayerPanel* panel, int x, int y, double fx, double fy) {
    const int px = x + static_cast<int>(740 * fx), py = y + static_cast<int>(560 * fy);
    return QPoint(std::min(px, x + 740 - panel->width()), std::min(py, y + 560 - panel->height()));
  };
  EXPECT_EQ(villain_uno->mapToGlobal(QPoint(0, 0)), seat_point(villain_uno, 40, 80, 0.18, 0.7));
  EXPECT_EQ(villain_due->mapToGlobal(QPoint(0, 0)), seat_point(villain_due, 820, 80, 0.72, 0.08));
  EXPECT_LT(villain_due->mapToGlobal(QPoint(0, 0)).x(), 820 + static_cast<int>(740 * 0.72));
  EXPECT_LE(villain_due->mapToGlobal(QPoint(villain_due->width(), 0)).x(), 820 + 740);
  EXPECT_EQ(other->mapToGlobal(QPoint(0, 0)), seat_point(other, 40, 80, 0.28, 0.08));

  // Three panels and two bars make the input mask.
  ASSERT_TRUE(wait_until([&] { return overlay._current_mask_rects().size() == 5u; }));
  wait_until([] { return false; }, 300);

  // On screen: the panels over each table, the felt everywhere else.
  for (PlayerPanel* panel : {villain_uno, villain_due, other}) {
    const QPoint at = panel->mapToGlobal(QPoint(panel->width() - 3, panel->height() / 2));
    EXPECT_TRUE(is_dark(screen_pixel(at))) << screen_pixel(at).name().toStdString();
  }
  const QPoint open_felt_uno(40 + 370, 80 + 300);
  const QPoint open_felt_due(820 + 150, 80 + 300);
  EXPECT_TRUE(is_felt(screen_pixel(open_felt_uno)))
      << screen_pixel(open_felt_uno).name().toStdString();
  EXPECT_TRUE(is_felt(screen_pixel(open_felt_due)));
  const HUDControlBar* bar = overlay._control_bars().at(DUE);
  ASSERT_TRUE(bar->isVisible());
  EXPECT_FALSE(is_felt(screen_pixel(screen_centre(bar))));

  // A click outside every panel reaches the table window below.
  ASSERT_TRUE(testing::x11_click(open_felt_uno.x(), open_felt_uno.y()));
  const auto clicks = uno.clicks(1, std::chrono::seconds(3));
  ASSERT_EQ(clicks.size(), 1u) << "the click did not reach the table window";
  EXPECT_EQ(clicks[0].x, 370);
  EXPECT_EQ(clicks[0].y, 300);

  // A click on a panel reaches the panel, not the table.
  QSignalSpy moved(villain_uno, &PlayerPanel::panel_moved);
  const QPoint on_name = screen_centre(villain_uno->name_label());
  ASSERT_TRUE(testing::x11_click(on_name.x(), on_name.y()));
  ASSERT_TRUE(wait_until([&] { return moved.count() == 1; }));
  EXPECT_EQ(uno.clicks(2, std::chrono::milliseconds(300)).size(), 1u);

  // The table window moves: its panels follow at the next poll.
  ASSERT_TRUE(uno.command("move 100 120"));
  ASSERT_TRUE(wait_until([&] {
    overlay.table_tracker()._detect_table();
    return overlay._table_index().at(UNO).x == 100;
  }));
  // (The click on the name saved the panel's place as fractions of four
  // decimals: the same offset in the window, give or take a pixel.)
  const QPoint offset = villain_uno->mapToGlobal(QPoint(0, 0)) - QPoint(100, 120);
  const QPoint before = seat_point(villain_uno, 0, 0, 0.18, 0.7);
  EXPECT_LE(std::abs(offset.x() - before.x()), 1);
  EXPECT_LE(std::abs(offset.y() - before.y()), 1);
  EXPECT_EQ(other->mapToGlobal(QPoint(0, 0)), seat_point(other, 100, 120, 0.28, 0.08));

  // The second table closes: its panel and bar go, the first table's stay.
  QSignalSpy disappeared(&overlay, &HUDOverlay::table_disappeared);
  ASSERT_TRUE(due.close());
  ASSERT_TRUE(wait_until([&] {
    overlay.table_tracker()._detect_table();
    return disappeared.count() == 1;
  }));
  EXPECT_FALSE(overlay.panel(DUE, "Villain"));
  EXPECT_EQ(overlay.panel(UNO, "Villain"), villain_uno);
  EXPECT_FALSE(overlay._control_bars().contains(DUE));
  overlay.close();
}

}  // namespace
}  // namespace velmarn
