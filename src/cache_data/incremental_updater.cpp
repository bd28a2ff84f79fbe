/*
 * Keeps the aggregate rows of player_stats_cache current after an import by counting only the new
 * hands and adding those counts to the stored totals. update_stats_for_players first runs the
 * new-hand queries for all players side by side, then counts over all hands what some player has
 * no valid row for, and last gives each player his own transaction through PlayerUpdate. Counts
 * travel in a CountTable indexed by position in covered_statistics(), so that list's order ties
 * together queries, error lists and writes. Statistics this code cannot count, or whose new-hand
 * count failed, are marked invalid instead of keeping old figures.
 */
#include "cache_data/incremental_updater.h"

#include <chrono>

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "stats_builder/_cache_replacement.h"
#include "stats_builder/bulk_stats_generator.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

// The logger is created on the first call and then shared, so nothing is set up during static
// initialisation of the program.
auto& log() {
  static auto logger = get_logger("cache_data.incremental_updater");
  return logger;
}

// Tries per player, the first included. RETRY_WAITS_S needs one entry fewer, because no wait
// follows the last try: raising this number means adding a wait as well.
constexpr int MAX_ATTEMPTS = 3;
// Flag statistics counted by one query.
constexpr std::size_t FLAG_STATS_PER_QUERY = 24;
constexpr double RETRY_WAITS_S[] = {0.1, 0.2};
// The COALESCE keeps hands with a NULL game_type: NULL NOT ILIKE gives NULL, and the WHERE clause
// would then drop them. Each query that uses it must give the hands table the alias h.
constexpr const char* NOT_SHORT = "COALESCE(h.game_type, '') NOT ILIKE '%short%'";
// Picks a statistic's row without any breakdown. Rows for a single position, stack range or player
// count share the same stat_name, so without this condition they would be read or overwritten as
// totals.
constexpr const char* AGGREGATE_ROW =
    "position IS NULL AND stack_range IS NULL AND player_count IS NULL";

// Whole counts are kept and not percentages, because counts of two sets of hands can be added and
// percentages cannot.
struct Counts {
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
};

// (numerator, denominator) per covered statistic, by player.
using CountTable = std::unordered_map<std::string, std::vector<Counts>>;

// Uses the steady clock, so a change of the system time cannot make a duration negative.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The cast gives null for an exception that is not a database error, which then counts as no
// deadlock. The writers below rethrow when this is true, so that the whole player transaction is
// run again.
bool is_deadlock(const std::exception& e) {
  const auto* db = dynamic_cast<const pg::DatabaseError*>(&e);
  return db && db->sqlstate() == pg::sqlstate::DEADLOCK_DETECTED;
}

// The two aggregates over hand_action_flags f that the generator writes for a
// flag statistic (one row per hand and player, so rows are hands).
const std::unordered_map<std::string, std::pair<std::string, std::string>>& flag_columns() {
  // Built once from the SQL map. covered_statistics() admits a flag statistic only if it has an
  // entry here, which is why count_queries can use at() without a missing key.
  static const auto columns = [] {
    std::unordered_map<std::string, std::pair<std::string, std::string>> m;
    for (const auto& [stat_id, sql] : statistic_sql_map()) {
      m.emplace(stat_id, std::pair{numerator_column_sql(sql), denominator_column_sql(sql)});
    }
    return m;
  }();
  return columns;
}

// Turns counts into the stored stat_value. af_general is a plain ratio: 6 bets or raises against 4
// calls give 1.5, and against 0 calls the numerator itself, 6. The others are percentages: 3 of 12
// gives 25, and an empty denominator gives 0.
double value_of(const std::string& stat_id, const Counts& c) {
  const double n = static_cast<double>(c.numerator);
  const double d = static_cast<double>(c.denominator);
  if (stat_id == "af_general") return c.denominator == 0 ? n : n / d;
  return c.denominator == 0 ? 0.0 : n / d * 100.0;
}

// Per covered statistic: a flag statistic whose numerator counts only hands
// its denominator counts (all but those counted apart from their population).
const std::vector<bool>& delta_is_whole_count() {
  static const std::vector<bool> safe = [] {
    std::vector<bool> v;
    for (const auto& c : covered_statistics()) {
      // The vector runs parallel to covered_statistics(), one entry per position. General and line
      // statistics get false, so for them a missing row always means a count over all hands.
      const StatType* t = STAT_REGISTRY.find(c.stat_id);
      v.push_back(c.group == CoveredGroup::Flag && t &&
                  (t->flag.dimensional || t->flag.counting != Counting::Apart));
    }
    return v;
  }();
  return safe;
}

// ---------------------------------------------------------------------------
// Count queries: players bound as $1, and with `hands` the new hands as $2.

std::string player_and_hands(const char* player_column, const char* hand_column, bool hands) {
  // Only the column names are spliced into the text; the names and hand ids are bound as arrays. A
  // query built with `hands` mentions $2 and must be run with a hand list, one built without it
  // must be run without.
  std::string s = std::string(" AND ") + player_column + " = ANY($1::text[])";
  if (hands) s += std::string(" AND ") + hand_column + " = ANY($2::text[])";
  return s;
}

