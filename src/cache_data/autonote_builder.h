#pragma once

// Regenerating the automatic notes of the players of an import.

#include <optional>
#include <string>
#include <vector>

#include "cache_data/bulk_autonote_generator.h"

namespace velmarn {

// The bulk run over exactly these names; none for an empty list or any
// failure (logged as non-critical), so an import never fails because of notes.
std::optional<BulkAutoNoteResult> refresh_autonote_for_players_of(
    const std::vector<std::string>& player_names, BreakdownProvider provider = {});

}  // namespace velmarn
