#pragma once

// Removes one stored hand from every table that holds its rows, in one
// transaction. The statistics caches are left as they are: whoever deletes
// hands decides whether to rebuild them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmarn {

// In deletion order; the bookmark goes first.
inline constexpr std::array<std::string_view, 11> TABLES_TO_DELETE = {
    "saved_hands", "hole_cards",        "hand_histories", "boards",  "pnl",  "summary",
    "showdown",    "hand_action_flags", "actions",        "players", "hands"};

// True when the hand was stored and is now gone from all the tables; false
// when no hand has that id or a database error undid the deletion (logged).
// Errors that are not database errors (invalid settings) are raised.
bool delete_hand_history(const std::string& hand_id);
bool delete_hand_history(std::int64_t hand_id);

}  // namespace velmarn
