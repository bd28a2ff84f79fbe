/*
 * Turns the desktop's window listing into the list of tables the HUD follows and computes where
 * seat panels go over them. Each detection takes one snapshot from window_services(), drops
 * untitled windows and filters the rest by class, title and size. Two process-wide flags carry the
 * outcome of earlier listings from call to call, so a failed listing gives an empty result before
 * the first success and an exception after it. Placement keeps no state.
 */
#include "HUD/table_detector.h"

#include <atomic>
#include <stdexcept>

#include <QString>

#include "config/logging_config.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("HUD.table_detector");
  return logger;
}

bool contains_any(const std::string& text, const auto& words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// The tracker lists every 2 s: a desktop that cannot be listed is reported
// when it becomes so, not at every poll.
std::atomic<bool> g_listing_failed{false};
// Whether a listing ever succeeded: after that a listing that fails is a
// failed poll (the tables stay), not a desktop without tables.
std::atomic<bool> g_listed_once{false};

}  // namespace

bool _is_table_window(std::string_view title, int w, int h, std::string_view win32_class) {
  if (!win32_class.empty() && win32_class != POKER_CLIENT_WIN32_CLASS) return false;
  const std::string lowered =
      QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())).toLower().toStdString();
  if (!contains_any(lowered, TABLE_TITLE_KEYWORDS)) return false;
  // A title such as "Omaha Lobby" passes the keyword test above and is dropped here.
  if (contains_any(lowered, NON_TABLE_KEYWORDS)) return false;
  return w >= MIN_TABLE_WIDTH && h >= MIN_TABLE_HEIGHT;
}

std::vector<TableInfo> detect_poker_tables() {
  const auto windows = window_services()->list_windows();
  if (!windows) {
    if (g_listed_once) {
      // exchange() returns the previous value, so only the call that turns the flag on logs; the
      // exception still goes out on every failed call.
      if (!g_listing_failed.exchange(true)) {
        VLOG_WARNING(log(), "[TableDetector] Elenco delle finestre non riuscito: tavoli mantenuti");
      }
      throw std::runtime_error("elenco delle finestre non riuscito");
    }
    if (!g_listing_failed.exchange(true)) {
      VLOG_WARNING(log(),
                   "[TableDetector] Elenco delle finestre non disponibile (nessun display X11): "
                   "nessun tavolo rilevato");
    }
    return {};
  }
  // Set even when the listing holds no table: what counts is that the desktop answered.
  g_listed_once = true;
  if (g_listing_failed.exchange(false)) {
    VLOG_INFO(log(), "[TableDetector] Elenco delle finestre di nuovo disponibile");
  }
  std::vector<TableInfo> tables;
  for (const TopLevelWindow& window : *windows) {
    if (window.title.empty()) continue;
    if (!_is_table_window(window.title, window.outer.w, window.outer.h, window.window_class)) {
      continue;
    }
    tables.push_back(TableInfo{window.handle, window.title, window.outer.x, window.outer.y,
                               window.outer.w, window.outer.h});
  }
  return tables;
}

std::pair<double, double> seat_template_fraction(int seat_idx, int n_seats) {
  const SeatTemplate& chosen = n_seats == 9 ? SEAT_TEMPLATES[1] : SEAT_TEMPLATES[0];
  for (const SeatFraction& s : chosen.seats) {
    if (s.seat == seat_idx) return {s.x, s.y};
  }
  return {0.5, 0.5};
}

QPoint get_seat_position(int seat_idx, int n_seats, const TableInfo& table) {
  const auto [fx, fy] = seat_template_fraction(seat_idx, n_seats);
  // The sum is truncated, not the offset: seat 1 of 6 on an 801x601 window at (100, 50) gives
  // 500.5 and 554.84, so (500, 554).
  return QPoint(static_cast<int>(table.x + table.w * fx), static_cast<int>(table.y + table.h * fy));
}

}  // namespace velmarn
