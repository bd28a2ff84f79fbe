/*
 * Joins the cbet, delayed cbet and probe bet lists of the turn into one list, in that order.
 */
#include "stats_builder/turn_stats_extended.h"

#include "stats_builder/turn/cbet_stats.h"
#include "stats_builder/turn/delayed_cbet_stats.h"
#include "stats_builder/turn/probe_bet_stats.h"

namespace velmarn {

const std::vector<StatType>& turn_stats_part2() {
  static const std::vector<StatType> types = [] {
    std::vector<StatType> v;
    // Calls the functions, not the headers' references, which may not be bound yet during
    // start-up.
    for (const auto& type : turn_cbet_stats()) v.push_back(type);
    for (const auto& type : turn_delayed_cbet_stats()) v.push_back(type);
    for (const auto& type : turn_probe_bet_stats()) v.push_back(type);
    return v;
  }();
  return types;
}

}  // namespace velmarn
