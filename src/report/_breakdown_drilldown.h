#pragma once

// The breakdown drill-down of the report rows: one statistic by position,
// table size and stack, for the selection's players (summed over an alias's
// or a population's members), in the statistic popup. The breakdowns are read
// off the GUI thread; the popup fills when they arrive.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HUD/hud_stats_engine.h"

class QWidget;

namespace velmarn {

class StatPopup;

// Entries summed cell by cell: samples added, values weighted by sample.
StatBreakdown sum_breakdowns(const std::vector<StatBreakdown>& parts, const std::string& stat_id);

// Each player's breakdown from the resolver, summed (one player: its own).
StatBreakdown load_breakdown(const std::vector<std::string>& players, const std::string& stat_id);

// Opens the popup titled with the selection's name; members() runs on a pool
// thread and names the players. The popup frees itself when closed.
StatPopup* open_breakdown_popup(QWidget* parent, const QString& selection_name,
                                const std::string& stat_id,
                                std::function<std::vector<std::string>()> members,
                                std::optional<int> player_count);

}  // namespace velmarn
