#pragma once

// Bulk writer of player_stats_cache: COPY for large loads, a batched upsert
// for replacing cells in place. Both commit the connection they write on.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/pg_connection.h"

namespace velmarn {

// One cell of the statistics cache handed to the writer. Missing values are
// written as: player and stat_name empty text, value 0.0, numerator 0,
// denominator 1; empty dimensions (and a player count of 0) as NULL.
struct StatsDataRow {
  std::optional<std::string> player;
  std::optional<std::string> stat_name;
  std::optional<std::string> position;
  std::optional<std::string> stack_range;
  std::optional<int> player_count;
  std::optional<double> value;
  std::optional<std::int64_t> numerator;
  std::optional<std::int64_t> denominator;
};

class BulkOperationsManager {
 public:
  static constexpr std::array<std::string_view, 1> ALLOWED_TABLES = {"player_stats_cache"};
  static constexpr std::array<std::string_view, 9> STATS_COPY_COLUMNS = {
      "player_name", "stat_name",   "position",    "stack_range", "player_count",
      "stat_value",  "count_value", "sample_size", "is_valid"};
  static constexpr std::size_t DEFAULT_BATCH_SIZE = 5000;

  BulkOperationsManager() = default;

  // COPY of every row (is_valid true) and commit. With no connection a pooled
  // one is borrowed for the call. Returns (rows written, seconds).
  std::pair<std::int64_t, double> bulk_insert_stats_copy(
      const std::vector<StatsDataRow>& stats_data,
      std::string_view table_name = "player_stats_cache", pg::Connection* connection = nullptr);

  // Inserts batch_size rows per statement; a row meeting an existing cell
  // (same player, statistic, position or "", stack range or "", player count
  // or 0) replaces its figures, makes it valid and stamps updated_at. Commits.
  std::pair<std::int64_t, double> bulk_upsert_stats(
      const std::vector<StatsDataRow>& stats_data,
      std::string_view table_name = "player_stats_cache",
      std::int64_t batch_size = DEFAULT_BATCH_SIZE, pg::Connection* connection = nullptr);
};

}  // namespace velmarn