// The order must match the general entries of covered_statistics(): af_general, wtsd_general,
// wsd_general, since count_queries pairs them by position. In the second query EXISTS keeps one
// row per hand: a player with three flop actions in a hand still counts it once. There the LEFT
// JOIN leaves s.hand_id NULL without a showdown, so COUNT(s.hand_id) skips that hand while
// COUNT(*) keeps it.
std::vector<std::string> general_queries(bool hands) {
  return {
      "SELECT a.player, COUNT(*) FILTER (WHERE a.action IN ('bet', 'bets', 'raise', 'raises')),"
      " COUNT(*) FILTER (WHERE a.action IN ('call', 'calls'))"
      " FROM actions a JOIN players p ON p.hand_id = a.hand_id AND p.name = a.player"
      " JOIN hands h ON h.hand_id = a.hand_id WHERE a.street IN ('flop', 'turn', 'river')"
      " AND a.action IN ('bet', 'bets', 'raise', 'raises', 'call', 'calls') AND " +
          std::string(NOT_SHORT) + player_and_hands("a.player", "a.hand_id", hands) +
          " GROUP BY a.player",
      "SELECT p.name, COUNT(s.hand_id), COUNT(*) FROM players p JOIN hands h"
      " ON h.hand_id = p.hand_id LEFT JOIN showdown s ON s.hand_id = p.hand_id"
      " AND s.player = p.name WHERE " +
          std::string(NOT_SHORT) +
          " AND EXISTS (SELECT 1 FROM actions a WHERE a.hand_id = p.hand_id AND a.player = p.name"
          " AND a.street = 'flop')" +
          player_and_hands("p.name", "p.hand_id", hands) + " GROUP BY p.name",
      "SELECT s.player, COUNT(*) FILTER (WHERE LOWER(s.won::text)"
      " IN ('true', 't', '1', '1.0', 'yes', 'y')), COUNT(*) FROM showdown s JOIN players p"
      " ON p.hand_id = s.hand_id AND p.name = s.player JOIN hands h ON h.hand_id = s.hand_id"
      " WHERE " +
          std::string(NOT_SHORT) + player_and_hands("s.player", "s.hand_id", hands) +
          " GROUP BY s.player",
  };
}

// The ten line statistics' counts per player (no breakdown): numerators in
// _LINE_SPECS order, then the raised-pot and limped-pot denominators.
std::string lines_query(bool hands) {
  // DISTINCT in `pot` leaves one row per raised hand; without it a hand with three preflop raises
  // would match three times when joined and be counted three times. With `hands`, each of the
  // three subqueries on stored tables is narrowed by $2, so history is not read for a few new
  // hands.
  std::string sql =
      "WITH ph AS (SELECT p.hand_id, p.name AS player_name FROM players p JOIN hands h"
      " ON h.hand_id = p.hand_id WHERE " +
      std::string(NOT_SHORT) + player_and_hands("p.name", "p.hand_id", hands) +
      "), pot AS (SELECT DISTINCT hand_id FROM actions WHERE street = 'preflop'"
      " AND action IN ('raise', 'raises')" +
      (hands ? std::string(" AND hand_id = ANY($2::text[])") : std::string()) +
      "), facts AS (SELECT a.hand_id, a.player" + line_facts_columns() +
      " FROM actions a WHERE a.street IN ('flop', 'turn', 'river')" +
      player_and_hands("a.player", "a.hand_id", hands) +
      " GROUP BY a.hand_id, a.player), lines AS (SELECT ph.player_name,"
      " (pot.hand_id IS NOT NULL) AS raised, " +
      line_of_hand_sql() + ") SELECT player_name" + line_counts_sql() +
      " FROM lines GROUP BY player_name";
  return sql;
}

// One query of counts and the covered statistics whose columns it returns.
struct CountQuery {
  std::string name;  // for log lines
  std::string sql;
  // Parallel to `columns`: the statistic at stats[k] reads its two numbers from columns[k].
  std::vector<std::size_t> stats;  // indexes into covered_statistics()
  // Column of each statistic's (numerator, denominator), after the player column.
  std::vector<std::pair<int, int>> columns;
};

