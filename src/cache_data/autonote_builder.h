#pragma once

// Regenerating the automatic notes of the players of an import.

#include <optional>
#include <string>
#include <vector>

#include "cache_data/_scope_breakdowns.h"
#include "cache_data/bulk_autonote_generator.h"

namespace velmarn {

// The bulk run over exactly these names; none for an empty list or any
// failure (logged as non-critical), so an import never fails because of notes.
std::optional<BulkAutoNoteResult> refresh_autonote_for_players_of(
    const std::vector<std::string>& player_names, BreakdownProvider provider = {});

// The same for the players of an import, their breakdowns taken from the
// kept counts advanced by the import's hands (scope_breakdowns_after_import;
// `prepared`: its reads, when the caller ran them beforehand); when those
// cannot be read or stored, counted over all their rows as above.
std::optional<BulkAutoNoteResult> refresh_autonote_for_new_hands(
    const std::vector<std::string>& player_names, const std::vector<std::string>& new_hand_ids,
    const NoteCountsUpdate* prepared = nullptr);

}  // namespace velmarn
