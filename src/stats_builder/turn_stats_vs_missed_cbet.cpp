/*
 * Joins the turn's cbet position and success stats with the bets against a missed cbet.
 */
#include "stats_builder/turn_stats_vs_missed_cbet.h"

#include "stats_builder/turn/cbet_ip_success_stats.h"
#include "stats_builder/turn/vs_missed_cbet_stats.h"

namespace velmarn {

const std::vector<StatType>& turn_stats_part4() {
  static const std::vector<StatType> types = [] {
    // Entries are copied, since the source lists are constant and shared with other callers.
    std::vector<StatType> v;
    for (const auto& type : turn_cbet_ip_success_stats()) v.push_back(type);
    for (const auto& type : turn_vs_missed_cbet_stats()) v.push_back(type);
    return v;
  }();
  return types;
}

}  // namespace velmarn
