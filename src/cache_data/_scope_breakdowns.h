#pragma once

// The breakdowns of the statistics in scope of the notes for many players at
// once: one grouping-sets query over the flags of the given players, with the
// cache generator's own counts, read into the cells a live breakdown of each
// player would give (the same sample floors by depth, the same values).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "autonote/rule_engine.h"

namespace velmarn {

using PlayerNoteBreakdowns = std::unordered_map<std::string, NoteBreakdowns>;

// One dimension of a finest cell: aggregated over, or a value (none: NULL in
// the data); cell keys are (player, position, stack range, player count).
using NoteCellDim = std::optional<std::optional<std::string>>;
using NoteCellDimInt = std::optional<std::optional<int>>;
using NoteCellKey = std::tuple<std::string, NoteCellDim, NoteCellDim, NoteCellDimInt>;
// Numerator and denominator per statistic in scope, per finest cell.
using NoteCellCounts = std::map<NoteCellKey, std::vector<std::pair<std::int64_t, std::int64_t>>>;

// Players without flag rows are absent. Database errors are raised.
PlayerNoteBreakdowns scope_breakdowns_for_players(const std::vector<std::string>& players);

// The same after an import, from the counts kept in player_note_counts
// advanced by the new hands' rows (the hands `new_hand_ids`, in no kept count
// yet); a player whose kept counts do not cover exactly his other flag rows
// is counted in full, and the kept counts of every player are then replaced
// by his current ones (committed). Callers keep other imports from writing
// meanwhile (the import's write lock). Database errors are raised.
PlayerNoteBreakdowns scope_breakdowns_after_import(const std::vector<std::string>& players,
                                                   const std::vector<std::string>& new_hand_ids);

// Its two halves: the reads (nothing written, so they may run beside other
// work), then the write of the counts, which returns the breakdowns.
struct NoteCountsUpdate {
  std::vector<std::string> players;               // each name once
  std::vector<std::string> advanced;              // from their kept counts
  std::size_t recounted = 0;                      // over all their rows
  std::map<std::string, std::int64_t> flag_rows;  // per player, now
  NoteCellCounts cells;                           // every finest cell of the players
};
NoteCountsUpdate read_note_counts_after_import(const std::vector<std::string>& players,
                                               const std::vector<std::string>& new_hand_ids);
PlayerNoteBreakdowns store_note_counts(const NoteCountsUpdate& update);

}  // namespace velmarn
