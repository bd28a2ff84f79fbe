#include "stats_builder/bulk_stats_generator.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "shared/errors.h"
#include "stats_builder/general_stats.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double round_3(double seconds) {
  return std::round(seconds * 1000.0) / 1000.0;
}

const std::string BANNER(80, '=');

std::string error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

bool starts_with_and(const std::string& text) {
  if (text.size() < 3) return false;
  const auto upper = [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  };
  if (upper(text[0]) != 'A' || upper(text[1]) != 'N' || upper(text[2]) != 'D') return false;
  return text.size() == 3 || std::isspace(static_cast<unsigned char>(text[3])) || text[3] == '(';
}

std::string count_where(const std::string& condition) {
  if (condition.empty()) return "COUNT(*)";
  return "COUNT(*) FILTER (WHERE " + condition + ")";
}

// The eight groupings, always with the player.
constexpr const char* GROUPING_SETS_R =
    " GROUP BY GROUPING SETS ((player_name), (player_name, position),"
    " (player_name, stack_range), (player_name, player_count),"
    " (player_name, position, stack_range), (player_name, position, player_count),"
    " (player_name, stack_range, player_count),"
    " (player_name, position, stack_range, player_count))";

constexpr const char* NOT_SHORT = "COALESCE(h.game_type, '') NOT ILIKE '%short%'";

std::int64_t integer_of(const pg::Field& field) {
  if (field.is_null()) return 0;
  const std::string_view text = field.view();
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    throw ValueError("not an integer count: " + std::string(text));
  }
  return value;
}

// ---------------------------------------------------------------------------
// Converting grouped rows

// Where the two counts of one statistic sit in a grouped row.
struct ColumnPair {
  std::string stat_id;
  int num_col;
  int den_col;
};

struct GroupOutcome {
  std::string name;
  GroupBreakdown breakdown;
  std::int64_t cells = 0;
  std::unordered_set<std::string> query_players;
  std::unordered_set<std::string> cell_players;
  std::exception_ptr error;
};

// Rows of the eight grouping sets: player, position, stack range, player
// count, the three GROUPING flags, then the counts. The aggregation level of
// a row comes from its GROUPING flags. A row that groups by a dimension whose
// value is unknown (NULL or empty text) is a cell the cache cannot hold apart
// from the aggregate over that dimension, so it is left out: the aggregate
// row of that level always carries the real figure.
void convert_grouped_row(const pg::Row& row, const std::vector<ColumnPair>& columns,
                         CacheRowSink& sink, GroupOutcome& out) {
  ++out.breakdown.rows;
  const std::string_view player = row[0].view();
  const bool by_position = integer_of(row[4]) == 0;
  const bool by_stack = integer_of(row[5]) == 0;
  const bool by_count = integer_of(row[6]) == 0;
  if (!out.query_players.contains(std::string(player))) out.query_players.emplace(player);
  CacheCell cell;
  cell.player_name = player;
  if (by_position) {
    if (row[1].is_null() || row[1].view().empty()) return;
    cell.position = row[1].view();
  }
  if (by_stack) {
    if (row[2].is_null() || row[2].view().empty()) return;
    cell.stack_range = row[2].view();
  }
  if (by_count) {
    if (row[3].is_null()) return;
    const std::int64_t count = integer_of(row[3]);
    if (count == 0) return;
    cell.player_count = static_cast<int>(count);
  }
  const int depth = int(by_position) + int(by_stack) + int(by_count);
  const std::int64_t threshold = BulkStatsGenerator::_DEPTH_THRESHOLDS[depth];
  bool any = false;
  for (const auto& c : columns) {
    const std::int64_t den = integer_of(row[c.den_col]);
    if (den < threshold) continue;
    const std::int64_t num = integer_of(row[c.num_col]);
    cell.stat_name = c.stat_id;
    cell.count_value = num;
    cell.sample_size = den;
    cell.stat_value = percentage_value(num, den);
    sink.add(cell);
    ++out.cells;
    any = true;
  }
  if (any && !out.cell_players.contains(std::string(player))) out.cell_players.emplace(player);
}

