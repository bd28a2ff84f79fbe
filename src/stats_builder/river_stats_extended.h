#pragma once

// River statistics: answers to a donk bet and the limp-bet triple barrel.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& river_stats_part2();
inline const std::vector<StatType>& RIVER_STATS_PART2 = river_stats_part2();

}  // namespace velmarn
