#pragma once

// Turn statistics: bets against a missed continuation bet.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& turn_vs_missed_cbet_stats();
inline const std::vector<StatType>& TURN_VS_MISSED_CBET_STATS = turn_vs_missed_cbet_stats();

}  // namespace velmarn
