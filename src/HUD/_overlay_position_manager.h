#pragma once

// Where the overlay puts a player's panel, and the positions the user saved by
// dragging: fractions of the table window kept in hud_positions (namespace
// "live", one row per table and seat), read once when the overlay starts and
// written through on every save. The hand replayer keeps its own rows in the
// same table (namespace "replayer") through the static helpers.

#include <QPoint>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "HUD/table_detector.h"
#include "shared/ordered_map.h"

namespace velmarn {

struct RelPosition {
  double rel_x = 0.0;
  double rel_y = 0.0;
  friend bool operator==(const RelPosition&, const RelPosition&) = default;
};

inline constexpr const char* POSITIONS_LIVE = "live";
inline constexpr const char* POSITIONS_REPLAYER = "replayer";

// Where panels go when no table window is known: this point plus an offset by seat.
inline constexpr QPoint FALLBACK_CENTER{960, 540};
QPoint fallback_panel_position(int seat);

// "seat_3" (any table) and "Tavolo Uno::seat_3" (one table).
std::string generic_position_key(int seat);
std::string table_position_key(const QString& table_name, int seat);

// A fraction rounded to four decimals.
double round_fraction(double value);

// One panel as the overlay sees it when saving.
struct PanelPlacement {
  QString player;
  QString table_name;         // "" when the panel's table is unknown
  std::optional<int> seat;    // none when the player has no seat
  std::optional<TableInfo> window;  // the panel's detected table window
  QPoint screen_pos;          // the panel's top-left corner on the screen
};

class _OverlayPositionManager {
 public:
  // Loads the saved positions.
  _OverlayPositionManager();

  const OrderedMap<std::string, RelPosition>& saved_positions() const { return m_saved; }

  // A panel's top-left corner on the screen: saved for the table, saved for
  // the seat, the seat template, or the fall-back point, in this order; saved
  // positions count only over a known table window. players_at_table sizes
  // the template (6 when 0).
  QPoint _get_panel_position(int seat, const QString& table_name,
                             const std::optional<TableInfo>& window, int players_at_table) const;
  // Whether the user placed the seat's panel himself (at this table or any).
  bool has_saved_position(int seat, const QString& table_name) const;

  // The save at a drag's end: stored per table and per seat and written to
  // the table when the panel has a seat and a detected table window; else
  // only logged. Returns whether it stored the position.
  bool _save_player_position_impl(const PanelPlacement& panel);
  // "Salva posizioni": every panel of the overlay.
  void _save_all_positions(const std::vector<PanelPlacement>& panels);

  // One row; errors are logged, never raised. Returns whether it was written.
  static bool _db_upsert_position(const std::string& ns, int seat, double rel_x, double rel_y,
                                  const std::string& table_name = "", int table_size = 0);
  static std::optional<RelPosition> _db_load_replayer_position(int table_size, int seat);
  static std::optional<RelPosition> _db_load_live_position(int seat);

 private:
  void _load_positions();

  OrderedMap<std::string, RelPosition> m_saved;
};

}  // namespace velmarn
