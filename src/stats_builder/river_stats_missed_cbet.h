#pragma once

// River statistics: the missed continuation bet and the answer to a bet after it.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& river_stats_part5();
inline const std::vector<StatType>& RIVER_STATS_PART5 = river_stats_part5();

}  // namespace velmarn
