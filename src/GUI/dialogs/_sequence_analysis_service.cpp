/*
 * Composes the SQL of the sequence analysis from a FilterParams, runs it and prepares its values
 * for display. The response table, the EV table and the list of hands all start from the same
 * common table expressions, which reduce each hand and hero to one row, and add their own final
 * SELECT. Clauses and values are gathered in one SqlParams per query. The two table queries log a
 * database error and raise it again, while the hand list logs it and comes back empty. The
 * trigger's overall frequency comes from the statistics cache code instead.
 */
#include "GUI/dialogs/_sequence_analysis_service.h"

#include <algorithm>
#include <cctype>

#include "cache_data/stats_resolver.h"
#include "config/game_config.h"
#include "config/logging_config.h"
#include "database/action_words_sql.h"
#include "database/connection_pool.h"
#include "shared/alias_resolver.h"
#include "shared/errors.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("sequence_analysis");
  return logger;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The unsigned char matters: std::tolower is undefined for the negative values a plain char can
  // hold in UTF-8 text.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Lower-cased, leading "-" removed: the form the label tables are keyed by.
std::string verb_key(std::string_view action) {
  std::size_t i = 0;
  while (i < action.size() && action[i] == '-') ++i;
  return lower_ascii(action.substr(i));
}

// Exactly eight hexadecimal digits in either case, such as "1a2B3c4D", count as anonymous.
bool is_anonymous_name(std::string_view name) {
  return name.size() == 8 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
           return std::isxdigit(c) != 0;
         });
}

// Gives each bucket its place in the canonical order, from 1, so that sizes sort by size and not
// by letters. A "-" or an unknown bucket gets 99 and comes last. The bucket names go straight into
// the text, so the table must hold none with a quote.
std::string sizing_rank_sql(std::string_view column) {
  std::string sql = "CASE " + std::string(column);
  int rank = 0;
  for (const auto& bucket : SIZING_BUCKET_CANONICAL_ORDER) {
    sql += " WHEN '" + std::string(bucket) + "' THEN " + std::to_string(++rank);
  }
  return sql + " ELSE 99 END";
}

// NULL and the empty text both become the given mark. A "-" written by the query is not empty and
// passes through unchanged.
std::string text_or(const pg::Row& row, int column, std::string_view empty_as) {
  const auto value = row.get<std::optional<std::string>>(column);
  if (!value || value->empty()) return std::string(empty_as);
  return *value;
}

}  // namespace

const TriggerEntry* find_trigger(std::string_view stat_id) {
  for (const auto& entry : POSTFLOP_TRIGGER_MAP) {
    if (entry.stat_id == stat_id) return &entry;
  }
  return nullptr;
}

// "Raises" gives "raise" and "raises", so a filter finds either spelling. A verb outside the five
// is returned alone, in its own case.
std::vector<std::string> action_equivalents(std::string_view verb) {
  const std::string key = lower_ascii(verb);
  for (const char* base : {"bet", "raise", "call", "fold", "check"}) {
    const std::string singular = base;
    if (key == singular || key == singular + "s") return {singular, singular + "s"};
  }
  return {std::string(verb)};
}

bool is_no_sizing(std::string_view sizing) {
  return sizing.empty() || sizing == "-" || sizing == "--" || sizing == "N/A";
}

// Lists the statistics by street and leaves out those without a trigger entry, so an id chosen
// from this list is one build_trigger_condition accepts.
std::vector<std::pair<std::string, std::string>> get_trigger_stat_choices() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* street : {"flop", "turn", "river"}) {
    const auto* types = STATS_BY_STREET.find(street);
    if (!types) continue;
    for (const StatType* type : *types) {
      if (find_trigger(type->stat_id)) out.emplace_back(type->stat_id, type->name);
    }
  }
  return out;
}

// No selection gives an empty list, which build_player_clause reads as every player.
std::vector<std::string> resolve_player(const std::optional<std::string>& selection) {
  if (!selection || selection->empty()) return {};
  return resolve_player_selection(*selection).player_names;
}

