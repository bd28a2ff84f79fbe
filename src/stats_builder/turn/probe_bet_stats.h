#pragma once

// Turn statistics: probe bet and the answers to it.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& turn_probe_bet_stats();
inline const std::vector<StatType>& TURN_PROBE_BET_STATS = turn_probe_bet_stats();

}  // namespace velmarn