// Streams the query, converting each row; times the server and the
// conversion apart (the conversion includes the COPY sends of the sink).
void stream_grouped(pg::Connection& conn, const std::string& sql, const pg::Params& params,
                    const std::vector<ColumnPair>& columns, CacheRowSink& sink,
                    const FullCacheReplacement* abort_on, GroupOutcome& out) {
  const auto start = Clock::now();
  double convert = 0.0;
  conn.stream_params(sql, params.span(), [&](const pg::Row& row) {
    if (abort_on && abort_on->failed())
      throw std::runtime_error("replacement failed; query stopped");
    const auto t = Clock::now();
    convert_grouped_row(row, columns, sink, out);
    convert += seconds_since(t);
  });
  const double total = seconds_since(start);
  out.breakdown.query_s += total - convert;
  if (out.breakdown.rows > 0)
    out.breakdown.convert_s = out.breakdown.convert_s.value_or(0) + convert;
}

pg::Params players_param(const std::optional<std::vector<std::string>>& players) {
  pg::Params params;
  if (players) params.add(*players);
  return params;
}

// The grouping-sets queries carry a few hundred aggregates: compiling them
// costs seconds, more than running them at any size measured.
void no_jit(pg::Connection& conn) {
  conn.exec("SET LOCAL jit = off");
}

// Read connections of the full path: a large work_mem for this transaction.
void read_settings(pg::Connection& conn) {
  conn.exec(std::string("SET LOCAL work_mem = '") + BulkStatsGenerator::READ_WORK_MEM + "'");
  no_jit(conn);
}

void log_query_done(const std::shared_ptr<spdlog::logger>& log, const std::string& name,
                    std::int64_t rows, double elapsed) {
  if (elapsed > 0) {
    VLOG_INFO(log, "{}: {} rows in {:.2f}s ({:.0f} rows/s)", name, rows, elapsed,
              static_cast<double>(rows) / elapsed);
  } else {
    VLOG_INFO(log, "{}: {} rows in {:.2f}s", name, rows, elapsed);
  }
}

std::vector<ColumnPair> street_columns(const StreetGroup& group) {
  std::vector<ColumnPair> columns;
  int col = 7;
  for (const auto& id : group.stat_ids) {
    columns.push_back({id, col, col + 1});
    col += 2;
  }
  return columns;
}

void run_street_group(pg::Connection& conn, const StreetGroup& group,
                      const std::optional<std::vector<std::string>>& players, CacheRowSink& sink,
                      const FullCacheReplacement* abort_on,
                      const std::shared_ptr<spdlog::logger>& log, GroupOutcome& out,
                      bool probe_per_row = false) {
  out.name = group.street;
  out.breakdown.stats = static_cast<std::int64_t>(group.stat_ids.size());
  if (players) {
    VLOG_INFO(log, "Executing per-player bulk query for {} ({} stats, {} players)", group.street,
              group.stat_ids.size(), players->size());
  } else {
    VLOG_INFO(log, "Executing bulk query for {} ({} stats)", group.street, group.stat_ids.size());
  }
  const auto start = Clock::now();
  stream_grouped(conn, build_street_query(group, players.has_value(), probe_per_row),
                 players_param(players), street_columns(group), sink, abort_on, out);
  log_query_done(log, group.street, out.breakdown.rows, seconds_since(start));
}

// ---------------------------------------------------------------------------
// Lines and general statistics

void run_lines_group(const std::optional<std::vector<std::string>>& players, CacheRowSink& sink,
                     const FullCacheReplacement* abort_on,
                     const std::shared_ptr<spdlog::logger>& log, GroupOutcome& out) {
  out.name = "lines";
  out.breakdown.stats = static_cast<std::int64_t>(_LINE_SPECS.size());
  std::vector<ColumnPair> columns;
  for (std::size_t i = 0; i < _LINE_SPECS.size(); ++i) {
    const bool raised = std::string_view(_LINE_SPECS[i]).ends_with("_raised_pot");
    columns.push_back({_LINE_SPECS[i], 7 + static_cast<int>(i), raised ? 17 : 18});
  }
  const auto start = Clock::now();
  auto conn = get_postgres_connection();
  read_settings(*conn);
  stream_grouped(*conn, build_lines_query(players.has_value()), players_param(players), columns,
                 sink, abort_on, out);
  conn->commit();
  VLOG_INFO(log, "Line stats: {} query rows, {} rows in {:.2f}s", out.breakdown.rows, out.cells,
            seconds_since(start));
}

struct GeneralQuery {
  const char* stat_id;
  std::string sql;
};

