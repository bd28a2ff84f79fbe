#pragma once

// The preflop statistics: voluntary money, raising, three-bets, isolation,
// limps, open raises and jams, and the answers to them.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& preflop_stats();
inline const std::vector<StatType>& PREFLOP_STATS = preflop_stats();

}  // namespace velmarn
