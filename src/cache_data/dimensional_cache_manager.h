#pragma once

// Reads of player_stats_cache for single cells and for the cells of one
// statistic. Only valid rows (is_valid NULL or true) are seen, dimensions
// match exactly (none = the aggregate over that dimension), and a database
// or conversion failure answers as if nothing had been found.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "shared/ordered_map.h"

namespace velmarn {

struct CachedStatRow {
  std::string player_name;
  std::string stat_name;
  double value = 0.0;
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
  std::optional<std::string> position;
  std::optional<std::string> stack_range;
  std::optional<int> player_count;
  std::string dimension_type;
  int dimension_depth = 0;
  std::string updated_at;  // server text of the timestamp
};

class DimensionalCacheManager {
 public:
  DimensionalCacheManager();

  // The row of exactly that cell, or none. An empty position or stack range
  // and a player count of 0 ask for the aggregate.
  std::optional<CachedStatRow> get_dimensional_stat_from_cache(
      const std::string& player_name, const std::string& stat_name,
      const std::optional<std::string>& position = std::nullopt,
      const std::optional<std::string>& stack_range = std::nullopt,
      std::optional<int> player_count = std::nullopt);

  // Every valid cell of the statistic, by position, stack range, player count
  // (a NULL text sorting as "~", a NULL count as 0).
  std::vector<CachedStatRow> get_all_dimensional_stats(const std::string& player_name,
                                                       const std::string& stat_name);

  // Statistic name -> row of that exact cell, for the ids that have one; one
  // query whatever the number of ids.
  OrderedMap<std::string, CachedStatRow> get_stats_batch_from_cache(
      const std::string& player_name, const std::vector<std::string>& stat_ids,
      const std::optional<std::string>& position = std::nullopt,
      const std::optional<std::string>& stack_range = std::nullopt,
      std::optional<int> player_count = std::nullopt);

  // The same cell in one query, its invalid rows apart: the values they hold
  // are those they had when last valid (an import marks rows invalid without
  // changing them, until the player's rows are rebuilt).
  struct CellRows {
    OrderedMap<std::string, CachedStatRow> valid;
    OrderedMap<std::string, CachedStatRow> invalid;
  };
  CellRows get_stats_batch_with_invalid(const std::string& player_name,
                                        const std::vector<std::string>& stat_ids,
                                        const std::optional<std::string>& position = std::nullopt,
                                        const std::optional<std::string>& stack_range = std::nullopt,
                                        std::optional<int> player_count = std::nullopt);

 private:
  std::shared_ptr<spdlog::logger> m_log;
};

}  // namespace velmarn
