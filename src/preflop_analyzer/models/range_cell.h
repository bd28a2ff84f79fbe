#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The counts of one starting hand in an observed preflop chart.
namespace velmarn {

struct RangeCell {
  std::string combo;     // "AA", "AKs", "AKo"
  int numeratore = 0;    // known hands of the combo (equal to denominatore in loaded charts)
  int denominatore = 0;  // known hands of the combo
  // Action id -> hands classified into it; loaded cells hold all twelve ids.
  std::map<std::string, int, std::less<>> action_counts;

  bool has_data() const { return denominatore > 0; }
  int total_observed() const { return denominatore; }
  // 0 for none or an id the map lacks.
  int action_count(std::string_view action_id) const;
  // Percent of the cell's hands, unrounded; 0 without hands.
  double action_pct(std::string_view action_id) const;
  // Actions above 0, count descending; equal counts in OBSERVED_ACTIONS
  // order, ids outside it last.
  std::vector<std::pair<std::string, int>> present_actions() const;
};

}  // namespace velmarn