// Each step of the recursion looks up the next greater name. The step after the last name yields
// NULL, which ends the recursion and is filtered out of the result.
std::vector<std::string> load_player_list(bool include_aliases) {
  // One probe of the name index per distinct name, stopped at 2000.
  static constexpr const char* SQL = R"SQL(
WITH RECURSIVE p(name) AS (
    (SELECT name FROM players ORDER BY name LIMIT 1)
    UNION ALL
    SELECT (SELECT x.name FROM players x WHERE x.name > p.name ORDER BY x.name LIMIT 1)
    FROM p WHERE p.name IS NOT NULL
)
SELECT name FROM p WHERE name IS NOT NULL LIMIT 2000)SQL";
  std::vector<std::string> names;
  try {
    auto conn = get_postgres_connection();
    for (const auto& row : conn->exec(SQL)) {
      std::string name = row.get<std::string>(0);
      // Tested after the limit has been applied, so anonymous names use up places and the list can
      // be shorter than 2000.
      if (!is_anonymous_name(name)) names.push_back(std::move(name));
    }
    // Nothing was written: the rollback only ends the read's transaction.
    conn->rollback();
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "Caricamento player fallito: {}", e.what());
    // Names read before a failure are dropped, so the list is never a partial one, and the error
    // goes no further than the debug log.
    names.clear();
  }
  if (!include_aliases) return names;
  std::vector<std::string> entries = add_alias_options(names);
  entries.insert(entries.end(), names.begin(), names.end());
  return entries;
}

// A trigger either has its own condition or is a plain boolean column of the flags row "f". An
// unknown or empty id throws, so a query cannot be built without a trigger.
std::string build_trigger_condition(std::string_view stat_id) {
  const TriggerEntry* entry = find_trigger(stat_id);
  if (!entry) throw ValueError("Statistica trigger non valida: " + std::string(stat_id));
  if (entry->condition.empty()) return "f." + std::string(entry->flag_column);
  return std::string(entry->condition);
}

std::string get_trigger_street(std::string_view stat_id) {
  const TriggerEntry* entry = find_trigger(stat_id);
  if (!entry) throw ValueError("Statistica trigger non valida: " + std::string(stat_id));
  return std::string(entry->street);
}

std::string build_player_clause(const std::vector<std::string>& names, SqlParams& params) {
  if (names.empty()) return "TRUE";
  return "f.player_name = ANY(" + params.add(names) + "::text[])";
}

// A key the table does not know filters nothing, just like no key.
std::string build_table_size_clause(const std::optional<std::string>& key, SqlParams& params) {
  if (!key) return "TRUE";
  const int* count = PLAYER_COUNT_VALUES.find(*key);
  if (!count) return "TRUE";
  return "f.player_count = " + params.add(*count);
}

std::string build_position_clause(const std::optional<std::string>& position, SqlParams& params) {
  if (!position || position->empty()) return "TRUE";
  return "f.position = " + params.add(*position);
}

std::string build_stack_clause(const std::optional<std::string>& key, SqlParams& params) {
  if (!key || key->empty()) return "TRUE";
  // The flag row's own stack range: its stack over the hand's button blind
  // with the statistics' rule, so the rows agree with the statistic's cell
  // (a hand without a positive button blind counts as "200+ BB").
  return "f.stack_range = " + params.add(*key);
}

// A column name cannot be bound as a parameter, so it is taken from BOARD_COLUMN_MAP; the key
// itself never enters the text, and an unknown one filters nothing.
std::string build_board_clause(const std::optional<std::string>& key) {
  if (!key || key->empty()) return "TRUE";
  for (const auto& [k, column] : BOARD_COLUMN_MAP) {
    if (k == *key) {
      return "EXISTS (SELECT 1 FROM board_type_extended b WHERE b.hand_id = f.hand_id AND b." +
             std::string(column) + ")";
    }
  }
  return "TRUE";
}

