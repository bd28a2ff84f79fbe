#pragma once

// Preflop statistics of the isolator who faces a three-bet.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& preflop_post_iso_stats();
inline const std::vector<StatType>& PREFLOP_POST_ISO_STATS = preflop_post_iso_stats();

}  // namespace velmarn
