#pragma once

// Turn statistics: double barrel, donk bet and limp-bet double barrel with their answers.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& turn_stats_part1();
inline const std::vector<StatType>& TURN_STATS_PART1 = turn_stats_part1();

}  // namespace velmarn
