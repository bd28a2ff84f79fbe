#pragma once

// The single statistic popup: one statistic of one player by position,
// narrowed by player count and stack size, with the player's bet-size
// distribution for the statistics that describe a bet or raise. The opener
// supplies the breakdown; the popup reads only the sizes and sample hands.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "HUD/_stat_popup_common.h"
#include "HUD/hud_stats_engine.h"
#include "config/keyed_table.h"

class QComboBox;
class QLabel;
class QTableWidget;

namespace velmarn {

// The statistics with a sizing section: the flag column of hand_action_flags
// that marks their hands and the street of the sized action.
struct SizingStatFlag {
  std::string_view stat_id;
  std::string_view flag_column;
  std::string_view street;
};
inline constexpr std::array<SizingStatFlag, 16> SIZING_STAT_FLAGS = {{
    {"cbet_flop", "is_cbet_flop", "flop"},
    {"cbet_turn", "is_cbet_turn", "turn"},
    {"cbet_river", "is_cbet_river", "river"},
    {"donk_flop", "is_donk_bet_flop", "flop"},
    {"donk_bet_flop", "is_donk_bet_flop", "flop"},
    {"donk_bet_turn", "is_donk_bet_turn", "turn"},
    {"donk_bet_river", "is_donk_bet_river", "river"},
    {"probe_turn", "is_probe_bet_turn", "turn"},
    {"double_barrel", "is_cbet_turn", "turn"},
    {"double_barrel_limp_bet", "is_cbet_turn", "turn"},
    {"triple_barrel", "is_cbet_river", "river"},
    {"triple_barrel_limp_bet", "is_cbet_river", "river"},
    {"river_bet", "is_donk_bet_river", "river"},
    {"3bet_preflop", "is_three_bettor", "preflop"},
    {"three_bet", "is_three_bettor", "preflop"},
    {"open_raise", "is_first_pfr", "preflop"},
}};
const SizingStatFlag* find_sizing_stat(std::string_view stat_id);

inline constexpr std::array<std::string_view, 9> VALID_FLAG_COLUMNS = {
    "is_cbet_flop",     "is_cbet_turn",     "is_cbet_river",     "is_donk_bet_flop",
    "is_donk_bet_turn", "is_donk_bet_river", "is_probe_bet_turn", "is_three_bettor",
    "is_first_pfr"};

// Older stored size categories and the bucket each counts under; any other
// stored value is its own bucket name.
inline constexpr KeyedTable<std::string_view, 10> SIZING_DB_TO_CANONICAL = {{{
    {"tiny", "Tiny"},
    {"small", "Small"},
    {"half_pot", "Half Pot"},
    {"two_thirds", "2/3 Pot"},
    {"three_quarters", "3/4 Pot"},
    {"pot", "Full Pot"},
    {"overbet", "Overpot"},
    {"overbet_plus", "Overpot Plus"},
    {"min_bet", "2x Pot"},
    {"allin", "Allin"},
}}};

struct BoardFilter {
  std::string_view label;
  std::optional<std::string_view> column;  // of board_type_extended; none: no filter
};
inline constexpr std::array<BoardFilter, 8> BOARD_FILTERS = {{
    {"Tutte", std::nullopt},
    {"Paired", "flop_is_paired"},
    {"Monotone", "flop_is_monotone"},
    {"Flush Draw", "flop_has_flush_draw"},
    {"Rainbow", "flop_is_rainbow"},
    {"Dry", "flop_is_dry"},
    {"Two-tone", "flop_is_two_tone"},
    {"Broadway", "flop_is_broadway"},
}};
inline constexpr std::array<std::string_view, 8> BOARD_FILTER_COLUMNS = {
    "flop_is_dry",     "flop_is_set",      "flop_is_paired",   "flop_is_rainbow",
    "flop_is_broadway", "flop_is_monotone", "flop_is_two_tone", "flop_has_flush_draw"};

struct SizingBucketRow {
  std::string bucket;
  std::int64_t count = 0;
  double percent = 0.0;  // of all the player's sized actions, one decimal
};

// The player's sized bets and raises on the statistic's street in the hands
// its flag marks (optionally only on flops of the board column), one row per
// bucket in canonical order; empty when there are none. Throws ValueError for
// a column outside the fixed lists and the database error of the query.
std::vector<SizingBucketRow> load_sizing_distribution(
    const std::string& player_name, const std::string& stat_id,
    const std::optional<std::string>& board_column = std::nullopt);

class StatPopup : public HudPopupBase {
  Q_OBJECT

 public:
  static constexpr int WIDTH = 340;

  // stat_name: a statistic id, or the display name a report uses.
  StatPopup(const QString& player_name, const QString& stat_name, QWidget* parent = nullptr);

  // Ignored when empty; else stored, the position table refilled and the
  // sizing distribution reloaded.
  void populate_data(const StatBreakdown& data);
  void show_empty_state();
  // Selects 2 to 6 in "N° player:"; any other value changes nothing.
  void set_default_player_count(std::optional<int> count);

  // Whether a breakdown loaded for (player, statistic) belongs to this popup.
  bool accepts(const QString& player_name, const QString& stat_id) const;

  const QString& stat_name() const { return m_stat_name; }
  bool sizing_shown() const { return m_sizing != nullptr; }
  const std::optional<StatBreakdown>& data() const { return m_data; }
  QComboBox* player_count_combo() const { return m_pc_combo; }
  QComboBox* stack_combo() const { return m_sr_combo; }
  QComboBox* board_combo() const { return m_board_combo; }
  QTableWidget* position_table() const { return m_table; }
  QTableWidget* sizing_table() const { return m_sizing_table; }

 private:
  void refresh_table();
  void reload_sizing();
  void fit_table(QTableWidget* table);

  QString m_stat_name;
  const SizingStatFlag* m_sizing;
  std::optional<StatBreakdown> m_data;
  QComboBox* m_pc_combo;
  QComboBox* m_sr_combo;
  QTableWidget* m_table;
  QComboBox* m_board_combo = nullptr;
  QTableWidget* m_sizing_table = nullptr;
  bool m_sizing_failed = false;
};

}  // namespace velmarn
