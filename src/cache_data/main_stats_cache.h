#pragma once

// Money results per player and standard period (hands, profit, EV, bb/100,
// their deviations, the showdown split and the run index), kept in
// main_stats_cache so the main window's header need not sum a player's hands
// on every read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmarn {

namespace pg {
class Connection;
}  // namespace pg

inline const std::vector<std::string> STANDARD_PERIODS = {"Overall", "Oggi", "Questo mese",
                                                          "Quest'anno"};

// One cached row as the header reads it.
struct MainStatsCacheRow {
  std::int64_t total_hands = 0;
  double total_profit = 0.0;
  double total_ev = 0.0;
  double avg_stake = 0.0;
  double bb_100 = 0.0;
  double evbb_100 = 0.0;
  std::optional<double> std_dev_bb_100;
  std::optional<double> std_dev_ev_bb_100;
  std::optional<double> showdown_bb_100;
  std::optional<double> non_showdown_bb_100;
  std::optional<double> run_index;

  bool operator==(const MainStatsCacheRow&) const = default;
};

// Counts of a rebuild: names given, rows written, periods that failed.
struct MainStatsRebuildResult {
  std::int64_t players = 0;
  std::int64_t rows = 0;
  std::int64_t errors = 0;
};

// Sums of one player's hands in one period, from which the figures follow.
struct MainStatsAggregates {
  std::int64_t total_hands = 0;
  double total_profit = 0.0;
  double total_ev = 0.0;
  double sum_stake = 0.0;
  double showdown_profit = 0.0;
  double non_showdown_profit = 0.0;
  std::int64_t n = 0;  // hands with stake > 0
  double sx = 0.0, sx2 = 0.0, sx3 = 0.0;
  double sy = 0.0, sy2 = 0.0;
  // Rows of players (hands sat in); kept on "Overall" rows only.
  std::int64_t seated_hands = 0;

  // The sums of two disjoint sets of hands.
  MainStatsAggregates& operator+=(const MainStatsAggregates& o);
};

// The figures written for one player and period.
MainStatsCacheRow compute_main_stats_figures(const MainStatsAggregates& a);

// Population skewness m3 / m2^1.5 of n values from their sums of powers; none
// for fewer than 4 values or no spread (all values equal).
std::optional<double> skewness_from_power_sums(std::int64_t n, double sx, double sx2, double sx3);

// Creates the table, its indexes and its computed-for column when missing; no commit.
void create_main_stats_cache_table(pg::Connection& cursor);

// True for a standard period with no stake filter (empty or "Tutti") and no
// room filter (empty or "Tutte").
bool cacheable_filters(const std::string& period_key,
                       const std::optional<std::string>& stake_filter = std::nullopt,
                       const std::optional<std::string>& room_filter = std::nullopt);

// The valid row of the player and period, or none when the filters are not
// cacheable, no valid row exists or the row was computed for an earlier
// period ("Oggi" of yesterday, last month, last year). Database errors are raised.
std::optional<MainStatsCacheRow> get_cached_main_stats(
    const std::string& player_name, const std::string& period_key,
    const std::optional<std::string>& stake_filter = std::nullopt,
    const std::optional<std::string>& room_filter = std::nullopt);

// Recomputes the rows of the given players, one set query per period. A
// period that fails is rolled back and its rows of these players are left
// invalid (never served, and recomputed by the next update).
MainStatsRebuildResult rebuild_main_stats_cache_for_players(
    const std::vector<std::string>& player_names,
    const std::vector<std::string>& periods = STANDARD_PERIODS);

// The same figures after an import, from the new hands only: each stored row
// advanced by the sums of the hands `new_hand_ids` (stored by that import,
// counted in no row yet). A row that cannot be advanced (missing, invalid,
// computed for an earlier period or without its sums) is recomputed over the
// player's hands of the period. Callers keep other imports from writing
// meanwhile (the import's write lock), so the new hands are counted once.
MainStatsRebuildResult update_main_stats_cache_for_new_hands(
    const std::vector<std::string>& player_names, const std::vector<std::string>& new_hand_ids,
    const std::vector<std::string>& periods = STANDARD_PERIODS);

// The same for every real player (anonymous eight-hex-digit names left out).
MainStatsRebuildResult rebuild_main_stats_cache_all_players();

// Of the given names, the one with the most rows in players (most hands sat
// in; the first name among equals), from the valid "Overall" rows; none when
// a name has no such row, so the caller counts the rows itself. Database
// errors are raised.
std::optional<std::string> most_seated_player_from_cache(const std::vector<std::string>& names);

}  // namespace velmarn
