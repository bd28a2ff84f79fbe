#pragma once

// The user's bookmarked hands (saved_hands): one row per hand, with a note
// that stays null until the user writes one. Every write commits on its own
// connection; database errors reach the caller.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/pg_connection.h"

namespace velmarn {

struct SavedHand {
  std::string hand_id;
  std::optional<std::string> note;
};

enum class SaveHandOutcome { Saved, AlreadySaved };

// Bookmarks a hand: a row with the hand id alone (note null, saved_at now).
// A hand saved before, also by another window a moment ago, keeps its row.
SaveHandOutcome save_hand(std::string_view hand_id);

// Every bookmark, newest first.
std::vector<SavedHand> list_saved_hands(pg::Connection& conn);

// Sets the note of a bookmark (an empty text stays an empty text).
void update_saved_hand_note(std::string_view hand_id, std::string_view note);

// Deletes a bookmark; false when there was none.
bool remove_saved_hand(std::string_view hand_id);

// Schema step: one row per hand even in a table made before it had a key.
// Duplicate rows become one (earliest saved_at, their distinct notes joined
// by line breaks) before the unique index is built.
void ensure_saved_hands_unique(pg::Connection& conn);

}  // namespace velmarn
