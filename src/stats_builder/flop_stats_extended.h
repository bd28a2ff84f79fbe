#pragma once

// Flop statistics: answers to limp and donk bets, raises of the continuation bet and check answers.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& flop_stats_part2();
inline const std::vector<StatType>& FLOP_STATS_PART2 = flop_stats_part2();

}  // namespace velmarn