std::vector<GeneralQuery> general_queries(bool restricted) {
  // Restricted through players (indexed by name): the other tables are then
  // read by their hand keys.
  const std::string only_p = restricted ? " AND p.name = ANY($1)" : "";
  const std::string& only_a = only_p;
  const std::string& only_s = only_p;
  return {
      {"af_general",
       "SELECT a.player, COUNT(*) FILTER (WHERE a.action IN ('bet', 'bets', 'raise', 'raises')),"
       " COUNT(*) FILTER (WHERE a.action IN ('call', 'calls'))"
       " FROM actions a JOIN players p ON p.hand_id = a.hand_id AND p.name = a.player"
       " JOIN hands h ON h.hand_id = a.hand_id"
       " WHERE a.street IN ('flop', 'turn', 'river')"
       " AND a.action IN ('bet', 'bets', 'raise', 'raises', 'call', 'calls') AND " +
           std::string(NOT_SHORT) + only_a + " GROUP BY a.player"},
      {"wtsd_general",
       "SELECT p.name, COUNT(s.hand_id), COUNT(*)"
       " FROM players p JOIN hands h ON h.hand_id = p.hand_id"
       " LEFT JOIN showdown s ON s.hand_id = p.hand_id AND s.player = p.name"
       " WHERE " +
           std::string(NOT_SHORT) +
           " AND EXISTS (SELECT 1 FROM actions a WHERE a.hand_id = p.hand_id"
           " AND a.player = p.name AND a.street = 'flop')" +
           only_p + " GROUP BY p.name"},
      {"wsd_general",
       "SELECT s.player, COUNT(*) FILTER (WHERE LOWER(s.won::text)"
       " IN ('true', 't', '1', '1.0', 'yes', 'y')), COUNT(*)"
       " FROM showdown s JOIN players p ON p.hand_id = s.hand_id AND p.name = s.player"
       " JOIN hands h ON h.hand_id = s.hand_id WHERE " +
           std::string(NOT_SHORT) + only_s + " GROUP BY s.player"},
  };
}

// One aggregate row per player in the result, without a sample threshold.
void run_general_group(const std::optional<std::vector<std::string>>& players, CacheRowSink& sink,
                       const FullCacheReplacement* abort_on,
                       const std::shared_ptr<spdlog::logger>& log, GroupOutcome& out) {
  out.name = "general";
  out.breakdown.stats = static_cast<std::int64_t>(GENERAL_STAT_IDS.size());
  const auto params = players_param(players);
  for (const auto& q : general_queries(players.has_value())) {
    const auto start = Clock::now();
    auto conn = get_postgres_connection();
    read_settings(*conn);
    const bool ratio = std::string_view(q.stat_id) == "af_general";
    std::int64_t players_seen = 0;
    conn->stream_params(q.sql, params.span(), [&](const pg::Row& row) {
      if (abort_on && abort_on->failed())
        throw std::runtime_error("replacement failed; query stopped");
      ++out.breakdown.rows;
      ++players_seen;
      CacheCell cell;
      cell.player_name = row[0].view();
      cell.stat_name = q.stat_id;
      cell.count_value = integer_of(row[1]);
      cell.sample_size = integer_of(row[2]);
      cell.stat_value = ratio ? aggression_factor_value(cell.count_value, cell.sample_size)
                              : percentage_value(cell.count_value, cell.sample_size);
      sink.add(cell);
      ++out.cells;
      out.query_players.emplace(cell.player_name);
      out.cell_players.emplace(cell.player_name);
    });
    conn->commit();
    const double elapsed = seconds_since(start);
    out.breakdown.query_s += elapsed;
    VLOG_INFO(log, "{}: {} players in {:.2f}s", q.stat_id, players_seen, elapsed);
  }
}

std::vector<std::string> general_ids() {
  return {GENERAL_STAT_IDS.begin(), GENERAL_STAT_IDS.end()};
}
std::vector<std::string> line_ids() {
  return {_LINE_SPECS.begin(), _LINE_SPECS.end()};
}

std::shared_ptr<spdlog::logger> generator_log() {
  static auto logger = get_logger("stats_builder.bulk_stats_generator");
  return logger;
}

}  // namespace

// ---------------------------------------------------------------------------
// The statistic SQL map

std::vector<std::string> clean_row_conditions(const std::vector<std::string>& conditions) {
  std::vector<std::string> out;
  for (const auto& raw : conditions) {
    std::string c = trim(raw);
    while (starts_with_and(c)) c = trim(std::string_view(c).substr(3));
    if (!c.empty()) out.push_back(std::move(c));
  }
  return out;
}

