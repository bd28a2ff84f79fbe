#pragma once

// The street being played at a table, read from the table window's pixels:
// the community cards in the board region are counted every POLL_MS, and a
// new street is reported once DEBOUNCE polls in a row agree.

#include <optional>
#include <string_view>

#include <QMetaType>
#include <QObject>
#include <QTimer>
#include <opencv2/core.hpp>

#include "HUD/window_services.h"

namespace velmarn {

// The street whose rows a panel shows; panels show the preflop rows for IDLE,
// and the detector never reports it.
enum class Street { IDLE, PREFLOP, FLOP, TURN, RIVER };

// "idle", "preflop", "flop", "turn", "river".
std::string_view street_text(Street street);
std::optional<Street> street_from_text(std::string_view text);

// 0 -> PREFLOP, 3 -> FLOP, 4 -> TURN, 5 -> RIVER; any other count PREFLOP.
Street street_for_card_count(int cards);

// The board region as fractions of the captured image; x and y are its
// top-left corner.
struct BoardRegion {
  double x = 0.28;
  double y = 0.35;
  double w = 0.44;
  double h = 0.18;
};

struct BoardCalibration {
  BoardRegion region;
  double card_area_min = 500;    // square pixels, bounds included
  double card_area_max = 10000;
};

// The calibration kept in "config/settings.json" ("hud_board_region", a map
// with any of "x", "y", "w", "h"; "hud_card_area_min"; "hud_card_area_max"),
// each key given replacing its default. A missing file gives the defaults
// silently; a file that cannot be read or parsed, or a value of the wrong
// kind, gives the defaults and a warning.
BoardCalibration load_board_calibration();

// The client area of a table window as a BGR image (CV_8UC3): the window's own
// content first, what the screen shows of it when that is missing or black
// (mean of all bytes 5 or less); none when the window is gone, unmapped,
// minimised or black in both, or there is no desktop.
std::optional<cv::Mat> capture_hwnd(WindowHandle hwnd);

// The board region of an image, cut at the image's edges (may be empty); a
// view into `image`.
cv::Mat get_board_crop(const cv::Mat& image, const BoardRegion& region);

// Community cards in a board region: 0, 3, 4 or 5. Counted by colour
// (everything that is not felt green), else by edges.
int count_board_cards(const cv::Mat& region, double card_area_min = 500,
                      double card_area_max = 10000);

// Cards guessed from how little felt shows in each fifth of the region: 0, 3,
// 4 or 5.
int estimate_street_by_brightness(const cv::Mat& region);

// 0 to 2 -> 0 (chips, text, overlays on the felt); 3 and 4 as they are; 5 and
// more -> 5.
int _snap_card_count(int count);

// One table window's street detector. Lives and polls on the GUI thread.
class StreetDetector : public QObject {
  Q_OBJECT

 public:
  static constexpr int POLL_MS = 300;
  static constexpr int DEBOUNCE = 3;
  static constexpr int FORCE_COOLDOWN_TICKS = 7;

  // Reads the calibration and prepares the timer; nothing runs yet.
  explicit StreetDetector(WindowHandle hwnd, QObject* parent = nullptr);

  // Starts polling, unless there is no desktop to capture (logged).
  void start();
  void stop();
  // Reports `street` at once, also when it is the current one, and skips the
  // next FORCE_COOLDOWN_TICKS polls while the client clears the old board.
  void force_street(Street street);

  // One poll: the timer's slot.
  void _poll();

  WindowHandle hwnd() const { return m_hwnd; }
  bool is_running() const { return m_timer.isActive(); }
  Street current_street() const { return m_current_street; }
  Street pending_street() const { return m_pending_street; }
  int streak() const { return m_streak; }
  int cooldown() const { return m_cooldown; }
  const BoardCalibration& calibration() const { return m_calibration; }

 signals:
  void street_changed(velmarn::Street street);

 private:
  void confirm(Street detected);

  WindowHandle m_hwnd;
  Street m_current_street = Street::PREFLOP;
  Street m_pending_street = Street::PREFLOP;
  int m_streak = 0;
  int m_cooldown = 0;
  BoardCalibration m_calibration;
  QTimer m_timer;
};

}  // namespace velmarn

Q_DECLARE_METATYPE(velmarn::Street)
