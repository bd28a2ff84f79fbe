/*
 * Keeps alias groups in one PostgreSQL table, with the names of a group held as a JSON array. Each
 * database operation takes its own connection, and the writing ones commit explicitly.
 * read_all_aliases and write_aliases let database errors through, while the other operations log
 * them and answer with a fallback value. Both ways of saving share one upsert statement, and
 * stored lists are decoded in one place.
 */
#include "database/alias_manager.h"

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/json_column.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

auto& log() {
  static auto logger = get_logger("alias_manager");
  return logger;
}

// SQL NULL, or a value that yields no JSON array, gives an empty list. Elements that are not
// strings are kept as their JSON text, so ["ann", 7] gives "ann" and "7".
std::vector<std::string> names_of(const pg::Field& field) {
  std::vector<std::string> out;
  if (field.is_null()) return out;
  auto doc = parse_json_document(field.view());
  if (!doc || !doc->is_array()) return out;
  for (const auto& v : *doc) out.push_back(v.is_string() ? v.get<std::string>() : v.dump());
  return out;
}

// ON CONFLICT needs the UNIQUE constraint on alias_name; without it PostgreSQL rejects the
// statement. An update leaves id and created_at as they were.
constexpr std::string_view UPSERT_ALIAS_SQL =
    "INSERT INTO player_aliases (alias_name, player_names, updated_at) VALUES ($1, $2::jsonb, "
    "CURRENT_TIMESTAMP) "
    "ON CONFLICT (alias_name) DO UPDATE SET player_names = EXCLUDED.player_names, "
    "updated_at = CURRENT_TIMESTAMP";

}  // namespace

const std::string_view PLAYER_ALIASES_SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS player_aliases (
    id SERIAL PRIMARY KEY,
    alias_name TEXT NOT NULL UNIQUE,
    player_names JSONB NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_player_aliases_name ON player_aliases (alias_name);
)sql";

AliasManager::AliasManager(const std::optional<std::string>& legacy_path) {
  if (legacy_path)
    VLOG_INFO(log(), "AliasManager: the legacy path argument is obsolete and ignored");
  ensure_table();
}

void AliasManager::ensure_table() {
  try {
    auto conn = get_postgres_connection();
    conn->exec_script(PLAYER_ALIASES_SCHEMA_SQL);
    conn->commit();
  } catch (const std::exception& e) {
    // The error stops here so that construction succeeds even without a reachable database; later
    // calls report their own failures.
    VLOG_ERROR(log(), "Error creating player_aliases table: {}", e.what());
  }
}

bool AliasManager::save_alias(const std::string& alias_name,
                              const std::vector<std::string>& player_names) {
  try {
    auto conn = get_postgres_connection();
    conn->exec(UPSERT_ALIAS_SQL, alias_name, to_json_text(ordered_json(player_names)));
    conn->commit();
    return true;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error saving alias '{}': {}", alias_name, e.what());
    return false;
  }
}

AliasMap AliasManager::get_all_aliases() {
  try {
    return read_all_aliases();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error fetching aliases: {}", e.what());
    return {};
  }
}

AliasMap AliasManager::read_all_aliases() {
  AliasMap out;
  auto conn = get_postgres_connection();
  for (const auto& row : conn->exec(
           "SELECT alias_name, player_names::text FROM player_aliases ORDER BY alias_name")) {
    out.insert_or_assign(row.get<std::string>(0), names_of(row[1]));
  }
  return out;
}

void AliasManager::write_aliases(const AliasMap& aliases, const std::vector<std::string>& deleted) {
  auto conn = get_postgres_connection();
  for (const auto& name : deleted) {
    // A name found in both arguments counts as still wanted: with A in the map and A and B in the
    // deleted list, only B is removed. A then goes through the upsert and so keeps its row.
    if (!aliases.contains(name))
      conn->exec("DELETE FROM player_aliases WHERE alias_name = $1", name);
  }
  for (const auto& [name, players] : aliases) {
    conn->exec(UPSERT_ALIAS_SQL, name, to_json_text(ordered_json(players)));
  }
  // The only commit comes after both loops, so an exception in either one skips it and no
  // half-applied change is kept.
  conn->commit();
}

bool AliasManager::delete_alias(const std::string& alias_name) {
  try {
    auto conn = get_postgres_connection();
    const auto deleted =
        conn->exec("DELETE FROM player_aliases WHERE alias_name = $1", alias_name).affected_rows();
    conn->commit();
    // An unknown name affects 0 rows and answers false, as a database error does; only the log
    // tells the two apart.
    return deleted > 0;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error deleting alias '{}': {}", alias_name, e.what());
    return false;
  }
}

std::optional<std::string> AliasManager::get_alias_for_player(const std::string& player_name) {
  try {
    auto conn = get_postgres_connection();
    // The @> operator tests containment, so the one-element array ["ann"] matches any list holding
    // exactly that string, letter case included. When several aliases hold the name, nothing here
    // fixes which one is returned, as there is no ORDER BY.
    auto r =
        conn->exec("SELECT alias_name FROM player_aliases WHERE player_names @> $1::jsonb LIMIT 1",
                   to_json_text(ordered_json::array({player_name})));
    if (r.empty()) return std::nullopt;
    return r[0].get<std::string>(0);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error finding alias for player '{}': {}", player_name, e.what());
    return std::nullopt;
  }
}

std::vector<std::string> AliasManager::get_players_for_alias(const std::string& alias_name) {
  try {
    auto conn = get_postgres_connection();
    auto r = conn->exec("SELECT player_names::text FROM player_aliases WHERE alias_name = $1",
                        alias_name);
    // An unknown alias gives the same empty list as a failed read.
    if (r.empty()) return {};
    return names_of(r[0][0]);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error fetching players for alias '{}': {}", alias_name, e.what());
    return {};
  }
}

std::optional<bool> AliasManager::is_empty() {
  try {
    auto conn = get_postgres_connection();
    return conn->exec("SELECT NOT EXISTS (SELECT 1 FROM player_aliases)").scalar<bool>();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error fetching aliases: {}", e.what());
    // Answering true or false here would pass off a failed read as knowledge of the table's
    // content.
    return std::nullopt;
  }
}

}  // namespace velmarn
