#pragma once

// Flop statistics: the preflop raiser's missed continuation bet and his answer to a bet.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& flop_stats_part5();
inline const std::vector<StatType>& FLOP_STATS_PART5 = flop_stats_part5();

}  // namespace velmarn