std::string numerator_condition_sql(const StatSql& sql) {
  std::vector<std::string> terms = sql.row_conditions;
  terms.push_back(sql.numerator);
  return and_join(terms);
}

std::string denominator_condition_sql(const StatSql& sql) {
  if (!sql.row_conditions.empty()) return and_join(sql.row_conditions);
  return sql.denominator;
}

std::string numerator_column_sql(const StatSql& sql) {
  return count_where(numerator_condition_sql(sql));
}

std::string denominator_column_sql(const StatSql& sql) {
  return count_where(denominator_condition_sql(sql));
}

const StatSqlMap& statistic_sql_map() {
  static const StatSqlMap map = [] {
    StatSqlMap m;
    int declared = 0;
    int inspected = 0;
    for (const StatType* type : STAT_REGISTRY) {
      if (type->kind != StatKind::Flag) continue;
      const FlagDefinition& def = type->flag;
      StatSql sql;
      if (def.dimensional) {
        sql.declared = true;
        sql.numerator = trim(def.dimensional->numerator_condition);
        sql.row_conditions = clean_row_conditions(def.dimensional->extra_where);
      } else {
        FlagCounts counts = breakdown_counts(def);
        counts.row_conditions = clean_row_conditions(counts.row_conditions);
        if (trim(counts.numerator).empty()) continue;
        auto [num, den] = folded_conditions(counts);
        sql.numerator = std::move(num);
        sql.denominator = den == "TRUE" ? std::string() : std::move(den);
      }
      if (sql.numerator.empty()) continue;  // nothing to count: computed per player
      (sql.declared ? declared : inspected)++;
      m.insert(type->stat_id, std::move(sql));
    }
    VLOG_INFO(generator_log(), "Statistic SQL map: {} statistics (explicit={}, inspect={})",
              m.size(), declared, inspected);
    return m;
  }();
  return map;
}

std::vector<StreetGroup> street_groups() {
  const StatSqlMap& map = statistic_sql_map();
  std::vector<StreetGroup> groups;
  std::string summary;
  for (const auto& [street, types] : STATS_BY_STREET) {
    if (street == "lines" || street == "general") continue;
    StreetGroup g{street, {}};
    for (const StatType* t : types) {
      if (map.contains(t->stat_id)) g.stat_ids.push_back(t->stat_id);
    }
    if (!summary.empty()) summary += ", ";
    summary += street + "=" + std::to_string(g.stat_ids.size());
    if (!g.stat_ids.empty()) groups.push_back(std::move(g));
  }
  VLOG_INFO(generator_log(), "Stat groups: {}", summary);
  return groups;
}

std::string build_street_query(const StreetGroup& group, bool restricted, bool probe_per_row) {
  // Every condition is evaluated once per flags row in the inner query; the
  // grouping sets then only count. Left inline, conditions that look into
  // actions would run again in each pass the grouping sets take over their
  // input. OFFSET 0 keeps the inner query from being merged into the outer.
  //
  // Over many rows the server may hash a condition on actions once for the
  // whole table, the cheapest plan there. Over a few players that hashed scan
  // of all actions is what its estimates still pick; as a scalar subquery the
  // condition is probed row by row instead, linear in the players' own rows.
  const auto term = [probe_per_row](const std::string& condition) {
    if (probe_per_row && condition.find("SELECT") != std::string::npos) {
      return "(SELECT " + condition + ")";
    }
    return "(" + condition + ")";
  };
  const StatSqlMap& map = statistic_sql_map();
  std::string inner = "SELECT f.player_name, f.position, f.stack_range, f.player_count";
  std::string outer =
      "SELECT player_name, position, stack_range, player_count,"
      " GROUPING(position), GROUPING(stack_range), GROUPING(player_count)";
  for (const auto& id : group.stat_ids) {
    const StatSql& s = map.at(id);
    const std::string num = pg::quote_identifier(id + "_num");
    const std::string den = pg::quote_identifier(id + "_den");
    inner += ",\n " + term(numerator_condition_sql(s)) + " AS " + num;
    outer += ", COUNT(*) FILTER (WHERE " + num + ") AS " + num;
    const std::string den_condition = denominator_condition_sql(s);
    if (den_condition.empty()) {
      outer += ", COUNT(*) AS " + den;
    } else {
      inner += ",\n " + term(den_condition) + " AS " + den;
      outer += ", COUNT(*) FILTER (WHERE " + den + ") AS " + den;
    }
  }
  inner += "\n FROM hand_action_flags f";
  if (restricted) inner += " WHERE f.player_name = ANY($1)";
  inner += " OFFSET 0";
  return outer + "\n FROM (" + inner + ") r" + GROUPING_SETS_R;
}

