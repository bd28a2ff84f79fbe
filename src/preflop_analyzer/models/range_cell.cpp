/*
 * Reads the per-action counts of one chart cell. Percentages are taken of the cell's known hands,
 * not of the sum of its counts.
 */
#include "preflop_analyzer/models/range_cell.h"

#include <algorithm>
#include <limits>

#include "preflop_analyzer/data/range_query_builder.h"

namespace velmarn {

int RangeCell::action_count(std::string_view action_id) const {
  const auto it = action_counts.find(action_id);
  return it == action_counts.end() ? 0 : it->second;
}

double RangeCell::action_pct(std::string_view action_id) const {
  if (total_observed() <= 0 || action_id.empty()) return 0.0;
  return static_cast<double>(action_count(action_id)) / total_observed() * 100.0;
}

std::vector<std::pair<std::string, int>> RangeCell::present_actions() const {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& [id, count] : action_counts) {
    if (count > 0) out.emplace_back(id, count);
  }
  const auto rank = [](const std::string& id) {
    return observed_action_index(id).value_or(std::numeric_limits<std::size_t>::max());
  };
  // The map yields ids alphabetically, so ties need the rank: with 3 hands each, iso_ai comes out
  // of the map first, but limp (place 0) is sorted before it (place 5).
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return rank(a.first) < rank(b.first);
  });
  return out;
}

}  // namespace velmarn
