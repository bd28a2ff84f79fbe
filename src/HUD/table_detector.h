#pragma once

// The poker client's table windows among the desktop's top-level windows, and
// the seat templates that place a panel over a table window when no position
// was saved.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPoint>

#include "HUD/window_services.h"

namespace velmarn {

// One detected table window.
struct TableInfo {
  WindowHandle hwnd = 0;  // 0 when the listing gives no handles
  std::string title;
  int x = 0;  // outer window rectangle, screen pixels
  int y = 0;
  int w = 0;
  int h = 0;
  friend bool operator==(const TableInfo&, const TableInfo&) = default;
};

// The window class of the poker client's table windows.
inline constexpr std::string_view POKER_CLIENT_WIN32_CLASS = "GLFW30";
// A table's title names its game with one of these (compared in lower case).
inline constexpr std::array<std::string_view, 9> TABLE_TITLE_KEYWORDS = {
    "hold'em",   "holdem", "omaha",     "no limit",  "pot limit",
    "fixed limit", "5-card", "6+ hold", "short deck"};
// Other windows of the client whose titles may name a game too.
inline constexpr std::array<std::string_view, 7> NON_TABLE_KEYWORDS = {
    "lobby", "cashier", "settings", "chat", "hand history", "notification", "tournament registr"};
inline constexpr int MIN_TABLE_WIDTH = 400;
inline constexpr int MIN_TABLE_HEIGHT = 300;

// Whether a window is a table window. win32_class "" means no class is known,
// and none is tested.
bool _is_table_window(std::string_view title, int w, int h, std::string_view win32_class);

// The table windows among the visible top-level windows, in the listing's
// order; empty when there is none or the desktop cannot be listed at all
// (logged as a warning). A listing that fails after one has succeeded throws
// std::runtime_error: the caller keeps the tables it knows.
std::vector<TableInfo> detect_poker_tables();

// Top-left corners of panels by seat number, as fractions of the table
// window's width and height.
struct SeatFraction {
  int seat;
  double x;
  double y;
};
inline constexpr std::array<SeatFraction, 6> SEAT_TEMPLATE_6 = {{{1, 0.5, 0.84},
                                                                 {2, 0.18, 0.7},
                                                                 {3, 0.08, 0.4},
                                                                 {4, 0.28, 0.08},
                                                                 {5, 0.72, 0.08},
                                                                 {6, 0.88, 0.4}}};
inline constexpr std::array<SeatFraction, 9> SEAT_TEMPLATE_9 = {{{1, 0.5, 0.88},
                                                                 {2, 0.28, 0.8},
                                                                 {3, 0.08, 0.62},
                                                                 {4, 0.08, 0.38},
                                                                 {5, 0.28, 0.16},
                                                                 {6, 0.5, 0.06},
                                                                 {7, 0.72, 0.16},
                                                                 {8, 0.88, 0.38},
                                                                 {9, 0.72, 0.62}}};
struct SeatTemplate {
  int n_seats;
  std::span<const SeatFraction> seats;
};
inline constexpr std::array<SeatTemplate, 2> SEAT_TEMPLATES = {
    {{6, SEAT_TEMPLATE_6}, {9, SEAT_TEMPLATE_9}}};

// The template's fractions of a seat: the 9-seat template when n_seats is 9,
// the 6-seat one otherwise; a seat the template lacks takes the centre.
std::pair<double, double> seat_template_fraction(int seat_idx, int n_seats);

// The screen point of a seat's panel over `table`: the window's corner plus
// the template's fractions of its size, truncated toward zero.
QPoint get_seat_position(int seat_idx, int n_seats, const TableInfo& table);

}  // namespace velmarn
