#pragma once

// Per-player engine of the batch fallback: each statistic's own breakdown for
// one player, rows filtered by the minimum sample of their depth.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "shared/ordered_map.h"
#include "stats_builder/base_statistic.h"

namespace velmarn {

class DimensionalStatsCalculator {
 public:
  // Minimum sample_size of a kept row by depth 0 to 3.
  static constexpr std::array<std::int64_t, 4> MIN_SAMPLE_BY_DEPTH = {1, 1, 1, 1};

  DimensionalStatsCalculator();

  // Statistic id -> breakdown rows kept, in the order of stat_names. Unknown
  // ids and failing statistics give no rows (logged).
  OrderedMap<std::string, std::vector<StatResult>> calculate_player_dimensional_stats(
      const std::string& player_name, const std::vector<std::string>& stat_names);

 private:
  std::shared_ptr<spdlog::logger> m_log;
};

}  // namespace velmarn