// The queries of the covered statistics, or of those `wanted` marks.
std::vector<CountQuery> count_queries(bool hands, const std::vector<bool>& wanted = {}) {
  const auto& covered = covered_statistics();
  // An empty `wanted` means all statistics. A full-length vector of false values means none and
  // gives no query at all.
  auto is_wanted = [&](std::size_t i) { return wanted.empty() || wanted[i]; };
  std::vector<CountQuery> out;
  // General statistics: one query each.
  const auto general = general_queries(hands);
  std::size_t g = 0;
  for (std::size_t i = 0; i < covered.size(); ++i) {
    if (covered[i].group != CoveredGroup::General) continue;
    // The counter moves on even for an unwanted statistic. Stepping it only for wanted ones would
    // pair the next statistic with the wrong SQL.
    const std::string& sql = general.at(g++);
    // Column 0 is the player, so the numerator is in column 1 and the denominator in column 2, as
    // in each query of general_queries.
    if (is_wanted(i)) out.push_back({covered[i].stat_id, sql, {i}, {{1, 2}}});
  }
  // The street groups of the flag statistics, in registry order.
  std::vector<std::string> streets;
  for (const auto& c : covered) {
    if (c.group == CoveredGroup::Flag &&
        std::find(streets.begin(), streets.end(), c.street) == streets.end()) {
      streets.push_back(c.street);
    }
  }
  // Flag statistics: one query per street group, or per slice of a large
  // group (the queries run side by side).
  for (const auto& street : streets) {
    std::vector<std::size_t> ids;
    for (std::size_t i = 0; i < covered.size(); ++i) {
      if (covered[i].group == CoveredGroup::Flag && covered[i].street == street && is_wanted(i)) {
        ids.push_back(i);
      }
    }
    // Slices the group: 50 wanted statistics become queries of 24, 24 and 2.
    for (std::size_t first = 0; first < ids.size(); first += FLAG_STATS_PER_QUERY) {
      CountQuery q{street, "SELECT f.player_name", {}, {}};
      // Each statistic takes two columns after the player's name: the first gets (1, 2), the
      // second (3, 4), and the 24th ends the slice at (47, 48). The pairs must be recorded in the
      // order the SQL text is extended.
      int column = 1;
      for (std::size_t k = first; k < std::min(ids.size(), first + FLAG_STATS_PER_QUERY); ++k) {
        const auto& cols = flag_columns().at(covered[ids[k]].stat_id);
        q.sql += ", " + cols.first + ", " + cols.second;
        q.stats.push_back(ids[k]);
        q.columns.emplace_back(column, column + 1);
        column += 2;
      }
      q.sql += " FROM hand_action_flags f WHERE TRUE" +
               player_and_hands("f.player_name", "f.hand_id", hands) + " GROUP BY f.player_name";
      out.push_back(std::move(q));
    }
  }
  // Line statistics: one query.
  CountQuery lines{"lines", lines_query(hands), {}, {}};
  int line = 0;
  bool any_line = false;
  for (std::size_t i = 0; i < covered.size(); ++i) {
    if (covered[i].group != CoveredGroup::Line) continue;
    const bool raised = std::string_view(covered[i].stat_id).ends_with("_raised_pot");
    lines.stats.push_back(i);
    // The query returns ten numerators in columns 1 to 10, then the two shared denominators: 11
    // for raised pots, 12 for limped ones. The third line statistic of a raised pot thus reads (3,
    // 11).
    lines.columns.emplace_back(1 + line++, raised ? 11 : 12);
    any_line = any_line || is_wanted(i);
  }
  // The line query has a fixed shape, so it runs whole as soon as one line statistic is wanted.
  // Its unwanted statistics are then filled too, and callers must pick out what they asked for.
  if (any_line) out.push_back(std::move(lines));
  return out;
}

// Settings of this transaction only: the count queries hold a few hundred
// conditions, whose compilation would cost far more than the query.
void tune(pg::Connection& conn) {
  conn.exec("SET LOCAL jit = off");
  // PostgreSQL grants this amount to each sort or hash step of each connection, so queries running
  // side by side multiply it. SET LOCAL ends with the transaction, which is why a rollback calls
  // for another tune().
  conn.exec("SET LOCAL work_mem = '64MB'");
}

// An aggregate such as SUM yields NULL when no row qualifies; that is read as a count of zero.
std::int64_t integer_of(const pg::Field& f) {
  return f.is_null() ? 0 : f.as<std::int64_t>();
}

// Runs one count query and stores its counts; players without a row keep zeros.
void run_count_query(pg::Connection& conn, const CountQuery& q,
                     const std::vector<std::string>& players, const std::vector<std::string>* hands,
                     CountTable& table) {
  pg::Params params;
  // The order of the parameters is fixed by the SQL: players are $1, hands are $2.
  params.add(players);
  if (hands) params.add(*hands);
  conn.stream_params(q.sql, params.span(), [&](const pg::Row& row) {
    auto& counts = table[std::string(row[0].view())];
    // A new player's row is sized for all covered statistics, not just this query's, so any index
    // of the list can be used on it. What the query does not return stays 0.
    if (counts.empty()) counts.resize(covered_statistics().size());
    for (std::size_t k = 0; k < q.stats.size(); ++k) {
      counts[q.stats[k]] = {integer_of(row[q.columns[k].first]),
                            integer_of(row[q.columns[k].second])};
    }
  });
}

// A player missing from the table had no row in the result, which means zero counts and not an
// error. Failures are tracked apart, so a caller must check them before trusting a zero from here.
Counts counts_of(const CountTable& table, const std::string& player, std::size_t stat) {
  const auto it = table.find(player);
  return it == table.end() || it->second.empty() ? Counts{} : it->second[stat];
}

