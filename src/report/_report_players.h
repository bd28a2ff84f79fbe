#pragma once

// Player names for the report selectors: every name of the hand tables
// (players and pnl), read by skipping through their name indexes so that the
// cost follows the number of players, not of hands.

#include <optional>
#include <string>
#include <vector>

namespace velmarn {

// Distinct non-empty names of players.name and pnl.player, ascending.
// Raises the database error.
std::vector<std::string> known_player_names();

// The name with the most rows in players, if any. Raises the database error.
std::optional<std::string> most_active_player();

}  // namespace velmarn
