/*
 * Resolves a selector's text into the real player names to query, and lists the aliases a selector
 * can offer. Lookups share one AliasManager, made on first use and again after a database switch
 * or a call of invalidate_cache. Only the listing for selectors tries to import the legacy file;
 * resolving a selection never does. A separate counter rises with each invalidation, so that
 * holders of derived results can compare it with the value they saw.
 */
#include "shared/alias_resolver.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_set>

#include <QString>
#include <nlohmann/json.hpp>

#include "config/environment_config.h"
#include "config/logging_config.h"
#include "config/paths.h"
#include "database/alias_manager.h"
#include "database/preferences_storage.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

auto& log() {
  static auto logger = get_logger("alias_resolver");
  return logger;
}

// Guards g_manager and g_manager_database, which must change together. The counter is atomic and
// is read without this lock.
std::mutex g_manager_mutex;
std::atomic<std::uint64_t> g_generation{0};
std::shared_ptr<AliasManager> g_manager;
std::string g_manager_database;

std::string current_database_name() {
  try {
    return get_database_config().database;
  } catch (const std::exception&) {
    // A configuration that cannot be read gives an empty name instead of an exception, so
    // manager() can still hand out a store.
    return {};
  }
}

// The shared store; made again after a switch of database, so the new
// database gets its table check too.
std::shared_ptr<AliasManager> manager() {
  const std::string database = current_database_name();
  std::lock_guard lock(g_manager_mutex);
  if (!g_manager || g_manager_database != database) {
    g_manager = std::make_shared<AliasManager>();
    g_manager_database = database;
  }
  // Callers get shared ownership, so a store in use stays alive when another thread invalidates or
  // replaces it.
  return g_manager;
}

// Goes through QString so that letters outside ASCII are folded too: "È" becomes "è", which a
// byte-wise conversion of UTF-8 would miss.
std::string lower(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .toLower()
      .toStdString();
}

AliasResolution make(std::string type, std::string name, std::optional<std::string> alias,
                     std::vector<std::string> players) {
  AliasResolution r;
  r.selected_type = std::move(type);
  r.selected_name = std::move(name);
  r.canonical_alias_id = std::move(alias);
  r.player_names = std::move(players);
  r.should_aggregate = r.player_names.size() > 1;
  return r;
}

AliasMap list_all_aliases(AliasManager& store) {
  AliasMap all = store.get_all_aliases();
  if (!all.empty()) return all;
  import_legacy_aliases(store);
  // Read again whether or not the import stored anything; if it did not, the result is simply
  // still empty.
  return store.get_all_aliases();
}

// Every listing of an empty alias table tries the file again: the warning is
// logged once for each reason, not at every filled selector.
void report_unreadable_legacy_file(const std::filesystem::path& path, const std::string& reason) {
  static std::mutex mutex;
  static std::string last;
  std::lock_guard lock(mutex);
  // Only the latest reason is remembered, so the sequence A, A, B, A logs three times.
  if (last == reason) return;
  last = reason;
  VLOG_WARNING(log(), "Alias di {} non importati: {}", path.string(), reason);
}

}  // namespace