std::string line_facts_columns() {
  std::string sql;
  for (const char* street : {"flop", "turn", "river"}) {
    const std::string s = street;
    sql += ", BOOL_OR(a.street = '" + s + "' AND a.action IN ('bet', 'bets')) AS " + s + "_bet";
    sql +=
        ", BOOL_OR(a.street = '" + s + "' AND a.action IN ('check', 'checks')) AS " + s + "_check";
    sql += ", BOOL_OR(a.street = '" + s + "' AND a.action IN ('bet', 'bets', 'raise', 'raises'))" +
           " AS " + s + "_agg";
  }
  return sql;
}

std::string line_of_hand_sql() {
  std::string sql;
  for (const char* street : {"flop", "turn", "river"}) {
    const std::string s = std::string("fa.") + street;
    if (!sql.empty()) sql += " || ";
    sql +=
        "CASE WHEN " + s + "_bet THEN 'b' WHEN " + s + "_check AND NOT " + s + "_agg THEN 'x' END";
  }
  return sql +
         " AS line FROM ph JOIN facts fa ON fa.hand_id = ph.hand_id AND fa.player = ph.player_name"
         " LEFT JOIN pot ON pot.hand_id = ph.hand_id"
         " WHERE (fa.flop_bet OR fa.flop_check) AND (fa.turn_bet OR fa.turn_check)"
         " AND (fa.river_bet OR fa.river_check)";
}

std::string line_counts_sql() {
  std::string sql;
  for (const char* id : _LINE_SPECS) {
    const std::string_view v(id);
    const bool raised = v.ends_with("_raised_pot");
    sql += ", COUNT(*) FILTER (WHERE " + std::string(raised ? "raised" : "NOT raised") +
           " AND line = '" + std::string(v.substr(0, 3)) + "')";
  }
  return sql + ", COUNT(*) FILTER (WHERE raised), COUNT(*) FILTER (WHERE NOT raised)";
}

std::string build_lines_query(bool restricted) {
  // Players of each hand (all of them, whoever is asked for).
  const std::string count_of_hand =
      restricted ? "(SELECT COUNT(*) FROM players pc WHERE pc.hand_id = p.hand_id)::int" : "pc.n";
  std::string sql = "WITH ph AS (SELECT p.hand_id, p.name AS player_name, p.position, " +
                    std::string(STACK_RANGE_SQL) + " AS stack_range, " + count_of_hand +
                    " AS player_count FROM players p JOIN hands h ON h.hand_id = p.hand_id";
  if (!restricted) {
    sql +=
        " JOIN (SELECT hand_id, COUNT(*)::int AS n FROM players GROUP BY hand_id) pc"
        " ON pc.hand_id = p.hand_id";
  }
  sql += " WHERE " + std::string(NOT_SHORT);
  if (restricted) sql += " AND p.name = ANY($1)";
  sql +=
      "),\n pot AS (SELECT DISTINCT hand_id FROM actions WHERE street = 'preflop'"
      " AND action IN ('raise', 'raises')";
  if (restricted) sql += " AND hand_id IN (SELECT hand_id FROM ph)";
  sql += "),\n facts AS (SELECT a.hand_id, a.player";
  sql += line_facts_columns();
  sql += " FROM actions a";
  if (restricted) sql += " JOIN ph ON ph.hand_id = a.hand_id AND ph.player_name = a.player";
  sql += " WHERE a.street IN ('flop', 'turn', 'river')";
  sql +=
      " GROUP BY a.hand_id, a.player),\n lines AS (SELECT ph.player_name, ph.position,"
      " ph.stack_range, ph.player_count, (pot.hand_id IS NOT NULL) AS raised, ";
  sql += line_of_hand_sql() +
         ")\n"
         "SELECT player_name, position, stack_range, player_count,"
         " GROUPING(position), GROUPING(stack_range), GROUPING(player_count)" +
         line_counts_sql() + "\n FROM lines" + std::string(GROUPING_SETS_R) +
         " ORDER BY player_name";
  return sql;
}