// Returns the WITH part only, ending after hero_counter, and the caller appends a SELECT on it.
// hero_counter holds one row per hand and hero. When a hand has several triggers of the hero on
// the street, the first one counts.
std::string build_per_hand_cte(const FilterParams& filters, SqlParams& params) {
  const std::string stat_id = filters.stat_id.value_or("");
  const std::string condition = build_trigger_condition(stat_id);
  // Bound once and used in three places: the transitions, the actions and the trigger_street
  // column.
  const std::string street = params.add(get_trigger_street(stat_id));
  // C++ does not fix the order in which these calls run, so the placeholder numbers may fall in
  // any order. Each clause carries the number its own add returned, so text and values still
  // agree.
  const std::string where = "(" + condition + ")\n      AND " +
                            build_player_clause(filters.player_names, params) + "\n      AND " +
                            build_table_size_clause(filters.table_size_key, params) +
                            "\n      AND " + build_position_clause(filters.position, params) +
                            "\n      AND " + build_stack_clause(filters.stack_range_key, params) +
                            "\n      AND " + build_board_clause(filters.board_key);
  // The alias must be the one street_rows gives the actions table. An example of the steps below:
  // the hero bets as action 5, one villain calls as 6, another raises as 7 and the hero calls as
  // 8. The deciding order is 7, villain_action is "raise", trigger_action "bet" and hero_response
  // "call". Had the second villain folded, the deciding order would be 6, and with no later action
  // of the hero hero_response would be NULL.
  const std::string verb = action_verb_sql("a");
  // The hero's street from the trigger on is read once per hand (one range
  // of the actions key); the later steps are passes over those rows grouped
  // by hand and hero, so the work grows with the number of hands.
  return R"SQL(WITH hero_triggers AS (
    SELECT f.hand_id, f.player_name AS hero_name, MIN(t.trigger_order) AS trigger_order
    FROM hand_action_flags f
    JOIN action_transitions t
      ON t.hand_id = f.hand_id AND t.trigger_player = f.player_name
     AND t.trigger_street = )SQL" +
         street + R"SQL(
    WHERE )SQL" + where +
         R"SQL(
    GROUP BY f.hand_id, f.player_name
),
street_rows AS (
    SELECT ht.hand_id, ht.hero_name, ht.trigger_order, a.action_order, a.player,
           a.sizing_category, )SQL" +
         verb + R"SQL( AS verb,
           (a.action_order > ht.trigger_order AND a.player IS DISTINCT FROM ht.hero_name)
               AS by_villain
    FROM hero_triggers ht
    JOIN actions a
      ON a.hand_id = ht.hand_id AND a.action_order >= ht.trigger_order AND a.street = )SQL" +
         street + R"SQL(
),
aggregated AS (
    -- The deciding order: the villains' last raise, else their last call,
    -- else their last action after the trigger.
    SELECT s.*,
           COALESCE(MAX(s.action_order) FILTER (WHERE s.by_villain AND s.verb = 'raise') OVER w,
                    MAX(s.action_order) FILTER (WHERE s.by_villain AND s.verb = 'call') OVER w,
                    MAX(s.action_order) FILTER (WHERE s.by_villain) OVER w) AS deciding_order
    FROM street_rows s
    WINDOW w AS (PARTITION BY s.hand_id, s.hero_name)
),
hero_counter AS (
    SELECT hand_id, hero_name, )SQL" +
         street + R"SQL(::text AS trigger_street,
           CASE WHEN bool_or(by_villain AND verb = 'raise') THEN 'raise'
                WHEN bool_or(by_villain AND verb = 'call') THEN 'call'
                ELSE 'fold' END AS villain_action,
           MAX(verb) FILTER (WHERE action_order = trigger_order) AS trigger_action,
           MAX(sizing_category) FILTER (WHERE action_order = trigger_order) AS trigger_sizing,
           (array_agg(verb ORDER BY action_order)
                FILTER (WHERE player = hero_name AND action_order > deciding_order))[1]
               AS hero_response,
           (array_agg(sizing_category ORDER BY action_order)
                FILTER (WHERE player = hero_name AND action_order > deciding_order))[1]
               AS hero_sizing
    FROM aggregated
    GROUP BY hand_id, hero_name
    -- A hand in which nobody else acts after the trigger is in no result.
    HAVING bool_or(by_villain)
)
)SQL";
}

// Counts the hands for each mix of villain action, hero response and sizing. The percentage is
// taken over all groups: counts of 3 and 1 give 75.0 and 25.0. A hero who did not act again
// appears as "-".
SequenceQuery build_sequence_query(const FilterParams& filters) {
  SqlParams params;
  std::string sql = build_per_hand_cte(filters, params);
  sql += R"SQL(SELECT g.villain_action, g.hero_response, g.sizing, g.n,
       ROUND(100.0 * g.n / NULLIF(SUM(g.n) OVER (), 0), 1)::float8 AS pct
FROM (
    SELECT COALESCE(hc.villain_action, '-') AS villain_action,
           COALESCE(hc.hero_response, '-') AS hero_response,
           COALESCE(NULLIF(hc.hero_sizing, ''), '-') AS sizing,
           COUNT(*) AS n
    FROM hero_counter hc
    GROUP BY 1, 2, 3
) g
ORDER BY g.n DESC, g.villain_action, g.hero_response, g.sizing)SQL";
  return {std::move(sql), params.params()};
}

