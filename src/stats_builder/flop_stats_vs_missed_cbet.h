#pragma once

// Flop statistics: continuation bet by position and success, bets against a missed continuation
// bet.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& flop_stats_part4();
inline const std::vector<StatType>& FLOP_STATS_PART4 = flop_stats_part4();

}  // namespace velmarn
