#pragma once

// River statistics: the river bettor's answer to a raise.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& river_stats_part3();
inline const std::vector<StatType>& RIVER_STATS_PART3 = river_stats_part3();

}  // namespace velmarn