bool import_legacy_aliases(AliasManager& store, std::string* problem) {
  const auto empty = store.is_empty();
  // An unknown answer counts as not empty: without proof that the table is empty, nothing is
  // imported into it.
  if (!empty || !*empty) return false;
  if (get_preference(LEGACY_ALIAS_IMPORT_KEY, false) == true) return false;
  const auto path = program_path(LEGACY_ALIAS_FILE);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // With exceptions turned off, malformed text comes back as a discarded value, which is tested
  // below beside the stream state and the top-level type.
  const auto doc = ordered_json::parse(buffer.str(), nullptr, false);
  if (!in || doc.is_discarded() || !doc.is_object()) {
    // Not imported, and tried again at the next listing once it is mended.
    const std::string reason = !in                 ? "il file non si può leggere"
                               : doc.is_discarded() ? "non è un JSON valido"
                                                    : "non contiene un oggetto JSON";
    report_unreadable_legacy_file(path, reason);
    if (problem) *problem = reason;
    return false;
  }
  bool imported = false;
  for (const auto& [alias, members] : doc.items()) {
    if (!members.is_array() || members.empty()) continue;
    std::vector<std::string> names;
    // A member that is no string is kept as its JSON text, so the number 42 becomes the name "42".
    for (const auto& m : members) names.push_back(m.is_string() ? m.get<std::string>() : m.dump());
    store.save_alias(alias, names);
    imported = true;
  }
  VLOG_INFO(log(), "Legacy alias file {} imported", path.string());
  // Set only after the whole loop, so an exception while saving leaves the import unmarked. An
  // object without usable lists is marked too, although the function then returns false.
  set_preference(LEGACY_ALIAS_IMPORT_KEY, true);
  return imported;
}

// Tries the exact alias, then the alias ignoring case, then the exact player, then a member
// ignoring case. With an alias "Gruppo" of p1 and p2, "[Alias] gruppo" misses the first step and
// matches the second, giving both names and the canonical "Gruppo". Plain "p1" also gives both
// names, but with the type "player".
AliasResolution resolve_player_selection(std::string_view selection) {
  const bool explicit_alias = selection.substr(0, ALIAS_PREFIX.size()) == ALIAS_PREFIX;
  const std::string name(explicit_alias ? selection.substr(ALIAS_PREFIX.size()) : selection);
  auto store = manager();

  // Tried without the prefix as well, so a bare text equal to an alias name means the alias before
  // it means a player.
  if (auto players = store->get_players_for_alias(name); !players.empty()) {
    return make("alias", name, name, std::move(players));
  }
  std::optional<AliasMap> all;
  const std::string lowered = lower(name);
  // Ignoring case is reserved for prefixed selections; a bare text that differs in case from an
  // alias goes on to the player steps.
  if (explicit_alias) {
    all = store->get_all_aliases();
    for (const auto& [alias, players] : *all) {
      if (!players.empty() && lower(alias) == lowered) return make("alias", name, alias, players);
    }
  }
  if (auto alias = store->get_alias_for_player(name)) {
    if (auto players = store->get_players_for_alias(*alias); !players.empty()) {
      return make("player", name, *alias, std::move(players));
    }
  }
  // The full map is fetched at most once: a prefixed selection has already read it above.
  if (!all) all = store->get_all_aliases();
  for (const auto& [alias, players] : *all) {
    if (std::any_of(players.begin(), players.end(),
                    [&](const std::string& p) { return lower(p) == lowered; })) {
      return make("player", name, alias, players);
    }
  }
  // Nothing matched, so the text itself becomes the only name; this keeps player_names from ever
  // being empty.
  return make("player", name, std::nullopt, {name});
}

std::vector<std::string> add_alias_options(const std::vector<std::string>& player_names) {
  auto store = manager();
  const std::unordered_set<std::string> listed(player_names.begin(), player_names.end());
  std::vector<std::string> out;
  for (const auto& [alias, members] : list_all_aliases(*store)) {
    // An alias of one member would only repeat that player's own entry.
    if (members.size() < 2) continue;
    // Names are compared exactly, and one member missing from the list is enough to leave the
    // alias out.
    const bool all_listed = std::all_of(members.begin(), members.end(),
                                        [&](const std::string& m) { return listed.count(m) > 0; });
    if (all_listed) out.push_back(std::string(ALIAS_PREFIX) + alias);
  }
  return out;
}

void invalidate_cache() {
  std::lock_guard lock(g_manager_mutex);
  // Reset under the lock, so no thread in manager() sees a half-changed pointer; stores already
  // handed out live on with their holders.
  g_manager.reset();
  g_generation.fetch_add(1);
}

std::uint64_t alias_generation() {
  return g_generation.load();
}

}  // namespace velmarn
