#pragma once

// Turns what the user picked in a player selector into the real player names
// to query: a real name, or an alias ("[Alias] " + alias name) standing for
// all of its members; and adds the alias entries to a selector.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

inline constexpr std::string_view ALIAS_PREFIX = "[Alias] ";
// user_preferences key remembering that the legacy alias file was imported.
inline constexpr std::string_view LEGACY_ALIAS_IMPORT_KEY = "player_aliases.legacy_imported";
inline constexpr std::string_view LEGACY_ALIAS_FILE = "player_aliases.json";

struct AliasResolution {
  std::string selected_type;  // "alias" or "player"
  std::string selected_name;  // the selection without the prefix
  std::optional<std::string> canonical_alias_id;
  std::vector<std::string> player_names;  // never empty
  bool should_aggregate = false;          // more than one name: sum over them
};

AliasResolution resolve_player_selection(std::string_view selection);

// "[Alias] <name>" for every alias of two or more members that all stand in
// the given names, in alias-name order.
std::vector<std::string> add_alias_options(const std::vector<std::string>& player_names);

class AliasManager;

// The file of an older version (LEGACY_ALIAS_FILE in the program root),
// imported into an empty alias table once: the import is remembered, so a
// table the user emptied stays empty. True when it stored any alias. A file
// that cannot be read or holds no JSON object is logged, not imported, and
// tried again next time; `problem` (when given) receives why.
bool import_legacy_aliases(AliasManager& store, std::string* problem = nullptr);

// Drops the shared alias store; the next call makes a new one.
void invalidate_cache();

// Counts the calls of invalidate_cache (every write of the aliases ends with
// one), so that results derived from a resolution can tell they are stale.
std::uint64_t alias_generation();

}  // namespace velmarn
