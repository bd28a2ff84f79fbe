#pragma once

// The user's free-text note per player, kept in "player_notes.json" in the
// program root: one JSON object, player name -> note, keys in the order they
// were first stored. The file is the notes' only store, read anew at every
// open and every save (no cache), so saves for different players from
// different windows never undo each other. GUI thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/private_files.h"

namespace velmarn {

inline constexpr const char* PLAYER_NOTES_FILE = "player_notes.json";

std::filesystem::path player_notes_path();

struct PlayerNotesRead {
  nlohmann::ordered_json notes = nlohmann::ordered_json::object();
  // Set when a file exists that holds no readable notes object (it cannot be
  // read, is not UTF-8 JSON, or is JSON of another kind). Such a file is
  // kept aside before the next save replaces it.
  std::optional<std::string> unreadable;
};

// All notes; a missing file is an empty object.
PlayerNotesRead read_player_notes();

struct PlayerNotesSave {
  bool ok = false;
  std::string error;  // when not ok
  // Where an unreadable notes file was moved before this save wrote a new one.
  std::optional<std::filesystem::path> kept_aside;
};

// The player's note, "" when there is none; a stored value that is not text
// comes back as its JSON text.
std::string load_player_note(std::string_view player_name);

// Stores the text without its leading and trailing white space (an empty
// result removes the player's key). The file is written to a ".tmp" beside
// it and renamed over it, so a reader sees the old or the new file whole.
// An unreadable file is never overwritten: it is first moved aside as
// "player_notes.json.bak" (".bak.1", ".bak.2", ... when that exists).
PlayerNotesSave save_player_note(std::string_view player_name, std::string_view text);

}  // namespace velmarn
