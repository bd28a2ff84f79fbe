#pragma once

// The breakdowns of the statistics in scope of the notes for many players at
// once: one grouping-sets query over the flags of the given players, with the
// cache generator's own counts, read into the cells a live breakdown of each
// player would give (the same sample floors by depth, the same values).

#include <string>
#include <unordered_map>
#include <vector>

#include "autonote/rule_engine.h"

namespace velmarn {

using PlayerNoteBreakdowns = std::unordered_map<std::string, NoteBreakdowns>;

// Players without flag rows are absent. Database errors are raised.
PlayerNoteBreakdowns scope_breakdowns_for_players(const std::vector<std::string>& players);

}  // namespace velmarn
