#pragma once

// Flop statistics: continuation bet, first answers to it, donk bet, float and limp bet.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& flop_stats_part1();
inline const std::vector<StatType>& FLOP_STATS_PART1 = flop_stats_part1();

}  // namespace velmarn
