#pragma once

// Set-based generation of the statistics cache: one grouping-sets query per
// street over hand_action_flags, one over the line patterns and three for the
// general statistics, whatever the number of players. The full path replaces
// the whole table, the per-player path the rows of the given players.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "database/pg_connection.h"
#include "shared/ordered_map.h"
#include "stats_builder/_cache_replacement.h"

namespace velmarn {

// What a flag statistic counts per cell, as conditions over one
// hand_action_flags row f (one row per hand and player, so counting rows
// counts distinct hands of the player).
struct StatSql {
  std::string numerator;                    // rows counted by the numerator
  std::string denominator;                  // rows counted by the denominator; "" = every row
  std::vector<std::string> row_conditions;  // declared row conditions; "" list when folded in
  bool declared = false;                    // from declared dimensional attributes
};

using StatSqlMap = OrderedMap<std::string, StatSql>;

// The process-wide statistic SQL map, built once (thread-safe) from the
// registry in registry order: declared dimensional attributes where a
// statistic has them, the common form otherwise. Statistics without a
// numerator are left out.
const StatSqlMap& statistic_sql_map();

// Trimmed, leading "AND " words dropped, empty ones dropped.
std::vector<std::string> clean_row_conditions(const std::vector<std::string>& conditions);
// The two conditions over f that the bulk columns count ("" = every row).
std::string numerator_condition_sql(const StatSql& sql);
std::string denominator_condition_sql(const StatSql& sql);
// The two bulk columns of a statistic (aggregates over f).
std::string numerator_column_sql(const StatSql& sql);
std::string denominator_column_sql(const StatSql& sql);

// The statistics of one street that the map covers, in registry order.
struct StreetGroup {
  std::string street;
  std::vector<std::string> stat_ids;
};
std::vector<StreetGroup> street_groups();

// The grouping-sets query of one street group; with restricted, over the
// players bound as $1 (a text array) only. With probe_per_row, conditions
// that read other tables are probed row by row (few rows) rather than left
// to a plan that may scan those tables whole (the cheaper one over many).
std::string build_street_query(const StreetGroup& group, bool restricted,
                               bool probe_per_row = false);
// Flag rows up to which the per-player path probes conditions row by row:
// about where the two plans cost the same on a 500,000-hand database.
inline constexpr std::int64_t PER_ROW_PROBE_MAX_ROWS = 150'000;

inline constexpr std::array<const char*, 10> _LINE_SPECS = {
    "xxb_raised_pot", "xxb_limped_pot", "xbx_raised_pot", "xbx_limped_pot", "bxx_raised_pot",
    "bxx_limped_pot", "bbx_raised_pot", "bbx_limped_pot", "bxb_raised_pot", "bxb_limped_pot"};
inline constexpr std::array<const char*, 3> GENERAL_STAT_IDS = {"af_general", "wtsd_general",
                                                                "wsd_general"};

// The line query (all players, or the players bound as $1).
std::string build_lines_query(bool restricted);
// Its pieces, also counted by the incremental update: the per (hand, player)
// facts over actions a; each hand's line over ph (the players' hands, with
// pot: the raised pots) and facts fa, from "CASE" to the WHERE that keeps
// complete lines; the ten counts in _LINE_SPECS order, then the raised-pot
// and limped-pot denominators, over those lines.
std::string line_facts_columns();
std::string line_of_hand_sql();
std::string line_counts_sql();

struct GroupBreakdown {
  std::int64_t stats = 0;
  double query_s = 0.0;
  std::int64_t rows = 0;  // query rows
  std::optional<double> convert_s;
};

struct BulkGenerationResult {
  std::int64_t players_processed = 0;
  std::int64_t stats_calculated = 0;
  std::int64_t dimensions_generated = 0;
  std::int64_t errors = 0;
  double elapsed_s = 0.0;
  OrderedMap<std::string, GroupBreakdown> bulk_query_breakdown;
  std::optional<double> bulk_insert_elapsed_s;
  std::vector<std::string> generated_stat_ids;
  // Phases of the replacement (for logs and benchmarks).
  ReplacementTimings replacement;
};

struct PlayerGenerationResult {
  double elapsed_s = 0.0;
  OrderedMap<std::string, GroupBreakdown> query_breakdown;
  bool dry_run = false;
  std::int64_t players_requested = 0;
  std::optional<double> bulk_insert_elapsed_s;
  std::vector<std::string> generated_stat_ids;
  std::optional<std::int64_t> dimensions_computed;   // dry run only
  std::optional<std::int64_t> dimensions_generated;  // otherwise
  std::optional<std::int64_t> players_processed;     // otherwise
};

struct GroupRows {
  std::vector<CacheRow> rows;
  double elapsed_s = 0.0;
  std::vector<std::string> stat_ids;
};

class BulkStatsGenerator {
 public:
  static constexpr int _DEFAULT_STREET_WORKERS = 4;
  // Minimum denominator of a row by depth 0 to 3.
  static constexpr std::array<std::int64_t, 4> _DEPTH_THRESHOLDS = {1, 1, 1, 1};
  static constexpr const char* READ_WORK_MEM = "256MB";

  BulkStatsGenerator();

  // Replaces the whole table. Raises on a failure of the street queries or
  // of the write (the table is then left empty with its keys).
  BulkGenerationResult generate_all_flag_stats(const std::string& table_name = PLAYER_STATS_CACHE,
                                               std::optional<int> max_workers = std::nullopt);

  // Replaces the rows of the given players (committed). Raises on failure,
  // leaving the cache as it was.
  PlayerGenerationResult generate_for_players(const std::vector<std::string>& player_names,
                                              const std::string& table_name = PLAYER_STATS_CACHE,
                                              bool dry_run = false);

  // Their group for all players.
  GroupRows generate_general_stats(const std::string& table_name = PLAYER_STATS_CACHE);
  GroupRows generate_line_stats(const std::string& table_name = PLAYER_STATS_CACHE);

  // Full replacement of the table by the rows; returns its seconds.
  double _persist_all_flag_rows(const std::string& table_name, const std::vector<CacheRow>& rows,
                                std::optional<int> copy_workers = std::nullopt);
  // Per-player replacement on the caller's connection, committed.
  double _persist_player_rows(pg::Connection& conn, const std::set<std::string>& players,
                              const std::string& table_name, const std::vector<CacheRow>& rows);

  std::int64_t stats_calculated() const;
  std::int64_t errors() const { return m_errors; }

 private:
  void add_stats_calculated(std::int64_t n);

  std::shared_ptr<spdlog::logger> m_log;
  mutable std::mutex m_counter_lock;
  std::int64_t m_stats_calculated = 0;
  std::int64_t m_errors = 0;
  std::optional<std::chrono::steady_clock::time_point> m_start_time;
  std::optional<std::chrono::steady_clock::time_point> m_end_time;
};

}  // namespace velmarn