// Runs the queries side by side, each on its own pooled connection, and puts
// their counts into `table`; the statistics of a failed query get its error.
void run_count_queries(const std::vector<CountQuery>& queries,
                       const std::vector<std::string>& players,
                       const std::vector<std::string>* hands, CountTable& table,
                       std::vector<std::string>& errors) {
  struct Outcome {
    CountTable table;
    std::string error;
  };
  std::vector<QFuture<Outcome>> running;
  for (const auto& q : queries) {
    // The task holds references to the query and the player list, and a pointer to the hands. That
    // works because result() is waited for on every query before this function returns.
    // QtConcurrent uses the global thread pool, so queries beyond its free threads wait their
    // turn.
    running.push_back(QtConcurrent::run([&q, &players, hands]() -> Outcome {
      Outcome o;
      try {
        const auto start = std::chrono::steady_clock::now();
        auto conn = get_postgres_connection();
        tune(*conn);
        run_count_query(*conn, q, players, hands, o.table);
        // Nothing was written; the rollback just ends the read transaction and with it the
        // settings of tune().
        conn->rollback();
        VLOG_DEBUG(log(), "Conteggi {} ({} statistiche, {}): {:.2f}s", q.name, q.stats.size(),
                   hands ? "nuove mani" : "tutte le mani", seconds_since(start));
      } catch (const std::exception& e) {
        // The error travels back as text so that one failed query does not stop the others. Partly
        // read counts are dropped, since they would pass for complete ones.
        o.error = e.what();
        o.table.clear();
      }
      return o;
    }));
  }
  const std::size_t n = covered_statistics().size();
  for (std::size_t k = 0; k < queries.size(); ++k) {
    Outcome o = running[k].result();
    for (std::size_t s : queries[k].stats) {
      if (!o.error.empty()) errors[s] = o.error;
    }
    for (auto& [player, counts] : o.table) {
      auto& row = table[player];
      if (row.empty()) row.resize(n);
      // Copies only the columns this query produced. Its row holds zeros for all other statistics,
      // and copying the whole row would wipe counts already merged from another query.
      for (std::size_t s : queries[k].stats) row[s] = counts[s];
    }
  }
}

// ---------------------------------------------------------------------------
// Writes of one player's rows (within the player's transaction).

struct RowUpdate {
  std::size_t stat;
  Counts counts;  // the row's new totals
};

// Finds invalid rows as well and makes them valid again, so the counts passed in must be full
// totals. The NULL columns need IS NULL, as a comparison with = never matches NULL. RETURNING
// tells the caller which rows exist: a missing one raises no error, its name is simply absent.
constexpr const char* UPDATE_ROWS_SQL =
    "UPDATE player_stats_cache c SET count_value = u.count_value, sample_size = u.sample_size,"
    " stat_value = u.stat_value, updated_at = NOW(), is_valid = TRUE"
    " FROM unnest($2::text[], $3::int[], $4::int[], $5::float8[])"
    " AS u(stat_name, count_value, sample_size, stat_value)"
    " WHERE c.player_name = $1 AND c.stat_name = u.stat_name AND c.position IS NULL"
    " AND c.stack_range IS NULL AND c.player_count IS NULL RETURNING c.stat_name";

// Has no conflict clause, so it is meant for statistics whose row an UPDATE has just failed to
// find.
constexpr const char* INSERT_ROWS_SQL =
    "INSERT INTO player_stats_cache (player_name, stat_name, position, stack_range, player_count,"
    " stat_value, count_value, sample_size, is_valid, updated_at)"
    " SELECT $1, u.stat_name, NULL, NULL, NULL, u.stat_value, u.count_value, u.sample_size, TRUE,"
    " NOW() FROM unnest($2::text[], $3::int[], $4::int[], $5::float8[])"
    " AS u(stat_name, count_value, sample_size, stat_value)";

// Writes the rows and returns the statistics whose row the UPDATE found.
std::unordered_set<std::string> update_rows(pg::Connection& conn, const std::string& player,
                                            const std::vector<RowUpdate>& rows, const char* sql) {
  // Builds four arrays of equal length that unnest pairs up by index, so one statement writes all
  // rows. Entry i of each array must belong to the same statistic.
  const auto& covered = covered_statistics();
  std::vector<std::string> names;
  std::vector<std::int64_t> nums, dens;
  std::vector<double> values;
  for (const auto& r : rows) {
    const std::string& id = covered[r.stat].stat_id;
    names.push_back(id);
    nums.push_back(r.counts.numerator);
    dens.push_back(r.counts.denominator);
    values.push_back(value_of(id, r.counts));
  }
  const auto result = conn.exec(sql, player, names, nums, dens, values);
  std::unordered_set<std::string> touched;
  for (const auto& row : result) touched.emplace(row[0].view());
  return touched;
}

// The rows written one by one, each in a savepoint, after their batch failed.
// Returns the statistics written.
std::unordered_set<std::string> update_rows_one_by_one(pg::Connection& conn,
                                                       const std::string& player,
                                                       const std::vector<RowUpdate>& rows,
                                                       const char* sql, const char* error_text) {
  std::unordered_set<std::string> written;
  for (const auto& r : rows) {
    const std::string& id = covered_statistics()[r.stat].stat_id;
    // After an error PostgreSQL refuses further statements in the transaction until it is rolled
    // back. The savepoint limits that to this one row and keeps the player's earlier writes.
    pg::Savepoint sp(conn, "stat_row");
    try {
      for (auto& s : update_rows(conn, player, {r}, sql)) written.insert(std::move(s));
      sp.release();
    } catch (const std::exception& e) {
      if (is_deadlock(e)) throw;
      // Rolling back to a savepoint leaves it defined, so it is released as well before the loop
      // opens the next one.
      sp.rollback();
      sp.release();
      VLOG_ERROR(log(), "{} {}.{}: {}", error_text, player, id, e.what());
    }
  }
  return written;
}