// ---------------------------------------------------------------------------
// BulkStatsGenerator

BulkStatsGenerator::BulkStatsGenerator() : m_log(generator_log()) {
  statistic_sql_map();
}

std::int64_t BulkStatsGenerator::stats_calculated() const {
  std::lock_guard lock(m_counter_lock);
  return m_stats_calculated;
}

void BulkStatsGenerator::add_stats_calculated(std::int64_t n) {
  std::lock_guard lock(m_counter_lock);
  m_stats_calculated += n;
}

GroupRows BulkStatsGenerator::generate_general_stats(const std::string& /*table_name*/) {
  const auto start = Clock::now();
  CacheRowCollector sink;
  GroupOutcome out;
  run_general_group(std::nullopt, sink, nullptr, m_log, out);
  return {std::move(sink.rows), seconds_since(start), general_ids()};
}

GroupRows BulkStatsGenerator::generate_line_stats(const std::string& /*table_name*/) {
  const auto start = Clock::now();
  CacheRowCollector sink;
  GroupOutcome out;
  run_lines_group(std::nullopt, sink, nullptr, m_log, out);
  return {std::move(sink.rows), seconds_since(start), line_ids()};
}

double BulkStatsGenerator::_persist_all_flag_rows(const std::string& table_name,
                                                  const std::vector<CacheRow>& rows,
                                                  std::optional<int> copy_workers) {
  VLOG_INFO(m_log, "Full replacement: {} rows into {}", rows.size(), table_name);
  FullCacheReplacement replacement(table_name);
  try {
    replacement.ensure_started();
    parallel_copy_rows(replacement, rows, copy_workers);
  } catch (...) {
    replacement.fail(std::current_exception());
  }
  return replacement.finish();
}

double BulkStatsGenerator::_persist_player_rows(pg::Connection& conn,
                                                const std::set<std::string>& players,
                                                const std::string& table_name,
                                                const std::vector<CacheRow>& rows) {
  return replace_player_rows(conn, players, table_name, rows);
}

