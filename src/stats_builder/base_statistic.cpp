/*
 * Builds the SQL that counts a player's rows of hand_action_flags and turns the counts into
 * percentages. A FlagDefinition is first reduced to a FlagCounts, by calculate_counts for a single
 * figure or by breakdown_counts for the grouped one; the query builders then place its row
 * conditions in WHERE and the rest in count filters. Rows come back as text and are parsed into
 * StatResult records by _build_result. Single statistics go through _execute_query, which logs
 * database errors and returns nothing, while calculate_flag_statistics packs many statistics into
 * one query and lets errors out. Parameters are numbered by their place in the list, so values and
 * placeholders must be added together.
 */
#include "stats_builder/base_statistic.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "config/logging_config.h"
#include "stats_builder/stat_query.h"

namespace velmarn {

double round_2(double value) {
  // printf rounds the exact binary value, exact ties to even: the same result
  // as a correctly rounded decimal conversion.
  char buf[64];
  // A tie such as 0.125 gives 0.12, while 2.675, stored slightly below its decimal value, gives
  // 2.67.
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return std::strtod(buf, nullptr);
}

double percentage_value(std::int64_t numerator, std::int64_t denominator) {
  if (denominator == 0) return 0.0;
  // 1 of 3 gives 100.0 / 3 = 33.333..., rounded to 33.33.
  return round_2(100.0 * static_cast<double>(numerator) / static_cast<double>(denominator));
}

std::string and_join(const std::vector<std::string>& terms) {
  std::string out;
  for (const auto& t : terms) {
    if (!out.empty()) out += " AND ";
    // The parentheses keep a term that contains OR in one piece once AND stands beside it.
    out += "(" + t + ")";
  }
  return out;
}

FlagCounts calculate_counts(const FlagDefinition& def) {
  FlagCounts c;
  c.numerator = and_join(def.success);
  if (def.counting == Counting::WithinPopulation) {
    c.row_conditions = def.population;
  } else {
    // The population cannot go into the row conditions here, because it would drop success rows
    // outside it. The value may therefore pass 100: 3 success rows against 2 population rows give
    // 150.
    c.denominator = and_join(def.population);
  }
  return c;
}

std::vector<std::string> numerator_terms(const FlagDefinition& def) {
  std::vector<std::string> terms;
  if (def.counting == Counting::WithinPopulation) terms = def.population;
  terms.insert(terms.end(), def.success.begin(), def.success.end());
  return terms;
}

FlagCounts breakdown_counts(const FlagDefinition& def) {
  FlagCounts c;
  if (def.dimensional) {
    // Declared attributes win over breakdown_rows. The denominator stays empty, which counts all
    // selected rows.
    c.row_conditions = def.dimensional->extra_where;
    c.numerator = def.dimensional->numerator_condition;
    return c;
  }
  c.row_conditions = def.breakdown_rows;
  // Compares the condition texts in order. The same terms in another order take the longer path
  // below and still count the same rows.
  if (def.counting == Counting::WithinPopulation && def.breakdown_rows == def.population) {
    // The rows already are the population.
    c.numerator = and_join(def.success);
    return c;
  }
  // The selected rows may reach beyond the population, so both filters have to state it
  // themselves.
  c.numerator = and_join(numerator_terms(def));
  c.denominator = and_join(def.population);
  return c;
}

std::pair<std::string, std::string> folded_conditions(const FlagCounts& counts) {
  // Row conditions {a} with numerator b and no denominator give "(a) AND (b)" and "(a)".
  std::vector<std::string> num = counts.row_conditions;
  num.push_back(counts.numerator);
  std::string den;
  if (counts.denominator.empty()) {
    den = counts.row_conditions.empty() ? "TRUE" : and_join(counts.row_conditions);
  } else {
    std::vector<std::string> d = counts.row_conditions;
    d.push_back(counts.denominator);
    den = and_join(d);
  }
  return {and_join(num), den};
}

namespace {

bool has_query(const std::string& condition) {
  // A plain, case-sensitive text search: a subquery is noticed only when its SELECT is in
  // capitals.
  return condition.find("SELECT") != std::string::npos;
}

// A condition that looks into another table, as a scalar subquery: the server
// then probes it row by row (linear in the player's rows) instead of weighing
// a hashed scan of the whole other table, which its estimates of the probes
// make it prefer even for ordinary players.
std::string per_row(const std::string& condition) {
  return has_query(condition) ? "(SELECT " + condition + ")" : condition;
}

std::string per_row_and(const std::vector<std::string>& terms) {
  std::vector<std::string> wrapped;
  wrapped.reserve(terms.size());
  // Wrapped term by term, so plain column tests stay outside the scalar subqueries.
  for (const auto& t : terms) wrapped.push_back(per_row(t));
  return and_join(wrapped);
}

std::string count_filter(const std::string& condition) {
  // An empty condition needs its own form, as FILTER with nothing after WHERE does not parse.
  if (condition.empty()) return "COUNT(*)";
  return "COUNT(*) FILTER (WHERE " + per_row(condition) + ")";
}

std::int64_t count_of(const std::optional<std::string>& text) {
  // Null or empty text counts as 0; text that does not start with a number makes the conversion
  // throw.
  if (!text || text->empty()) return 0;
  return std::stoll(*text);
}

int flag_of(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  return std::stoi(*text);
}

std::string placeholder(const std::vector<std::optional<std::string>>& params) {
  // Names the parameter added last, so it must be called right after its value is pushed: with two
  // in the list it gives $2.
  return "$" + std::to_string(params.size());
}

}  // namespace

// The same expression as the flags' own column: exact numeric division, and a
// hand without a usable button blind (or a player without a stack) in the
// open-ended bucket.
const char* const STACK_RANGE_SQL =
    "CASE WHEN h.stake IS NULL OR h.stake <= 0 OR p.stack IS NULL THEN '200+ BB'"
    " WHEN p.stack::numeric / h.stake::numeric < 50 THEN '0-50 BB'"
    " WHEN p.stack::numeric / h.stake::numeric < 70 THEN '50-70 BB'"
    " WHEN p.stack::numeric / h.stake::numeric < 90 THEN '70-90 BB'"
    " WHEN p.stack::numeric / h.stake::numeric < 120 THEN '90-120 BB'"
    " WHEN p.stack::numeric / h.stake::numeric < 160 THEN '120-160 BB'"
    " WHEN p.stack::numeric / h.stake::numeric < 200 THEN '160-200 BB'"
    " ELSE '200+ BB' END";

int _grouping_depth(int g_pos, int g_stack, int g_pc) {
  // GROUPING() is 0 for a column the row is grouped by. A row per position and stack range has
  // flags 0, 0, 1 and depth 2; the grand total has 1, 1, 1 and depth 0.
  return (g_pos == 0) + (g_stack == 0) + (g_pc == 0);
}

std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<int>>
_resolve_dimension_values(const std::optional<std::string>& position,
                          const std::optional<std::string>& stack_range,
                          std::optional<int> player_count, int g_pos, int g_stack, int g_pc) {
  // A null dimension column can mean "aggregated" or a real null in the data, so the flag decides,
  // not the value.
  return {g_pos == 0 ? position : std::nullopt, g_stack == 0 ? stack_range : std::nullopt,
          g_pc == 0 ? player_count : std::nullopt};
}

// ---------------------------------------------------------------------------
// BaseStatistic

BaseStatistic::BaseStatistic(const StatType& type)
    : m_type(type), m_log(get_logger("stats_builder.base_statistic." + type.type_name)) {}

StatResult BaseStatistic::_build_result(std::int64_t numerator, std::int64_t denominator) const {
  StatResult r;
  r.stat_id = m_type.stat_id;
  r.numerator = numerator;
  r.denominator = denominator;
  r.value = percentage_value(numerator, denominator);
  r.sample_size = denominator;
  // The minimum itself is enough: with a minimum of 10, a denominator of 9 fails and 10 passes.
  r.enough_sample = denominator >= m_type.min_sample_size;
  return r;
}

std::vector<QueryRow> BaseStatistic::_execute_query(const SqlQuery& query) {
  try {
    // Only StatQueryError is caught. Callers see the same empty list for a failed query as for one
    // without rows.
    return run_stat_query(m_connection, query);
  } catch (const StatQueryError& e) {
    VLOG_ERROR(m_log, "Error executing query for {}: {}", m_type.stat_id, e.what());
    return {};
  }
}

// ---------------------------------------------------------------------------
// FlagBasedStatistic

FlagBasedStatistic::FlagBasedStatistic(const StatType& type) : BaseStatistic(type) {}

std::optional<std::string> FlagBasedStatistic::dim_numerator_sql() const {
  const auto& dim = m_type.flag.dimensional;
  if (!dim) return std::nullopt;
  // The CASE has no ELSE, so other rows give null, which COUNT skips; DISTINCT counts a hand once.
  return "COUNT(DISTINCT CASE WHEN " + dim->numerator_condition + " THEN f.hand_id END)";
}

std::optional<std::string> FlagBasedStatistic::dim_denominator_sql() const {
  if (!m_type.flag.dimensional) return std::nullopt;
  // Has no condition of its own, so the query using it must put dim_extra_where into its WHERE to
  // limit the hands to the population.
  return std::string("COUNT(DISTINCT f.hand_id)");
}

std::vector<std::string> FlagBasedStatistic::dim_extra_where() const {
  const auto& dim = m_type.flag.dimensional;
  return dim ? dim->extra_where : std::vector<std::string>{};
}

void FlagBasedStatistic::_add_filters(
    std::vector<std::string>& where, std::vector<std::optional<std::string>>& params,
    const std::optional<std::string>& position, const std::optional<std::string>& stack_range,
    std::optional<int> player_count, std::optional<int> last_n_hands,
    std::optional<int> last_n_days, const std::string& player_name) {
  // Each filter pushes its value first and then asks for the placeholder. Reversing the two would
  // point at the previous parameter.
  if (position) {
    params.emplace_back(*position);
    where.push_back("f.position = " + placeholder(params));
  }
  if (stack_range) {
    params.emplace_back(*stack_range);
    where.push_back("f.stack_range = " + placeholder(params));
  }
  if (player_count) {
    // Parameters travel as text, hence to_string here and the ::int cast in the SQL.
    params.emplace_back(std::to_string(*player_count));
    where.push_back("f.player_count = " + placeholder(params) + "::int");
  }
  // The last hands are picked from all the player's hands, apart from the other filters. With a
  // position and 100 hands, the result covers those of the last 100 played there, not 100 hands at
  // that position. hand_id settles equal dates, so the cut is definite.
  if (last_n_hands) {
    params.emplace_back(player_name);
    // Taken before the limit is pushed, as placeholder would then name the limit. With no other
    // filter the name is $2 and the limit $3.
    const std::string name_ph = placeholder(params);
    params.emplace_back(std::to_string(*last_n_hands));
    const std::string limit_ph = placeholder(params);
    where.push_back(
        "f.hand_id IN (SELECT lf.hand_id FROM hand_action_flags lf"
        " JOIN hands lh ON lh.hand_id = lf.hand_id WHERE lf.player_name = " +
        name_ph + " ORDER BY lh.date DESC, lf.hand_id DESC LIMIT " + limit_ph + "::int)");
  }
  if (last_n_days) {
    // The window runs back from the moment of the query, not from midnight.
    params.emplace_back(std::to_string(*last_n_days));
    where.push_back("f.hand_id IN (SELECT dh.hand_id FROM hands dh WHERE dh.date >= NOW() - " +
                    placeholder(params) + "::int * INTERVAL '1 day')");
  }
}

std::pair<std::string, std::vector<std::optional<std::string>>>
FlagBasedStatistic::_build_flag_where_params(const std::string& player_name,
                                             const std::optional<std::string>& position,
                                             const std::optional<std::string>& stack_range,
                                             std::optional<int> player_count,
                                             std::optional<int> last_n_hands,
                                             std::optional<int> last_n_days) const {
  // The player name must stay first, because the condition below names $1 literally.
  std::vector<std::optional<std::string>> params{player_name};
  std::vector<std::string> where{"f.player_name = $1"};
  _add_filters(where, params, position, stack_range, player_count, last_n_hands, last_n_days,
               player_name);
  std::string text;
  for (const auto& w : where) {
    if (!text.empty()) text += " AND ";
    text += w;
  }
  return {text, params};
}

SqlQuery FlagBasedStatistic::build_calculate_query(const std::string& player_name,
                                                   const std::optional<std::string>& position,
                                                   const std::optional<std::string>& stack_range,
                                                   std::optional<int> player_count,
                                                   std::optional<int> last_n_hands,
                                                   std::optional<int> last_n_days) const {
  auto [where, params] = _build_flag_where_params(player_name, position, stack_range, player_count,
                                                  last_n_hands, last_n_days);
  const FlagCounts counts = calculate_counts(m_type.flag);
  // Row conditions are pasted as text and add no parameters, so the numbering above still holds.
  if (!counts.row_conditions.empty()) where += " AND " + per_row_and(counts.row_conditions);
  SqlQuery q;
  // For population {f.a} and success {f.b} counted within the population, the WHERE ends in "AND
  // (f.a)", the first count filters on (f.b) and the second is a bare COUNT(*).
  q.text = "SELECT " + count_filter(counts.numerator) + ", " + count_filter(counts.denominator) +
           " FROM hand_action_flags f WHERE " + where;
  q.params = std::move(params);
  return q;
}

namespace {

// All eight subsets of the three dimensions, from the grand total to the full cell. Column names
// carry no alias because the same text follows both the query over f and the one over r.
constexpr const char* GROUPING_SETS =
    " GROUP BY GROUPING SETS ((), (position), (stack_range), (player_count),"
    " (position, stack_range), (position, player_count), (stack_range, player_count),"
    " (position, stack_range, player_count))";

bool reads_other_tables(const FlagCounts& counts) {
  // Row conditions are left out of the test: they stand in WHERE, which is applied before the
  // grouping and not once per pass.
  return has_query(counts.numerator) || has_query(counts.denominator);
}

}  // namespace

SqlQuery FlagBasedStatistic::_build_grouping_sets_query(const std::string& player_name) const {
  const FlagCounts counts = breakdown_counts(m_type.flag);
  std::string where = "f.player_name = $1";
  if (!counts.row_conditions.empty()) where += " AND " + per_row_and(counts.row_conditions);
  SqlQuery q;
  q.params = {player_name};
  // _process_grouping_row reads by index: 0 to 2 are the dimensions, 3 to 5 their grouping flags,
  // and 6 and 7 the counts added below. A change of order must be made in both places.
  const std::string head =
      "SELECT position, stack_range, player_count,"
      " GROUPING(position), GROUPING(stack_range), GROUPING(player_count), ";
  if (!reads_other_tables(counts)) {
    q.text = head + count_filter(counts.numerator) + ", " + count_filter(counts.denominator) +
             " FROM hand_action_flags f WHERE " + where + GROUPING_SETS;
    return q;
  }
  // A condition that looks into actions is evaluated once per row first:
  // the grouping sets take several passes over their input, and each pass
  // would run the subquery again.
  q.text =
      "WITH r AS MATERIALIZED (SELECT f.position, f.stack_range, f.player_count, (" +
      per_row(counts.numerator) + ") AS num, " +
      (counts.denominator.empty() ? std::string("TRUE") : "(" + per_row(counts.denominator) + ")") +
      " AS den FROM hand_action_flags f WHERE " + where + ") " + head +
      "COUNT(*) FILTER (WHERE num), COUNT(*) FILTER (WHERE den) FROM r" + GROUPING_SETS;
  return q;
}

std::optional<StatResult> FlagBasedStatistic::_process_grouping_row(const QueryRow& row) const {
  if (row.size() < 8) throw std::logic_error("breakdown row with fewer than 8 columns");
  const int g_pos = flag_of(row[3]);
  const int g_stack = flag_of(row[4]);
  const int g_pc = flag_of(row[5]);
  const std::int64_t numerator = count_of(row[6]);
  const std::int64_t denominator = count_of(row[7]);
  // The more dimensions a cell fixes, the more rows it needs. A denominator of 25 is kept for the
  // total (10) and for one dimension (20), but dropped for two (30).
  if (denominator < BREAKDOWN_MIN_DENOMINATORS[_grouping_depth(g_pos, g_stack, g_pc)]) {
    return std::nullopt;
  }
  std::optional<int> pc;
  // Left empty on a null, which rows aggregated over the player count carry; stoi needs a text.
  if (row[2]) pc = std::stoi(*row[2]);
  StatResult r = _build_result(numerator, denominator);
  std::tie(r.position, r.stack_range, r.player_count) =
      _resolve_dimension_values(row[0], row[1], pc, g_pos, g_stack, g_pc);
  return r;
}

StatResult FlagBasedStatistic::calculate(const std::string& player_name,
                                         const std::optional<std::string>& position,
                                         const std::optional<std::string>& stack_range,
                                         std::optional<int> player_count,
                                         std::optional<int> last_n_hands,
                                         std::optional<int> last_n_days) {
  const auto rows = _execute_query(build_calculate_query(player_name, position, stack_range,
                                                         player_count, last_n_hands, last_n_days));
  // An aggregate without GROUP BY yields one row even when nothing matches, so an empty list
  // points to a failed query. The caller gets a result of 0 out of 0 with value 0.0.
  if (rows.empty() || rows.front().size() < 2) return _build_result(0, 0);
  return _build_result(count_of(rows.front()[0]), count_of(rows.front()[1]));
}

std::vector<StatResult> FlagBasedStatistic::calculate_all_dimensions(
    const std::string& player_name) {
  std::vector<StatResult> out;
  for (const auto& row : _execute_query(_build_grouping_sets_query(player_name))) {
    // Cells below their minimum are left out, so a missing cell means too few rows, not zero. The
    // query has no ORDER BY, so callers cannot count on an order.
    if (auto r = _process_grouping_row(row)) out.push_back(std::move(*r));
  }
  return out;
}

std::vector<StatResult> calculate_flag_statistics(
    const std::vector<const FlagBasedStatistic*>& stats, const std::string& player_name,
    const std::optional<std::string>& position, const std::optional<std::string>& stack_range,
    std::optional<int> player_count) {
  // Needed before front() below, and without statistics the SELECT would have no columns.
  if (stats.empty()) return {};
  // The row filter depends only on the arguments, not on the statistic, so the first one can build
  // it for all.
  auto [where, params] =
      stats.front()->_build_flag_where_params(player_name, position, stack_range, player_count);
  // A statistic's row conditions (its WHERE in calculate) go into both of
  // its filters.
  const auto filtered = [](const std::string& rows, const std::string& condition) {
    // The shared WHERE cannot hold one statistic's population without cutting rows from the
    // others. For population {f.a} and success {f.b} the numerator filters on ((f.a)) AND ((f.b))
    // and the denominator on ((f.a)).
    std::vector<std::string> terms;
    if (!rows.empty()) terms.push_back(rows);
    if (!condition.empty()) terms.push_back(per_row(condition));
    return terms.empty() ? std::string("COUNT(*)")
                         : "COUNT(*) FILTER (WHERE " + and_join(terms) + ")";
  };
  std::string columns;
  for (const FlagBasedStatistic* stat : stats) {
    const FlagCounts counts = calculate_counts(stat->type().flag);
    const std::string rows = per_row_and(counts.row_conditions);
    if (!columns.empty()) columns += ", ";
    // Two columns per statistic, numerator first, in the order of stats: the third statistic fills
    // columns 4 and 5, counted from 0.
    columns += filtered(rows, counts.numerator) + ", " + filtered(rows, counts.denominator);
  }
  SqlQuery q;
  q.text = "SELECT " + columns + " FROM hand_action_flags f WHERE " + where;
  q.params = std::move(params);
  // Gets the statistics in the order their columns were written, which ties each pair of counts to
  // its type. This bypasses _execute_query, so a StatQueryError reaches the caller.
  return run_counts_together(q, {stats.begin(), stats.end()});
}

}  // namespace velmarn