// Batch first; when the batch fails for another reason than a deadlock, row
// by row so one bad row does not hold back the others.
std::unordered_set<std::string> write_rows(pg::Connection& conn, const std::string& player,
                                           const std::vector<RowUpdate>& rows, const char* sql,
                                           const char* error_text) {
  if (rows.empty()) return {};
  pg::Savepoint sp(conn, "stat_rows");
  try {
    auto written = update_rows(conn, player, rows, sql);
    // The INSERT has no RETURNING, so update_rows gives back an empty set and the names are filled
    // in here. The test compares addresses: callers have to pass the constant itself, not a copy
    // of its text.
    if (sql == INSERT_ROWS_SQL) {
      for (const auto& r : rows) written.insert(covered_statistics()[r.stat].stat_id);
    }
    sp.release();
    return written;
  } catch (const std::exception& e) {
    // Not handled row by row: the deadlock has to reach update_stats_for_players, which waits and
    // starts the player's transaction afresh.
    if (is_deadlock(e)) throw;
    sp.rollback();
    sp.release();
  }
  auto written = update_rows_one_by_one(conn, player, rows, sql, error_text);
  if (sql == INSERT_ROWS_SQL) {
    // The INSERT returns nothing; one without error wrote its row.
    written.clear();
    for (const auto& r : rows) written.insert(covered_statistics()[r.stat].stat_id);
  }
  return written;
}

// Tallies of one attempt. They reach the overall result only when attempt() returns, after its
// commit, so an attempt that threw adds nothing and a retry is not counted twice.
struct PlayerOutcome {
  std::int64_t updated = 0;
  std::int64_t created = 0;
  std::int64_t errors = 0;
  std::int64_t invalidated = 0;
};

// Counts over all hands taken before the players' transactions, for the rows
// the players were found to lack.
struct FullCounts {
  CountTable table;
  // Per player, the statistics `table` holds his counts of.
  std::unordered_map<std::string, std::vector<bool>> counted;
  std::vector<std::string> failed;  // per statistic: error of its query, "" when fine

  // Also true when the query for that statistic failed, so create_rows looks at `failed` before it
  // uses the counts.
  bool has(const std::string& player, std::size_t stat) const {
    const auto it = counted.find(player);
    return it != counted.end() && it->second[stat];
  }
};

// One player's update in one transaction: read the valid rows, advance them by the new hands,
// create what is missing, invalidate the rest, commit. The inputs are held by reference and never
// changed, so they must outlive the object, and each retry starts from the same counts.
class PlayerUpdate {
 public:
  PlayerUpdate(const std::string& player, const CountTable& deltas,
               const std::vector<bool>& delta_failed, const std::vector<std::string>& delta_errors,
               const FullCounts& full)
      : m_player(player),
        m_deltas(deltas),
        m_delta_failed(delta_failed),
        m_delta_errors(delta_errors),
        m_full(full) {}

  PlayerOutcome attempt() {
    PlayerOutcome out;
    const auto& covered = covered_statistics();
    auto pooled = get_postgres_connection();
    pg::Connection& conn = *pooled;
    tune(conn);
    // No full replacement between this read and the writes below.
    lock_cache_for_player_write(conn);

    std::unordered_map<std::string, Counts> stored;
    try {
      // Only valid rows serve as a base to add to. An invalid row may lack earlier hands, so it is
      // treated like a missing one and counted again over all hands.
      const auto rows = conn.exec(std::string("SELECT stat_name, count_value, sample_size FROM "
                                              "player_stats_cache WHERE player_name = $1 AND "
                                              "is_valid = TRUE AND ") +
                                      AGGREGATE_ROW,
                                  m_player);
      for (const auto& row : rows) {
        stored[std::string(row[0].view())] = {integer_of(row[1]), integer_of(row[2])};
      }
    } catch (const std::exception& e) {
      if (is_deadlock(e)) throw;
      VLOG_ERROR(log(), "Errore lettura cache per {}: {}", m_player, e.what());
      // The failed read has blocked the transaction, and the rollback also ends the settings of
      // tune(), so settings and lock are taken again. With `stored` empty, every covered statistic
      // goes to create_rows.
      conn.rollback();
      tune(conn);
      lock_cache_for_player_write(conn);
      stored.clear();
    }

    std::vector<RowUpdate> advances;
    std::vector<std::size_t> to_count;
    // Starts with the statistics this code has no counts for: new hands may have changed them, so
    // their aggregate rows cannot stay valid.
    std::vector<std::string> to_invalidate = uncovered_statistics();
    for (std::size_t i = 0; i < covered.size(); ++i) {
      const std::string& id = covered[i].stat_id;
      const auto row = stored.find(id);
      // Tested before the new-hand error, because a row counted over all hands does not need the
      // new-hand count.
      if (row == stored.end()) {
        to_count.push_back(i);
        continue;
      }
      if (m_delta_failed[i]) {
        VLOG_ERROR(log(), "Errore calcolo delta per {}.{}: {}", m_player, id, m_delta_errors[i]);
        VLOG_ERROR(log(), "Errore aggiornamento {}.{}: {}", m_player, id, m_delta_errors[i]);
        ++out.errors;
        // Without its new-hand count the stored total may lack some of the import, so the row is
        // marked invalid and left for a later recount.
        to_invalidate.push_back(id);
        continue;
      }
      const Counts delta = counts_of(m_deltas, m_player, i);
      // No new hand touched this statistic: the row is already right and is not written, so its
      // updated_at stays too.
      if (delta.numerator == 0 && delta.denominator == 0) continue;
      // A stored 30 of 100 and a new-hand count of 2 of 5 become 32 of 105, and value_of then
      // gives about 30.48. Averaging the percentages 30 and 40 would be wrong.
      advances.push_back(
          {i,
           {row->second.numerator + delta.numerator, row->second.denominator + delta.denominator}});
    }

    // Advance the stored rows by the new hands.
    const auto advanced =
        write_rows(conn, m_player, advances, UPDATE_ROWS_SQL, "Errore update cache");
    for (const auto& a : advances) {
      const std::string& id = covered[a.stat].stat_id;
      // The row was not written, by an error or because it was no longer found, and would still
      // show totals without the new hands.
      if (!advanced.count(id)) {
        to_invalidate.push_back(id);
        continue;
      }
      const Counts delta = counts_of(m_deltas, m_player, a.stat);
      ++out.updated;
      VLOG_DEBUG(log(), "\u2713 {}.{} +{}/+{}", m_player, id, delta.numerator, delta.denominator);
    }

    // Count over all the player's hands what has no valid row.
    if (!to_count.empty()) create_rows(conn, to_count, out, to_invalidate);

    // Done in the same transaction as the writes, so other sessions see the new totals and the
    // invalid marks together. IS DISTINCT FROM FALSE also catches a NULL is_valid and skips rows
    // already invalid, so `invalidated` counts real changes only.
    if (!to_invalidate.empty()) {
      const auto r = conn.exec(
          std::string("UPDATE player_stats_cache SET is_valid = FALSE WHERE player_name = $1 AND "
                      "stat_name = ANY($2::text[]) AND is_valid IS DISTINCT FROM FALSE AND ") +
              AGGREGATE_ROW,
          m_player, to_invalidate);
      out.invalidated = r.affected_rows();
    }
    conn.commit();
    return out;
  }