// The average is taken over hands, each in its own blind: an ev of 0.5 and one of -0.25, both at
// stake 0.5, are 1 and -0.5 big blinds, so 25.0 per 100. The joins leave out a hand without a
// summary row for the hero, from the count too.
SequenceQuery build_ev_query(const FilterParams& filters) {
  SqlParams params;
  std::string sql = build_per_hand_cte(filters, params);
  // A hand without a positive button blind has no figure in big blinds: it
  // stays in n and out of the average.
  sql += R"SQL(SELECT g.trigger_action, g.sizing, g.n,
       ROUND(100.0 * g.n / NULLIF(SUM(g.n) OVER (), 0), 1)::float8 AS pct,
       g.evbb100
FROM (
    SELECT COALESCE(hc.trigger_action, '-') AS trigger_action,
           COALESCE(NULLIF(hc.trigger_sizing, ''), '-') AS sizing,
           COUNT(*) AS n,
           ROUND(AVG(s.ev / NULLIF(h.stake, 0)) * 100, 1)::float8 AS evbb100
    FROM hero_counter hc
    JOIN summary s ON s.hand_id = hc.hand_id AND s.player = hc.hero_name
    JOIN hands h ON h.hand_id = hc.hand_id
    GROUP BY 1, 2
) g
ORDER BY )SQL" + sizing_rank_sql("g.sizing") +
         ", g.trigger_action";
  return {std::move(sql), params.params()};
}

// Finds the hands behind one row of either table. Fields left unset add no condition, so the same
// function serves the response rows and the EV rows.
SequenceQuery build_hand_ids_query(const FilterParams& filters, const HandIdFilters& row) {
  SqlParams params;
  std::string sql = build_per_hand_cte(filters, params);
  std::vector<std::string> conditions;
  auto spelled = [&](const char* column, const std::optional<std::string>& verb) {
    if (!verb || verb->empty()) return;
    conditions.push_back(std::string(column) + " = ANY(" + params.add(action_equivalents(*verb)) +
                         "::text[])");
  };
  spelled("hc.villain_action", row.villain_action);
  // The "-" exists only in the table queries' output; in hero_counter a missing response is still
  // NULL and has to be tested as such.
  if (row.hero_response && (*row.hero_response == "-" || *row.hero_response == "--")) {
    conditions.push_back("hc.hero_response IS NULL");
  } else {
    spelled("hc.hero_response", row.hero_response);
  }
  // A mark for "no sizing" adds no condition.
  if (row.hero_sizing && !is_no_sizing(*row.hero_sizing)) {
    conditions.push_back("hc.hero_sizing = " + params.add(*row.hero_sizing));
  }
  spelled("hc.trigger_action", row.trigger_action);
  if (row.trigger_sizing && !is_no_sizing(*row.trigger_sizing)) {
    conditions.push_back("hc.trigger_sizing = " + params.add(*row.trigger_sizing));
  }
  sql += "SELECT DISTINCT hc.hand_id, hc.hero_name FROM hero_counter hc";
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    sql += (i == 0 ? "\nWHERE " : "\n  AND ") + conditions[i];
  }
  return {std::move(sql), params.params()};
}

std::vector<ResponseRow> execute_sequence_query(const FilterParams& filters) {
  // Built outside the try block, so an invalid trigger reaches the caller as a ValueError without
  // being logged as a loading error.
  const SequenceQuery q = build_sequence_query(filters);
  try {
    auto conn = get_postgres_connection();
    // Lasts until the rollback below, so the setting does not stay on the connection for its next
    // use.
    conn->exec("SET LOCAL jit = off");
    std::vector<ResponseRow> rows;
    for (const auto& r : conn->exec_params(q.sql, q.params)) {
      rows.push_back({text_or(r, 0, "--"), text_or(r, 1, "--"), text_or(r, 2, "N/A"),
                      r.get<long long>(3), r.get<std::optional<double>>(4).value_or(0.0)});
    }
    conn->rollback();
    return rows;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error loading sequence data: {}", e.what());
    throw;
  }
}

