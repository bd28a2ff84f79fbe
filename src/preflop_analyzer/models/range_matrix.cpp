/*
 * Answers lookups and totals over a chart's cells by walking or searching its map.
 */
#include "preflop_analyzer/models/range_matrix.h"

namespace velmarn {

// Null for an absent combo; otherwise a pointer into the map, which must not outlive the chart.
const RangeCell* RangeMatrix::get_cell(std::string_view combo) const {
  const auto it = cells.find(combo);
  return it == cells.end() ? nullptr : &it->second;
}

int RangeMatrix::coverage_count() const {
  int count = 0;
  for (const auto& [combo, cell] : cells) count += cell.has_data() ? 1 : 0;
  return count;
}

long long RangeMatrix::total_action_count(std::string_view action_id) const {
  long long total = 0;
  for (const auto& [combo, cell] : cells) total += cell.action_count(action_id);
  return total;
}

}  // namespace velmarn
