/*
 * Turns stored window fractions into screen points for the player panels, and dragged screen
 * points back into fractions. The constructor fills m_saved from the live rows, and
 * _get_panel_position reads only that map. A save changes the map first and the database second,
 * so later lookups need no reload. A position is held under a table key and a seat key, with the
 * seat key serving tables that have no position of their own. Database exceptions are caught and
 * logged here, so callers see only false, an empty optional or an empty map.
 */
#include "HUD/_overlay_position_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "config/logging_config.h"
#include "database/connection_pool.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("HUD.positions");
  return logger;
}

// Pixel offsets indexed by seat - 1. Screen y grows downward, so seat 1 sits below the centre,
// seat 4 above it, and the seats run clockwise.
constexpr QPoint SEAT_OFFSETS[6] = {{0, 180},    {-270, 120}, {-270, -120},
                                    {0, -200},   {270, -120}, {270, 120}};

// The cast cuts toward zero: a window at x = 100 with width 801 and rel_x 0.5 gives 100 + 400 =
// 500.
QPoint over_window(const TableInfo& window, const RelPosition& rel) {
  return {window.x + static_cast<int>(window.w * rel.rel_x),
          window.y + static_cast<int>(window.h * rel.rel_y)};
}

// A window without extent yields the middle instead of a division by zero. Offsets beyond the
// window are clamped: -50 of 800 becomes 0.0 and 1000 of 800 becomes 1.0.
double fraction_of(int offset, int size) {
  if (size == 0) return 0.5;
  return round_fraction(std::clamp(static_cast<double>(offset) / size, 0.0, 1.0));
}

// The number of bound values follows b, so the SQL must have two placeholders when b is set and
// one when it is not. Exceptions pass to the caller.
std::optional<RelPosition> load_one(const char* sql, int a, std::optional<int> b) {
  auto conn = get_postgres_connection();
  auto r = b ? conn->exec(sql, a, *b) : conn->exec(sql, a);
  if (r.empty()) return std::nullopt;
  return RelPosition{r[0].get<double>(0), r[0].get<double>(1)};
}

}  // namespace

QPoint fallback_panel_position(int seat) {
  // The second modulo keeps the index in 0 to 5 for any small or negative seat: seat 7 gives 0,
  // and seat 0 gives (-1 + 6) % 6 = 5.
  const int index = ((seat - 1) % 6 + 6) % 6;
  return FALLBACK_CENTER + SEAT_OFFSETS[index];
}

std::string generic_position_key(int seat) { return "seat_" + std::to_string(seat); }

// An empty name gives "::seat_3", which is not the generic key "seat_3"; lookups therefore test
// the name before using this key.
std::string table_position_key(const QString& table_name, int seat) {
  return table_name.toStdString() + "::seat_" + std::to_string(seat);
}

double round_fraction(double value) {
  // The decimal text rounds the exact binary value, as a decimal round does.
  char buf[32];
  // Both calls use the same C locale, so the decimal sign written here is the one strtod expects.
  std::snprintf(buf, sizeof buf, "%.4f", value);
  return std::strtod(buf, nullptr);
}

_OverlayPositionManager::_OverlayPositionManager() { _load_positions(); }

void _OverlayPositionManager::_load_positions() {
  try {
    auto conn = get_postgres_connection();
    auto r = conn->exec(
        "SELECT seat, table_name, rel_x, rel_y FROM hud_positions WHERE namespace = $1",
        std::string(POSITIONS_LIVE));
    for (const auto& row : r) {
      const int seat = row.get<int>(0);
      const std::string table = row[1].is_null() ? std::string() : row.get<std::string>(1);
      const RelPosition rel{row.get<double>(2), row.get<double>(3)};
      // A row with a table name fills two keys: table "Uno", seat 3 sets "Uno::seat_3" and
      // "seat_3". A null or empty name fills only the seat key.
      if (!table.empty()) {
        m_saved.insert_or_assign(table_position_key(QString::fromStdString(table), seat), rel);
      }
      m_saved.insert_or_assign(generic_position_key(seat), rel);
    }
  } catch (const std::exception& e) {
    // Drops rows read before the failure, so the map holds a whole load or nothing.
    m_saved.clear();
    VLOG_ERROR(log(), "Error loading HUD positions from DB: {}", e.what());
  }
}

