#pragma once

// player_hand_results: one narrow row per hand and player who put chips in
// (a pnl row), with what the main window's header, sessions and chart read
// of it: the hand's date, button blind and room, the player's result, EV and
// whether the player reached showdown. One index walk by player and date then
// serves a player's whole history, where the hand tables need a four-table
// join. The rows are derived: the import writes them with each batch, in its
// own transaction; a statement that deletes or truncates hands takes their
// rows along.

#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

namespace pg {
class Connection;
}
struct ImportRows;

// The table, its index and the triggers that follow deletions from hands.
extern const std::string_view PLAYER_HAND_RESULTS_SCHEMA_SQL;

// Writes the rows of the listed hands from the hand tables (rows already
// there are left as they are). Never commits.
void fill_player_hand_results(pg::Connection& cursor, const std::vector<std::string>& hand_ids);

// The same from the rows an import batch holds for those hands (the values
// it stored), by one binary COPY.
void fill_player_hand_results(pg::Connection& cursor, const std::vector<std::string>& hand_ids,
                              const ImportRows& rows);

// Rewrites the rows of every stored hand from the hand tables (missing rows
// added, changed ones replaced); returns the rows written. Never commits.
long long refill_all_player_hand_results(pg::Connection& cursor);

}  // namespace velmarn
