/*
 * Turns a criteria document into a sorted list of player names. The stat ranges become one SQL
 * statement over player_stats_cache, and a second query can narrow its names by sample size. The
 * include and exclude lists are applied afterwards in memory, so neither is subject to the
 * queries. Each query takes its own pooled connection, and the preview wraps the same resolver for
 * callers that want a count.
 */
#include "cache_data/population_resolver.h"

#include <algorithm>
#include <optional>
#include <set>

#include "config/logging_config.h"
#include "database/connection_pool.h"

namespace velmarn {
namespace {

using ordered_json = nlohmann::ordered_json;

auto& log() {
  static auto logger = get_logger("cache_data.population_resolver");
  return logger;
}

// Rows split by position, stack range or player count have at least one of these columns set;
// without this condition a player could match on a single slice of his hands.
constexpr const char* ALL_HANDS_ROW =
    "position IS NULL AND stack_range IS NULL AND player_count IS NULL";

struct ActiveRange {
  std::string stat_id;
  double low;
  double high;
};

// None for a missing key and for a value that is not a JSON number, such as null or the string
// "20".
std::optional<double> bound(const ordered_json& bounds, const char* key) {
  const auto it = bounds.find(key);
  if (it == bounds.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::vector<ActiveRange> _active_ranges(const ordered_json& criteria) {
  std::vector<ActiveRange> out;
  const auto it = criteria.find("stat_ranges");
  if (it == criteria.end() || !it->is_object()) return out;
  for (const auto& [stat_id, bounds] : it->items()) {
    if (!bounds.is_object()) continue;
    const auto low = bound(bounds, "min");
    const auto high = bound(bounds, "max");
    if (!low && !high) continue;
    // An open side is closed at 0 or 100: {"min": 25} becomes 25 to 100 and {"max": 15} becomes 0
    // to 15.
    out.push_back({stat_id, low.value_or(0.0), high.value_or(100.0)});
  }
  return out;
}

std::vector<std::string> names_of(const ordered_json& criteria, const char* key) {
  std::vector<std::string> out;
  const auto it = criteria.find(key);
  if (it == criteria.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// Every active range in one statement: one sub-select per range, intersected.
std::vector<std::string> _query_range_members(const std::vector<ActiveRange>& ranges) {
  std::string sql;
  pg::Params params;
  const std::string valid_name = " AND player_name IS NOT NULL AND player_name <> ''";
  // With no active range, every named player with an all-hands row is selected.
  if (ranges.empty()) {
    sql = std::string("SELECT DISTINCT player_name FROM player_stats_cache WHERE ") +
          ALL_HANDS_ROW + valid_name;
  } else {
    for (const auto& r : ranges) {
      if (!sql.empty()) sql += " INTERSECT ";
      // Read before this range's values are added, so placeholders follow on: $1 to $3 for the
      // first range, $4 to $6 for the second.
      const auto n = params.size();
      // BETWEEN includes both ends; a low above its high matches nobody and so empties the whole
      // intersection.
      sql += "SELECT DISTINCT player_name FROM player_stats_cache WHERE " +
             std::string(ALL_HANDS_ROW) + valid_name + " AND stat_name = $" +
             std::to_string(n + 1) + " AND stat_value BETWEEN $" + std::to_string(n + 2) +
             "::float8 AND $" + std::to_string(n + 3) + "::float8";
      params.add(r.stat_id).add(r.low).add(r.high);
    }
  }
  auto conn = get_postgres_connection();  // no connection: the caller's failure
  try {
    std::vector<std::string> names;
    for (const auto& row : conn->exec_params(sql, params)) names.push_back(row.get<std::string>(0));
    // The query only reads, so rollback just ends the transaction.
    conn->rollback();
    return names;
  } catch (const pg::DatabaseError& e) {
    VLOG_WARNING(log(), "[population_resolver] query range fallita: {}", e.what());
    return {};
  }
}

// The overall VPIP sample stands for the player's number of hands.
std::vector<std::string> _filter_by_min_hands(std::vector<std::string> names, double min_hands) {
  auto conn = get_postgres_connection();
  try {
    std::vector<std::string> kept;
    // A name without an all-hands vpip row is dropped, as is one whose sample_size is NULL.
    const auto rows = conn->exec(std::string("SELECT player_name FROM player_stats_cache WHERE ") +
                                     ALL_HANDS_ROW +
                                     " AND stat_name = 'vpip' AND sample_size >= $1::float8"
                                     " AND player_name = ANY($2::text[])",
                                 min_hands, names);
    conn->rollback();
    for (const auto& row : rows) kept.push_back(row.get<std::string>(0));
    return kept;
  } catch (const pg::DatabaseError& e) {
    VLOG_WARNING(log(), "[population_resolver] filtro min_hands fallito: {}", e.what());
    return names;
  }
}

}  // namespace

std::vector<std::string> resolve_population_members(const ordered_json& document) {
  // Anything but an object is read as empty criteria, which have no ranges and so select every
  // cached player.
  const ordered_json criteria = document.is_object() ? document : ordered_json::object();
  std::vector<std::string> members = _query_range_members(_active_ranges(criteria));

  const auto min_hands = criteria.find("min_hands");
  if (min_hands != criteria.end() && min_hands->is_number() && min_hands->get<double>() > 0 &&
      !members.empty()) {
    members = _filter_by_min_hands(std::move(members), min_hands->get<double>());
  }
  // Ordered by code point: std::string compares UTF-8 bytes in that order.
  std::set<std::string> result(members.begin(), members.end());
  for (auto& name : names_of(criteria, "include_names")) result.insert(std::move(name));
  // Exclusion comes last, so a name in both lists is left out.
  for (const auto& name : names_of(criteria, "exclude_names")) result.erase(name);
  return {result.begin(), result.end()};
}

std::pair<std::size_t, std::vector<std::string>> preview_population_count(
    const ordered_json& criteria) {
  try {
    auto members = resolve_population_members(criteria);
    const auto n = members.size();
    return {n, std::move(members)};
  } catch (const std::exception& e) {
    // Database errors caught inside the two queries do not arrive here; the preview then counts
    // whatever the resolver returned.
    VLOG_DEBUG(log(), "[population_resolver] preview fallita: {}", e.what());
    return {0, {}};
  }
}

}  // namespace velmarn
