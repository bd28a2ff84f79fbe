#pragma once

// Turn statistics: answers to the double barrel, directly and after a check.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& turn_cbet_stats();
inline const std::vector<StatType>& TURN_CBET_STATS = turn_cbet_stats();

}  // namespace velmarn
