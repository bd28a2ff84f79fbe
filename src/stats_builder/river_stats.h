#pragma once

// River statistics: triple barrel, donk bet and the answers to them.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& river_stats_part1();
inline const std::vector<StatType>& RIVER_STATS_PART1 = river_stats_part1();

}  // namespace velmarn