 private:
  // Works in three steps: gather full counts from FullCounts or by querying here, overwrite the
  // rows that exist, insert the others. Statistics whose count failed are left out of the writes
  // and handed to to_invalidate.
  void create_rows(pg::Connection& conn, const std::vector<std::size_t>& stats, PlayerOutcome& out,
                   std::vector<std::string>& to_invalidate) {
    const auto& covered = covered_statistics();
    CountTable full;
    std::unordered_set<std::size_t> failed;
    // Counted beforehand for this player where possible; the rest here.
    std::unordered_set<std::size_t> wanted;
    for (std::size_t s : stats) {
      // The count was tried for this statistic and failed, so it is not tried again for each
      // player.
      if (m_full.has(m_player, s) && !m_full.failed[s].empty()) {
        failed.insert(s);
        VLOG_ERROR(log(), "Errore creazione cache {}.{}: {}", m_player, covered[s].stat_id,
                   m_full.failed[s]);
        to_invalidate.push_back(covered[s].stat_id);
      } else if (m_full.has(m_player, s)) {
        auto& counts = full[m_player];
        if (counts.empty()) counts.resize(covered.size());
        counts[s] = counts_of(m_full.table, m_player, s);
      } else {
        wanted.insert(s);
      }
    }
    // With nothing in `wanted` the loop runs no query. Otherwise a whole query runs if a single
    // one of its statistics is needed, and the others it returns are ignored.
    for (const auto& q : count_queries(false)) {
      bool needed = false;
      for (std::size_t s : q.stats) needed = needed || wanted.count(s);
      if (!needed) continue;
      CountTable here;
      // A failed count must not cost the player the rows already advanced in this transaction, so
      // it is undone only back to here.
      pg::Savepoint sp(conn, "full_count");
      try {
        run_count_query(conn, q, {m_player}, nullptr, here);
        sp.release();
        for (std::size_t s : q.stats) {
          if (!wanted.count(s)) continue;
          auto& counts = full[m_player];
          if (counts.empty()) counts.resize(covered.size());
          counts[s] = counts_of(here, m_player, s);
        }
      } catch (const std::exception& e) {
        if (is_deadlock(e)) throw;
        sp.rollback();
        sp.release();
        for (std::size_t s : q.stats) {
          if (!wanted.count(s)) continue;
          failed.insert(s);
          VLOG_ERROR(log(), "Errore creazione cache {}.{}: {}", m_player, covered[s].stat_id,
                     e.what());
          to_invalidate.push_back(covered[s].stat_id);
        }
      }
    }
    std::vector<RowUpdate> rows;
    for (std::size_t s : stats) {
      // A player without matching hands gets a row of 0 of 0. Storing it means the next import
      // finds a valid row and can simply add to it.
      if (!failed.count(s)) rows.push_back({s, counts_of(full, m_player, s)});
    }
    // A row present but invalid (or missed by the read) is overwritten; the
    // others are inserted.
    const auto updated =
        write_rows(conn, m_player, rows, UPDATE_ROWS_SQL, "Errore creazione cache");
    std::vector<RowUpdate> inserts;
    // Inserting only what the UPDATE missed avoids a second aggregate row beside one that was
    // merely invalid.
    for (const auto& r : rows) {
      if (!updated.count(covered[r.stat].stat_id)) inserts.push_back(r);
    }
    const auto inserted =
        write_rows(conn, m_player, inserts, INSERT_ROWS_SQL, "Errore creazione cache");
    for (const auto& r : rows) {
      const std::string& id = covered[r.stat].stat_id;
      if (!updated.count(id) && !inserted.count(id)) {
        to_invalidate.push_back(id);
        continue;
      }
      VLOG_DEBUG(log(), "Cache creata per {}.{}: {:.2f}% ({}/{})", m_player, id,
                 value_of(id, r.counts), r.counts.numerator, r.counts.denominator);
      // Counts overwritten invalid rows as well as inserted ones.
      ++out.created;
    }
  }

