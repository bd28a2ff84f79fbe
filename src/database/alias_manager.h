#pragma once

// Player aliases (player_aliases): one person's several screen names grouped
// under one alias name. The store never raises on database errors: it logs
// them and answers false, nothing or an empty result.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/ordered_map.h"

namespace velmarn {

// The table and its index, created only when missing (the alias store runs it
// on construction; the schema steps too, so every database has the table).
extern const std::string_view PLAYER_ALIASES_SCHEMA_SQL;

using AliasMap = OrderedMap<std::string, std::vector<std::string>>;

class AliasManager {
 public:
  // Creates the table and its index when missing. The legacy path argument is
  // obsolete and ignored. Never fails (a database error is logged).
  explicit AliasManager(const std::optional<std::string>& legacy_path = std::nullopt);

  // Inserts the alias or replaces its list (and updated_at).
  bool save_alias(const std::string& alias_name, const std::vector<std::string>& player_names);
  // Alias name -> names, in ascending alias-name order.
  AliasMap get_all_aliases();
  // The same, raising the database error, so that a caller can tell a failed
  // read from an empty table.
  AliasMap read_all_aliases();
  // One transaction: deletes the named aliases, then inserts or replaces
  // every alias of the map. Raises on a database error (nothing is written).
  void write_aliases(const AliasMap& aliases, const std::vector<std::string>& deleted);
  // True when a row was deleted.
  bool delete_alias(const std::string& alias_name);
  // One alias whose list holds exactly this name, if any.
  std::optional<std::string> get_alias_for_player(const std::string& player_name);
  std::vector<std::string> get_players_for_alias(const std::string& alias_name);
  // Whether the table holds no alias; nullopt when that cannot be read.
  std::optional<bool> is_empty();

 private:
  void ensure_table();
};

}  // namespace velmarn
