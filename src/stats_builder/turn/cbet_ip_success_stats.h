#pragma once

// Turn statistics: double barrel by position and its success.

#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

const std::vector<StatType>& turn_cbet_ip_success_stats();
inline const std::vector<StatType>& TURN_CBET_IP_SUCCESS_STATS = turn_cbet_ip_success_stats();

}  // namespace velmarn
