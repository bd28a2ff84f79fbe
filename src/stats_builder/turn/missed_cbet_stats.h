#pragma once

// Turn statistics: the missed continuation bet and the answer to a bet after it.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& turn_stats_part5();
inline const std::vector<StatType>& TURN_STATS_PART5 = turn_stats_part5();

}  // namespace velmarn
