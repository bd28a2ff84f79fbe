#pragma once

#include <map>
#include <string>
#include <string_view>

#include "preflop_analyzer/data/range_query_builder.h"
#include "preflop_analyzer/models/range_cell.h"

// One observed preflop chart: a player's or alias's known hands per starting
// hand under one set of filters.
namespace velmarn {

inline constexpr std::string_view OBSERVED_ACTIONS_STAT_ID = "observed_actions";

struct RangeMatrix {
  std::string stat_id{OBSERVED_ACTIONS_STAT_ID};
  std::string player_name;  // the selection as the user made it ("[Alias] " kept)
  std::map<std::string, RangeCell, std::less<>> cells;  // only combos with hands
  RangeFilters filters;                                 // what the chart was loaded with
  long long total_hands_with_cards = 0;

  const RangeCell* get_cell(std::string_view combo) const;
  int coverage_count() const;
  long long total_action_count(std::string_view action_id) const;
  // Whether any cell has hands.
  bool has_data() const { return coverage_count() > 0; }
};

}  // namespace velmarn