QPoint _OverlayPositionManager::_get_panel_position(int seat, const QString& table_name,
                                                    const std::optional<TableInfo>& window,
                                                    int players_at_table) const {
  if (window) {
    if (!table_name.isEmpty()) {
      if (const RelPosition* rel = m_saved.get(table_position_key(table_name, seat))) {
        return over_window(*window, *rel);
      }
    }
    if (const RelPosition* rel = m_saved.get(generic_position_key(seat))) {
      return over_window(*window, *rel);
    }
    // A count of zero or less falls back to a six-seat template.
    return get_seat_position(seat, players_at_table > 0 ? players_at_table : 6, *window);
  }
  return fallback_panel_position(seat);
}

// Checks the same keys as _get_panel_position but not the window, so true does not mean that a
// saved position is in use right now.
bool _OverlayPositionManager::has_saved_position(int seat, const QString& table_name) const {
  return (!table_name.isEmpty() && m_saved.contains(table_position_key(table_name, seat))) ||
         m_saved.contains(generic_position_key(seat));
}

bool _OverlayPositionManager::_save_player_position_impl(const PanelPlacement& panel) {
  // The seat builds the keys and the window scales the point; without either there is nothing to
  // store.
  if (!panel.seat || !panel.window) {
    VLOG_INFO(log(), "Saved HUD position for {}: ({}, {}) \u2014 no table detected",
              panel.player.toStdString(), panel.screen_pos.x(), panel.screen_pos.y());
    return false;
  }
  const TableInfo& window = *panel.window;
  // For a window at (100, 50) sized 800 x 600, a panel at (300, 200) gives 200 / 800 = 0.25 and
  // 150 / 600 = 0.25.
  const RelPosition rel{fraction_of(panel.screen_pos.x() - window.x, window.w),
                        fraction_of(panel.screen_pos.y() - window.y, window.h)};
  const int seat = *panel.seat;
  m_saved.insert_or_assign(table_position_key(panel.table_name, seat), rel);
  // The latest save at any table also becomes the seat's default for tables without their own
  // entry.
  m_saved.insert_or_assign(generic_position_key(seat), rel);
  // The map is already updated, so a failed write leaves the new position in use for this object's
  // lifetime.
  _db_upsert_position(POSITIONS_LIVE, seat, rel.rel_x, rel.rel_y, panel.table_name.toStdString(),
                      0);
  VLOG_INFO(log(), "Saved HUD position seat {} table='{}': rel=({:.3f},{:.3f})", seat,
            panel.table_name.toStdString(), rel.rel_x, rel.rel_y);
  return true;
}

void _OverlayPositionManager::_save_all_positions(const std::vector<PanelPlacement>& panels) {
  // When two panels share a seat number at different tables, the later one in the list sets the
  // common seat key.
  for (const auto& panel : panels) _save_player_position_impl(panel);
  VLOG_INFO(log(), "[HUD] Posizioni salvate per {} pannelli", panels.size());
}

bool _OverlayPositionManager::_db_upsert_position(const std::string& ns, int seat, double rel_x,
                                                  double rel_y, const std::string& table_name,
                                                  int table_size) {
  try {
    auto conn = get_postgres_connection();
    conn->exec(
        "INSERT INTO hud_positions (namespace, table_size, seat, table_name, rel_x, rel_y) "
        "VALUES ($1, $2, $3, $4, $5, $6) "
        "ON CONFLICT ON CONSTRAINT uq_hud_positions DO UPDATE SET rel_x = EXCLUDED.rel_x, "
        "rel_y = EXCLUDED.rel_y, updated_at = NOW()",
        ns, table_size, seat, table_name, rel_x, rel_y);
    conn->commit();
    return true;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error saving HUD position to DB: {}", e.what());
    return false;
  }
}

std::optional<RelPosition> _OverlayPositionManager::_db_load_replayer_position(int table_size,
                                                                               int seat) {
  try {
    return load_one(
        "SELECT rel_x, rel_y FROM hud_positions WHERE namespace = 'replayer' "
        "AND table_size = $1 AND seat = $2 LIMIT 1",
        table_size, seat);
  } catch (const std::exception& e) {
    // The caller cannot tell a failed query from a missing row: both give an empty optional.
    VLOG_DEBUG(log(), "Replayer position load failed (table_size={}, seat={}): {}", table_size,
               seat, e.what());
    return std::nullopt;
  }
}

// Reads only the seat's row with an empty table name, never one saved for a named table.
std::optional<RelPosition> _OverlayPositionManager::_db_load_live_position(int seat) {
  try {
    return load_one(
        "SELECT rel_x, rel_y FROM hud_positions WHERE namespace = 'live' "
        "AND seat = $1 AND table_name = '' LIMIT 1",
        seat, std::nullopt);
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "Live position load failed (seat={}): {}", seat, e.what());
    return std::nullopt;
  }
}

}  // namespace velmarn
