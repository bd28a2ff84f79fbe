#pragma once

// River statistics: triple barrel by position and success, bets against a missed continuation bet.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& river_stats_part4();
inline const std::vector<StatType>& RIVER_STATS_PART4 = river_stats_part4();

}  // namespace velmarn
