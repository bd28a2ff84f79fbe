#pragma once

// Flop statistics: the first bettor's answer to a raise.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& flop_stats_part3();
inline const std::vector<StatType>& FLOP_STATS_PART3 = flop_stats_part3();

}  // namespace velmarn
