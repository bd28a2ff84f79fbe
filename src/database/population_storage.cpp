/*
 * Keeps named population definitions in population_types and checks their criteria before they are
 * stored. Saving validates the name and the document first, so faulty input throws before a
 * connection is requested. The functions that take a name trim it, which makes saving, loading and
 * deleting agree on the same key. Writes commit on the connection they obtained, and database
 * errors are not caught here but reach the caller.
 */
#include "database/population_storage.h"

#include <algorithm>

#include <fmt/format.h>

#include "HUD/hud_layout_schema.h"
#include "database/connection_pool.h"
#include "database/json_column.h"
#include "shared/errors.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

// JSON integers only: 1.0 and booleans are not integers here.
bool is_integer(const ordered_json& v) {
  return v.is_number_integer() || v.is_number_unsigned();
}

// A null pointer means the key is absent, while a key holding JSON null gives a pointer to that
// null. The difference matters: "version": null throws, an absent version takes the default. The
// pointer leads into obj and is valid only as long as obj is unchanged.
const ordered_json* member(const ordered_json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

// Each field starts from a default that is replaced only by a present, valid value, so {} yields
// version 1, min_hands 0, no ranges and two empty lists. Unknown top-level keys are dropped
// because the result is built from the five fields; stat_ranges is copied whole, so extra keys
// inside a bounds object survive.
ordered_json normalize_population_criteria(const ordered_json& criteria) {
  if (!criteria.is_object())
    throw ValueError("I criteri della popolazione devono essere un oggetto (dict).");

  ordered_json version = 1;
  if (const auto* v = member(criteria, "version")) {
    if (!is_integer(*v)) throw ValueError("Il campo 'version' deve essere un intero.");
    version = *v;
  }
  ordered_json min_hands = 0;
  if (const auto* v = member(criteria, "min_hands")) {
    // 0 passes, while -1 and 50.0 throw.
    if (!is_integer(*v) || (v->is_number_integer() && v->get<std::int64_t>() < 0)) {
      throw ValueError("Il campo 'min_hands' deve essere un intero non negativo.");
    }
    min_hands = *v;
  }
  ordered_json stat_ranges = ordered_json::object();
  if (const auto* v = member(criteria, "stat_ranges")) {
    if (!v->is_object()) throw ValueError("Il campo 'stat_ranges' deve essere un oggetto (dict).");
    stat_ranges = *v;
  }
  for (const auto& [stat_id, bounds] : stat_ranges.items()) {
    // The match is exact and case-sensitive: "vpip" is accepted, "VPIP" is refused.
    if (std::find(std::begin(POPULATION_STAT_TARGETS), std::end(POPULATION_STAT_TARGETS),
                  stat_id) == std::end(POPULATION_STAT_TARGETS)) {
      throw ValueError(fmt::format("Stat '{}' non ammessa nei range popolazione.", stat_id));
    }
    if (!bounds.is_object())
      throw ValueError(fmt::format("I bounds di '{}' devono essere un dict.", stat_id));
    // An absent bound and a null bound both leave that side open, so {"min": 20} and {"min": 20,
    // "max": null} are equally valid.
    const auto* lo = member(bounds, "min");
    const auto* hi = member(bounds, "max");
    if (lo && !lo->is_null() && !lo->is_number()) {
      throw ValueError(fmt::format("Il min di '{}' deve essere numerico o null.", stat_id));
    }
    if (hi && !hi->is_null() && !hi->is_number()) {
      throw ValueError(fmt::format("Il max di '{}' deve essere numerico o null.", stat_id));
    }
    // The bounds are compared only when both are numbers. Equal ones pass: 20 to 20 is a valid
    // range, 30 to 20 throws.
    if (lo && hi && lo->is_number() && hi->is_number() && lo->get<double>() > hi->get<double>()) {
      throw ValueError(fmt::format("Range non valido per '{}': min > max.", stat_id));
    }
  }
  ordered_json names[2] = {ordered_json::array(), ordered_json::array()};
  const char* keys[2] = {"include_names", "exclude_names"};
  for (int k = 0; k < 2; ++k) {
    if (const auto* v = member(criteria, keys[k])) {
      // all_of is true for an empty array, so [] is valid. Names are kept as given, neither
      // trimmed nor stripped of duplicates.
      if (!v->is_array() ||
          !std::all_of(v->begin(), v->end(), [](const ordered_json& e) { return e.is_string(); })) {
        throw ValueError(fmt::format("Il campo '{}' deve essere una lista di stringhe.", keys[k]));
      }
      names[k] = *v;
    }
  }
  return ordered_json{{"version", version},
                      {"min_hands", min_hands},
                      {"stat_ranges", stat_ranges},
                      {"include_names", names[0]},
                      {"exclude_names", names[1]}};
}

std::int64_t save_population_type(std::string_view name, const ordered_json& criteria,
                                  std::string_view description) {
  const std::string pop_name = trim_text(name);
  if (pop_name.empty()) throw ValueError("Nome popolazione obbligatorio.");
  const ordered_json document = normalize_population_criteria(criteria);
  auto conn = get_postgres_connection();
  // On a name conflict the existing row is updated and keeps its id. DO UPDATE also makes
  // RETURNING yield a row in that case, which DO NOTHING would not, and scalar needs one.
  const auto id = conn->exec(
                          "INSERT INTO population_types (name, description, criteria, updated_at) "
                          "VALUES ($1, $2, $3::jsonb, NOW()) ON CONFLICT (name) DO UPDATE SET "
                          "description = EXCLUDED.description, criteria = EXCLUDED.criteria, "
                          "updated_at = NOW() "
                          "RETURNING id",
                          pop_name, std::string(description), to_json_text(document))
                      .scalar<std::int64_t>();
  conn->commit();
  return id;
}

// A blank name, an unknown name, NULL criteria and criteria that do not parse all give nullopt;
// the caller cannot tell them apart.
std::optional<PopulationType> get_population_type_full(std::string_view name) {
  const std::string pop_name = trim_text(name);
  if (pop_name.empty()) return std::nullopt;
  auto conn = get_postgres_connection();
  auto r = conn->exec(
      "SELECT id, name, description, criteria::text FROM population_types WHERE name = $1",
      pop_name);
  if (r.empty() || r[0][3].is_null()) return std::nullopt;
  auto criteria = parse_json_document(r[0][3].view());
  if (!criteria) return std::nullopt;
  // jsonb does not keep the order in which keys were written: it sorts by length, then bytes, so
  // exclude_names comes back before include_names. The list here is the order
  // normalize_population_criteria builds.
  return PopulationType{r[0].get<std::int64_t>(0), r[0].get<std::string>(1),
                        r[0][2].value_or<std::string>(std::string()),
                        with_key_order(*criteria, {"version", "min_hands", "stat_ranges",
                                                   "include_names", "exclude_names"})};
}

std::optional<ordered_json> get_population_type_by_name(std::string_view name) {
  auto full = get_population_type_full(name);
  if (!full) return std::nullopt;
  // full is local and about to go, so its criteria can be moved out instead of copied.
  return std::move(full->criteria);
}

std::vector<PopulationTypeItem> list_population_types() {
  auto conn = get_postgres_connection();
  std::vector<PopulationTypeItem> out;
  for (const auto& row :
       conn->exec("SELECT id, name, description FROM population_types ORDER BY name")) {
    // A NULL description becomes an empty string, as in get_population_type_full.
    out.push_back({row.get<std::int64_t>(0), row.get<std::string>(1),
                   row[2].value_or<std::string>(std::string())});
  }
  return out;
}

// True only when a row was removed; a blank name returns false without asking for a connection.
bool delete_population_type(std::string_view name) {
  const std::string pop_name = trim_text(name);
  if (pop_name.empty()) return false;
  auto conn = get_postgres_connection();
  const auto deleted =
      conn->exec("DELETE FROM population_types WHERE name = $1", pop_name).affected_rows();
  conn->commit();
  return deleted > 0;
}

}  // namespace velmarn
