#pragma once

// Turn statistics: double barrel by position and success, bets against a missed continuation bet.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& turn_stats_part4();
inline const std::vector<StatType>& TURN_STATS_PART4 = turn_stats_part4();

}  // namespace velmarn