  const std::string& m_player;
  const CountTable& m_deltas;
  const std::vector<bool>& m_delta_failed;
  const std::vector<std::string>& m_delta_errors;
  const FullCounts& m_full;
};

// A player whose update failed keeps figures from before the import: his rows
// must not be served as current, so they all go invalid for the rebuild.
std::int64_t invalidate_player(const std::string& player) {
  try {
    auto conn = get_postgres_connection();
    lock_cache_for_player_write(*conn);
    const auto r = conn->exec(
        "UPDATE player_stats_cache SET is_valid = FALSE WHERE player_name = $1"
        " AND is_valid IS DISTINCT FROM FALSE",
        player);
    conn->commit();
    return r.affected_rows();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Invalidazione cache fallita per {}: {}", player, e.what());
    return 0;
  }
}

}  // namespace

// Built once; a statistic's position in this list is its index in count tables, error lists and
// `wanted` masks. The general ids must keep the order of general_queries and the line ids that of
// _LINE_SPECS, because count_queries assigns SQL and columns by counting along the list.
const std::vector<CoveredStat>& covered_statistics() {
  static const std::vector<CoveredStat> stats = [] {
    std::vector<CoveredStat> out;
    for (const char* id : {"af_general", "wtsd_general", "wsd_general"}) {
      out.push_back({id, CoveredGroup::General, "general"});
    }
    for (const StatType* type : STAT_REGISTRY) {
      // A flag statistic without SQL columns is left out here and so turns up in
      // uncovered_statistics(), where it is invalidated instead of counted.
      if (type->kind == StatKind::Flag && flag_columns().count(type->stat_id)) {
        out.push_back({type->stat_id, CoveredGroup::Flag, type->street});
      }
    }
    for (const char* id : _LINE_SPECS) out.push_back({id, CoveredGroup::Line, "lines"});
    return out;
  }();
  return stats;
}

// The registry's statistics that are not in covered_statistics(). Returned by value, so attempt()
// can append failed statistics to its own list.
std::vector<std::string> uncovered_statistics() {
  std::unordered_set<std::string> covered;
  for (const auto& c : covered_statistics()) covered.insert(c.stat_id);
  std::vector<std::string> out;
  for (const StatType* type : STAT_REGISTRY) {
    if (!covered.count(type->stat_id)) out.push_back(type->stat_id);
  }
  return out;
}

