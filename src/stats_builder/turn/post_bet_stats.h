#pragma once

// Turn statistics: the turn bettor's answer to a raise.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& turn_stats_part3();
inline const std::vector<StatType>& TURN_STATS_PART3 = turn_stats_part3();

}  // namespace velmarn
