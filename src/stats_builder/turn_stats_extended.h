#pragma once

// Turn statistics: answers to the double barrel, delayed continuation bets and probe bets.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& turn_stats_part2();
inline const std::vector<StatType>& TURN_STATS_PART2 = turn_stats_part2();

}  // namespace velmarn