std::vector<EVRow> execute_ev_query(const FilterParams& filters) {
  const SequenceQuery q = build_ev_query(filters);
  try {
    auto conn = get_postgres_connection();
    conn->exec("SET LOCAL jit = off");
    std::vector<EVRow> rows;
    for (const auto& r : conn->exec_params(q.sql, q.params)) {
      // The last figure stays optional: it is NULL when no hand of the group has a stake to divide
      // by, which is not the same as an average of zero.
      rows.push_back({text_or(r, 0, "--"), text_or(r, 1, "N/A"), r.get<long long>(2),
                      r.get<std::optional<double>>(3).value_or(0.0),
                      r.get<std::optional<double>>(4)});
    }
    conn->rollback();
    return rows;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error loading EV data: {}", e.what());
    throw;
  }
}

std::vector<std::pair<std::string, std::string>> fetch_hand_heroes(const FilterParams& filters,
                                                                   const HandIdFilters& row) {
  try {
    // Built inside the try block here, so an invalid trigger too ends in a log line and an empty
    // list. The caller cannot tell that from a filter that matches no hand.
    const SequenceQuery q = build_hand_ids_query(filters, row);
    auto conn = get_postgres_connection();
    conn->exec("SET LOCAL jit = off");
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : conn->exec_params(q.sql, q.params)) {
      out.emplace_back(r.get<std::string>(0), r.get<std::string>(1));
    }
    conn->rollback();
    return out;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Error fetching hand IDs: {}", e.what());
    return {};
  }
}

std::vector<std::string> fetch_hand_ids(const FilterParams& filters, const HandIdFilters& row) {
  std::vector<std::string> ids;
  for (auto& [hand_id, hero] : fetch_hand_heroes(filters, row)) ids.push_back(std::move(hand_id));
  // Two heroes in one hand give its id twice. std::unique removes only neighbours, so the ids have
  // to be sorted first.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// No value means there was nothing to ask, as no statistic or no player was given. A summary left
// at its defaults means that none of the players had a result. The board filter plays no part
// here, so the figure covers every board.
std::optional<TriggerStatSummary> get_trigger_stat_summary(const FilterParams& filters) {
  if (!filters.stat_id || filters.stat_id->empty() || filters.player_names.empty()) {
    return std::nullopt;
  }
  std::optional<int> player_count;
  if (filters.table_size_key) {
    if (const int* count = PLAYER_COUNT_VALUES.find(*filters.table_size_key)) player_count = *count;
  }
  bool found = false;
  long long numerator = 0, denominator = 0;
  for (const auto& name : filters.player_names) {
    const StatResultMap stats = get_stats_for_player(name, {*filters.stat_id}, filters.position,
                                                     filters.stack_range_key, player_count);
    const StatResult* result = stats.get(*filters.stat_id);
    if (!result) continue;
    found = true;
    // Adding the counts weighs each player by his chances: 1 of 2 and 10 of 100 give 11 of 102,
    // about 10.8%, where averaging the two percentages would give 30%.
    numerator += result->numerator;
    denominator += result->denominator;
  }
  TriggerStatSummary summary;
  if (!found) return summary;
  summary.numerator = numerator;
  summary.denominator = denominator;
  summary.frequency = denominator > 0 ? 100.0 * static_cast<double>(numerator) /
                                            static_cast<double>(denominator)
                                      : 0.0;
  return summary;
}

std::string format_action_label(std::string_view action) {
  // Handled before the lookup, because verb_key would reduce these marks to an empty text.
  if (action == "-" || action == "--") return std::string(action);
  const std::string key = verb_key(action);
  for (const auto& [verb, label] : ACTION_LABELS) {
    if (verb == key) return std::string(label);
  }
  // An action the table lacks is shown in lower case with a capital first letter, and any leading
  // dashes stay.
  std::string out = lower_ascii(action);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// A bucket without a label is shown under its own key, so a new bucket remains visible.
std::string format_sizing_label(std::string_view sizing) {
  if (is_no_sizing(sizing)) return "--";
  if (const std::string_view* label = SIZING_BUCKET_CANONICAL_LABELS.find(sizing)) {
    return std::string(*label);
  }
  return std::string(sizing);
}

// Either spelling counts, in any case and with leading dashes: "-Bets" is true, "call" is false.
bool should_show_sizing(std::string_view action) {
  const std::string key = verb_key(action);
  return key == "bet" || key == "bets" || key == "raise" || key == "raises";
}

}  // namespace velmarn