BulkGenerationResult BulkStatsGenerator::generate_all_flag_stats(const std::string& table_name,
                                                                 std::optional<int> max_workers) {
  const auto start = Clock::now();
  m_start_time = start;
  VLOG_INFO(m_log, "{}", BANNER);
  VLOG_INFO(m_log, "BULK STATS GENERATION - Starting");
  VLOG_INFO(m_log, "{}", BANNER);

  const std::vector<StreetGroup> groups = street_groups();
  BulkGenerationResult result;
  std::set<std::string> generated;
  std::unordered_set<std::string> players_written;
  FullCacheReplacement replacement(table_name);

  const auto absorb = [&](GroupOutcome& out, const std::vector<std::string>& ids,
                          bool ids_without_rows) {
    result.bulk_query_breakdown.insert_or_assign(out.name, out.breakdown);
    result.dimensions_generated += out.cells;
    players_written.insert(out.cell_players.begin(), out.cell_players.end());
    if (ids_without_rows || out.breakdown.rows > 0) generated.insert(ids.begin(), ids.end());
  };

  const int wanted = max_workers.value_or(_DEFAULT_STREET_WORKERS);
  const int workers = std::max(1, std::min(wanted, static_cast<int>(groups.size())));
  std::vector<GroupOutcome> outcomes(groups.size());

  // Street groups in parallel: one read and one COPY connection per street.
  // They start first; the general and line groups run meanwhile on this
  // thread (their figures do not depend on one another).
  QThreadPool pool;
  pool.setMaxThreadCount(workers);
  std::vector<QFuture<void>> futures;
  if (workers > 1) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
      futures.push_back(QtConcurrent::run(&pool, [&, i] {
        GroupOutcome& out = outcomes[i];
        try {
          auto read = get_postgres_connection();
          read_settings(*read);
          auto writer = replacement.writer();
          run_street_group(*read, groups[i], std::nullopt, *writer, &replacement, m_log, out);
          read->commit();
          writer->commit();
        } catch (...) {
          out.error = std::current_exception();
          replacement.fail(out.error);
        }
      }));
    }
  }

  // General and line groups: a failed read is contained (the batch
  // generator computes those statistics per player); a failed write is not.
  using GroupRunner = std::function<void(CacheRowSink&, GroupOutcome&)>;
  const std::vector<std::tuple<std::string, std::vector<std::string>, GroupRunner>> side_groups = {
      {"general", general_ids(),
       [&](CacheRowSink& sink, GroupOutcome& out) {
         run_general_group(std::nullopt, sink, &replacement, m_log, out);
       }},
      {"lines", line_ids(),
       [&](CacheRowSink& sink, GroupOutcome& out) {
         run_lines_group(std::nullopt, sink, &replacement, m_log, out);
       }},
  };
  for (const auto& [name, ids, runner] : side_groups) {
    if (replacement.failed()) break;
    GroupOutcome out;
    out.name = name;
    try {
      auto writer = replacement.writer();
      runner(*writer, out);
      writer->commit();
    } catch (...) {
      out.error = std::current_exception();
    }
    if (!out.error) {
      absorb(out, ids, true);
    } else if (!replacement.failed()) {
      VLOG_WARNING(m_log, "Bulk {} stats failed (will fallback): {}", name, error_text(out.error));
    }
  }

  // One worker: the sequential path, street after street on one connection.
  if (workers == 1 && !replacement.failed()) {
    try {
      auto read = get_postgres_connection();
      read_settings(*read);
      auto writer = replacement.writer();
      for (std::size_t i = 0; i < groups.size(); ++i) {
        run_street_group(*read, groups[i], std::nullopt, *writer, &replacement, m_log, outcomes[i]);
      }
      read->commit();
      writer->commit();
    } catch (...) {
      replacement.fail(std::current_exception());
    }
  }
  for (auto& f : futures) f.waitForFinished();
  // Joined in street order, whatever the order of completion.
  for (std::size_t i = 0; i < groups.size(); ++i) {
    GroupOutcome& out = outcomes[i];
    if (out.name.empty()) continue;
    add_stats_calculated(static_cast<std::int64_t>(groups[i].stat_ids.size()) *
                         static_cast<std::int64_t>(out.query_players.size()));
    absorb(out, groups[i].stat_ids, false);
  }

  try {
    const double insert_s = replacement.finish();
    if (replacement.started()) result.bulk_insert_elapsed_s = insert_s;
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Bulk stats generation error: {}", e.what());
    ++m_errors;
    m_end_time = Clock::now();
    throw;
  }

  m_end_time = Clock::now();
  result.players_processed = static_cast<std::int64_t>(players_written.size());
  result.stats_calculated = stats_calculated();
  result.errors = m_errors;
  result.elapsed_s = round_3(seconds_since(start));
  result.generated_stat_ids.assign(generated.begin(), generated.end());
  result.replacement = replacement.timings();
  VLOG_INFO(m_log, "Bulk generation completed in {:.2f}s: {} rows, {} groups", result.elapsed_s,
            result.dimensions_generated, result.bulk_query_breakdown.size());
  return result;
}