// The new hands must already be stored, flags included, and must not yet be part of the valid
// cached totals: their counts are added on top, so passing the same hands in a later call counts
// them twice. One player's failure is logged and does not stop the others.
IncrementalUpdateResult IncrementalStatsUpdater::update_stats_for_players(
    const std::vector<std::string>& player_names, const std::vector<std::string>& new_hand_ids,
    const ProgressCallback& progress_callback) {
  IncrementalUpdateResult result;
  if (player_names.empty() || new_hand_ids.empty()) {
    VLOG_INFO(log(), "Nessun giocatore o mano da aggiornare");
    return result;
  }
  VLOG_INFO(log(), "Inizio aggiornamento incrementale per {} giocatori su {} mani",
            player_names.size(), new_hand_ids.size());
  // Set only once there is work to do; the additions and the final log line below dereference it.
  result.errors = 0;
  const auto& covered = covered_statistics();
  const auto total = static_cast<std::int64_t>(player_names.size());
  if (progress_callback) progress_callback(0, total);
  const auto started = std::chrono::steady_clock::now();

  // The new hands' counts of every player at once, one query per group.
  CountTable deltas;
  std::vector<bool> delta_failed(covered.size(), false);
  std::vector<std::string> delta_errors(covered.size());
  run_count_queries(count_queries(true), player_names, &new_hand_ids, deltas, delta_errors);
  for (std::size_t s = 0; s < covered.size(); ++s) delta_failed[s] = !delta_errors[s].empty();
  const auto uncovered = uncovered_statistics();
  for (const auto& player : player_names) {
    auto& stats = result.changed[player];
    if (!stats.empty()) continue;  // a name given twice
    for (std::size_t s = 0; s < covered.size(); ++s) {
      const Counts d = counts_of(deltas, player, s);
      // A failed count lists the statistic as changed, since it is unknown whether the new hands
      // touched it.
      if (delta_failed[s] || d.numerator != 0 || d.denominator != 0) {
        stats.push_back(covered[s].stat_id);
      }
    }
    // Listed for each player without a check, because attempt() invalidates these rows whatever
    // the new hands contain.
    stats.insert(stats.end(), uncovered.begin(), uncovered.end());
  }

  const double delta_s = seconds_since(started);

  // The rows the players lack are counted over all their hands, once for all
  // of them, for just the statistics some player lacks. A flag statistic that
  // a player whose per-dimension rows the generator wrote lacks had no hand in
  // its denominator before this import (the generator writes every cell with
  // one), so, when its numerator counts only hands of its denominator, the new
  // hands' counts are its whole counts.
  FullCounts full;
  // Sized before any use, since create_rows indexes it by statistic. An empty text means the query
  // did not fail.
  full.failed.assign(covered.size(), std::string());
  const auto& safe = delta_is_whole_count();
  std::int64_t from_new_hands = 0;
  try {
    auto conn = get_postgres_connection();
    tune(*conn);
    std::unordered_map<std::string, std::unordered_set<std::string>> present;
    conn->stream(
        std::string("SELECT player_name, stat_name FROM player_stats_cache WHERE player_name = "
                    "ANY($1::text[]) AND is_valid = TRUE AND ") +
            AGGREGATE_ROW,
        [&](const pg::Row& row) { present[std::string(row[0].view())].emplace(row[1].view()); },
        player_names);
    // Players with at least one valid per-position row, taken as the sign that the generator has
    // written their rows. Only for them may new-hand counts stand in for full counts.
    std::unordered_set<std::string> generated;
    conn->stream(
        "SELECT DISTINCT player_name FROM player_stats_cache WHERE player_name = ANY($1::text[])"
        " AND is_valid = TRUE AND position IS NOT NULL",
        [&](const pg::Row& row) { generated.emplace(row[0].view()); }, player_names);
    conn->rollback();
    std::vector<std::string> lacking;
    std::vector<bool> to_count(covered.size(), false);
    for (const auto& player : player_names) {
      if (full.counted.count(player)) continue;  // a name given twice
      const auto it = present.find(player);
      const bool by_delta = generated.count(player) > 0;
      std::vector<bool> counted(covered.size(), false);
      bool counts_here = false;
      for (std::size_t i = 0; i < covered.size(); ++i) {
        if (it != present.end() && it->second.count(covered[i].stat_id)) continue;
        counted[i] = true;
        // All three conditions are needed. With them met, new-hand counts of 2 of 5 are already
        // the full counts and no query over the history is run for this cell.
        if (by_delta && safe[i] && !delta_failed[i]) {
          ++from_new_hands;
          auto& row = full.table[player];
          if (row.empty()) row.resize(covered.size());
          row[i] = counts_of(deltas, player, i);
        } else {
          // The mask is shared by all lacking players: if one lacks statistic 3 and another
          // statistic 7, both statistics are counted for both.
          to_count[i] = true;
          counts_here = true;
        }
      }
      full.counted.emplace(player, std::move(counted));
      if (counts_here) lacking.push_back(player);
    }
    if (!lacking.empty()) {
      // Only the lacking players' own statistics are read back from the result.
      CountTable counted_here;
      run_count_queries(count_queries(false, to_count), lacking, nullptr, counted_here,
                        full.failed);
      for (const auto& player : lacking) {
        auto& row = full.table[player];
        if (row.empty()) row.resize(covered.size());
        const auto& mine = full.counted.at(player);
        for (std::size_t i = 0; i < covered.size(); ++i) {
          // Must stay the same test as in the loop above. Otherwise a cell filled from the new
          // hands would be overwritten by a count that may never have been asked for, that is by
          // zeros.
          const bool from_delta = generated.count(player) && safe[i] && !delta_failed[i];
          if (mine[i] && !from_delta) row[i] = counts_of(counted_here, player, i);
        }
      }
    }
  } catch (const std::exception& e) {
    // Each player then counts what he lacks himself.
    VLOG_WARNING(log(), "Conteggi completi anticipati falliti: {}", e.what());
    // Replaced as a whole: a half-filled `counted` would make has() promise counts that were never
    // stored, and they would be read as zeros.
    full = FullCounts{};
    full.failed.assign(covered.size(), std::string());
  }
  const double full_s = seconds_since(started) - delta_s;

  std::int64_t done = 0;
  for (const auto& player : player_names) {
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
      try {
        // Built anew for each try, so no state of a failed attempt carries over.
        PlayerUpdate update(player, deltas, delta_failed, delta_errors, full);
        const PlayerOutcome o = update.attempt();
        result.updated += o.updated;
        result.created += o.created;
        *result.errors += o.errors;
        result.invalidated += o.invalidated;
        break;
      } catch (const std::exception& e) {
        if (is_deadlock(e) && attempt < MAX_ATTEMPTS) {
          // The first deadlock waits 0.1 s and the second 0.2 s; a third ends the tries and falls
          // through to the invalidation below.
          const double wait = RETRY_WAITS_S[attempt - 1];
          VLOG_WARNING(log(), "Deadlock per {}, retry {}/{} dopo {:.2f}s", player, attempt + 1,
                       MAX_ATTEMPTS, wait);
          std::this_thread::sleep_for(std::chrono::duration<double>(wait));
          continue;
        }
        if (is_deadlock(e)) {
          VLOG_ERROR(log(), "Deadlock persistente per {} dopo {} tentativi", player, MAX_ATTEMPTS);
        }
        VLOG_ERROR(log(), "Errore processing player {}: {}", player, e.what());
        result.invalidated += invalidate_player(player);
        break;
      }
    }
    // Failed players count as done too, so the reported progress reaches the total.
    ++done;
    if (progress_callback) progress_callback(done, total);
  }
  VLOG_INFO(log(), "\u2713 Aggiornamento completato: {} aggiornati, {} creati, {} errori",
            result.updated, result.created, *result.errors);
  VLOG_INFO(log(),
            "Tempi: delta {:.2f}s, conteggi completi {:.2f}s ({} dalle sole mani nuove), righe "
            "{:.2f}s",
            delta_s, full_s, from_new_hands, seconds_since(started) - delta_s - full_s);
  return result;
}

}  // namespace velmarn
