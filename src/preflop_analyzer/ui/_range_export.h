#pragma once

// The weighted range text of the analyser's "Esporta Range": per chart, the
// starting hands of one observed action grouped by the share of their hands
// that took it ("AA,[66.7]KK[/66.7]").

#include <string>
#include <string_view>
#include <vector>

#include "preflop_analyzer/models/range_matrix.h"

namespace velmarn {

// Weight of `count` of `hands` in percent, one decimal, halves to even on
// the exact double ("6.2" for 1 of 16).
std::string range_weight_text(int count, int hands);

// One group's combos compressed: pairs, then suited, then offsuit hands,
// consecutive ranks as runs ("AA-QQ,99,AKs-AQs,ATs,KQo-KJo"); duplicates
// dropped.
std::string compress_combos(const std::vector<std::string>& combos);

// The chart's range text for the action: groups from the highest weight
// down, weight 100.0 bare, any other inside "[w]" and "[/w]"; empty when no
// hand of the chart took the action.
std::string range_text(const RangeMatrix& chart, std::string_view action_id);

// The texts of the charts that have hands, in order, empty ones left out,
// joined with ",".
std::string range_export_line(const std::vector<RangeMatrix>& charts, std::string_view action_id);

}  // namespace velmarn
