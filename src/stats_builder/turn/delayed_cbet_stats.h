#pragma once

// Turn statistics: delayed continuation bet and the answers to it.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& turn_delayed_cbet_stats();
inline const std::vector<StatType>& TURN_DELAYED_CBET_STATS = turn_delayed_cbet_stats();

}  // namespace velmarn