PlayerGenerationResult BulkStatsGenerator::generate_for_players(
    const std::vector<std::string>& player_names, const std::string& table_name, bool dry_run) {
  const auto start = Clock::now();
  PlayerGenerationResult result;
  result.dry_run = dry_run;
  std::vector<std::string> names;
  std::set<std::string> name_set;
  for (const auto& n : player_names) {
    if (name_set.insert(n).second) names.push_back(n);
  }
  result.players_requested = static_cast<std::int64_t>(names.size());
  if (names.empty()) {
    if (dry_run) {
      result.dimensions_computed = 0;
    } else {
      result.dimensions_generated = 0;
      result.players_processed = 0;
    }
    return result;
  }
  m_start_time = start;
  VLOG_INFO(m_log, "{}\nBULK PER-PLAYER REBUILD — players={} dry_run={}\n{}", BANNER, names.size(),
            dry_run ? "True" : "False", BANNER);

  const std::optional<std::vector<std::string>> players = names;
  CacheRowCollector rows;
  std::set<std::string> generated;
  try {
    auto conn = get_postgres_connection();
    no_jit(*conn);
    const auto player_rows =
        conn->exec("SELECT COUNT(*) FROM hand_action_flags WHERE player_name = ANY($1)", names)
            .scalar<std::int64_t>();
    const bool probe_per_row = player_rows < PER_ROW_PROBE_MAX_ROWS;
    // The street groups side by side, each on a connection of its own, as the
    // full path reads them: a long history (the hero's) then takes the time of
    // its longest street rather than of all of them. The general and line
    // groups run meanwhile on this thread.
    const std::vector<StreetGroup> groups = street_groups();
    std::vector<GroupOutcome> outcomes(groups.size());
    std::vector<CacheRowCollector> street_rows(groups.size());
    QThreadPool pool;
    pool.setMaxThreadCount(_DEFAULT_STREET_WORKERS);
    std::vector<QFuture<void>> streets;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      streets.push_back(QtConcurrent::run(&pool, [&, i] {
        try {
          auto read = get_postgres_connection();
          no_jit(*read);
          run_street_group(*read, groups[i], players, street_rows[i], nullptr, m_log, outcomes[i],
                           probe_per_row);
          read->rollback();
        } catch (...) {
          outcomes[i].error = std::current_exception();
        }
      }));
    }
    struct AwaitStreets {
      std::vector<QFuture<void>>& f;
      ~AwaitStreets() {
        for (auto& one : f) one.waitForFinished();
      }
    } await_streets{streets};
    std::vector<CacheRow> side_rows;
    std::vector<std::pair<std::string, GroupBreakdown>> side_breakdowns;
    if (!dry_run) {
      using Runner = std::function<void(CacheRowSink&, GroupOutcome&)>;
      const std::vector<std::tuple<std::string, std::vector<std::string>, Runner>> side = {
          {"general", general_ids(),
           [&](CacheRowSink& s, GroupOutcome& o) {
             run_general_group(players, s, nullptr, m_log, o);
           }},
          {"lines", line_ids(),
           [&](CacheRowSink& s, GroupOutcome& o) {
             run_lines_group(players, s, nullptr, m_log, o);
           }},
      };
      for (const auto& [name, ids, runner] : side) {
        CacheRowCollector group_rows;
        GroupOutcome out;
        try {
          runner(group_rows, out);
        } catch (const std::exception& e) {
          VLOG_WARNING(m_log, "Bulk {} stats failed (per-player): {}", name, e.what());
          continue;
        }
        side_breakdowns.emplace_back(name, out.breakdown);
        generated.insert(ids.begin(), ids.end());
        side_rows.insert(side_rows.end(), std::make_move_iterator(group_rows.rows.begin()),
                         std::make_move_iterator(group_rows.rows.end()));
      }
    }
    for (auto& f : streets) f.waitForFinished();
    // In street order, whatever the order of completion.
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (outcomes[i].error) std::rethrow_exception(outcomes[i].error);
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const GroupOutcome& out = outcomes[i];
      add_stats_calculated(static_cast<std::int64_t>(groups[i].stat_ids.size()) *
                           static_cast<std::int64_t>(out.query_players.size()));
      result.query_breakdown.insert_or_assign(groups[i].street, out.breakdown);
      if (out.breakdown.rows > 0) {
        generated.insert(groups[i].stat_ids.begin(), groups[i].stat_ids.end());
      }
      rows.rows.insert(rows.rows.end(), std::make_move_iterator(street_rows[i].rows.begin()),
                       std::make_move_iterator(street_rows[i].rows.end()));
    }
    for (const auto& [name, breakdown] : side_breakdowns) {
      result.query_breakdown.insert_or_assign(name, breakdown);
    }
    rows.rows.insert(rows.rows.end(), std::make_move_iterator(side_rows.begin()),
                     std::make_move_iterator(side_rows.end()));
    if (!dry_run && !rows.rows.empty()) {
      result.bulk_insert_elapsed_s = _persist_player_rows(*conn, name_set, table_name, rows.rows);
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Per-player bulk generation error: {}", e.what());
    ++m_errors;
    m_end_time = Clock::now();
    throw;
  }
  m_end_time = Clock::now();

  std::unordered_set<std::string> with_rows;
  for (const auto& r : rows.rows) with_rows.insert(r.player_name);
  const auto count = static_cast<std::int64_t>(rows.rows.size());
  if (dry_run) {
    result.dimensions_computed = count;
  } else {
    result.dimensions_generated = count;
    result.players_processed = static_cast<std::int64_t>(with_rows.size());
  }
  result.generated_stat_ids.assign(generated.begin(), generated.end());
  result.elapsed_s = round_3(seconds_since(start));
  VLOG_INFO(m_log, "Per-player bulk generation completed in {:.2f}s: {} rows, {} players",
            result.elapsed_s, count, with_rows.size());
  return result;
}

}  // namespace velmarn
