/*
 * Keeps figures per player and period in main_stats_cache, next to the plain sums they are derived
 * from. A full rebuild sums a player's hands in SQL; after an import, only the new hands are
 * summed and added to the stored sums, and the figures are then derived again from the totals.
 * Both ways work period by period in one transaction, with a savepoint around each period so that
 * a failed one does not undo the others. Reads hand out a row only while it is marked valid and
 * its day still fits the period. An import's hands must be in the tables before the update runs.
 */
#include "cache_data/main_stats_cache.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/migration/migrations/schema_steps.h"

namespace velmarn {
namespace {

// The logger is fetched on the first call and then shared by later ones.
auto& log() {
  static auto logger = get_logger("cache_data.main_stats_cache");
  return logger;
}

// Which hands a period covers, and whether a row computed on the day
// `computed_for` still describes that period today. Fixed texts chosen by
// key, never built from the key itself.
struct PeriodSql {
  const char* hands;
  const char* still_current;
};

// CURRENT_DATE stands still for a whole PostgreSQL transaction, so the hands a period selects and
// the computed_for day written with them agree even when a rebuild runs past midnight. A row whose
// computed_for is NULL never passes the dated tests and counts as out of date.
PeriodSql period_sql(const std::string& period_key) {
  if (period_key == "Oggi") {
    // The range is half open: it takes in the whole of today, whatever the time of day, and stops
    // before the first moment of tomorrow.
    return {"h.date >= CURRENT_DATE AND h.date < CURRENT_DATE + 1", "computed_for = CURRENT_DATE"};
  }
  if (period_key == "Questo mese") {
    // A row computed on the 3rd still passes on the 20th of the same month, because both days
    // truncate to the 1st; on the 1st of the next month it no longer does. The truncated value
    // keeps its year, so the same month of another year does not match either.
    return {
        "h.date >= date_trunc('month', CURRENT_DATE)"
        " AND h.date < date_trunc('month', CURRENT_DATE) + INTERVAL '1 month'",
        "date_trunc('month', computed_for) = date_trunc('month', CURRENT_DATE)"};
  }
  if (period_key == "Quest'anno") {
    return {
        "h.date >= date_trunc('year', CURRENT_DATE)"
        " AND h.date < date_trunc('year', CURRENT_DATE) + INTERVAL '1 year'",
        "date_trunc('year', computed_for) = date_trunc('year', CURRENT_DATE)"};
  }
  // Any other key, "Overall" among them, covers all hands, and its rows do not age with the
  // calendar. Reads check the key against the standard periods before they get here.
  return {"TRUE", "TRUE"};
}

bool is_standard_period(const std::string& key) {
  return std::find(STANDARD_PERIODS.begin(), STANDARD_PERIODS.end(), key) != STANDARD_PERIODS.end();
}

// Per given name: hands, profit, EV, stake sum, showdown and non-showdown
// profit, n, Sx, Sx2, Sx3, Sy, Sy2 and, with `seated`, the rows of players.
// The players are bound as an array the planner can estimate (the heaviest
// player may hold every hand), so large sets are read with hash joins rather
// than one index probe per hand. With `new_hands`, only the hands bound as
// $2, read through their keys.
std::string aggregates_sql(const PeriodSql& period, bool new_hands, bool seated) {
  const std::string hands = new_hands ? " AND p.hand_id = ANY($2::text[])" : "";
  // A hand without a summary row counts with an EV of 0, and the mere presence of a showdown row
  // decides at_showdown. The totals rely on at most one row per hand and player in each joined
  // table; a second one would count the hand twice. Hands without a positive stake still count in
  // hands and profit, but the filter keeps them out of n and of the sums that divide by the stake.
  std::string sql =
      "WITH per_hand AS (SELECT p.player, COALESCE(p.pnl, 0)::float8 AS result,"
      " COALESCE(s.ev, 0)::float8 AS ev, COALESCE(h.stake, 0)::float8 AS stake,"
      " (sd.hand_id IS NOT NULL) AS at_showdown"
      " FROM pnl p JOIN hands h ON h.hand_id = p.hand_id"
      " LEFT JOIN summary s ON s.hand_id = p.hand_id AND s.player = p.player"
      " LEFT JOIN showdown sd ON sd.hand_id = p.hand_id AND sd.player = p.player"
      " WHERE p.player = ANY($1::text[])" +
      hands + " AND (" + period.hands +
      ")),"
      " sums AS (SELECT player, COUNT(*) AS hands, SUM(result) AS profit, SUM(ev) AS ev,"
      " SUM(stake) AS stake, SUM(result) FILTER (WHERE at_showdown) AS sd_profit,"
      " SUM(result) FILTER (WHERE NOT at_showdown) AS nsd_profit,"
      " COUNT(*) FILTER (WHERE stake > 0) AS n,"
      " SUM(result / stake) FILTER (WHERE stake > 0) AS sx,"
      " SUM((result / stake) ^ 2) FILTER (WHERE stake > 0) AS sx2,"
      " SUM((result / stake) ^ 3) FILTER (WHERE stake > 0) AS sx3,"
      " SUM(ev / stake) FILTER (WHERE stake > 0) AS sy,"
      " SUM((ev / stake) ^ 2) FILTER (WHERE stake > 0) AS sy2"
      " FROM per_hand GROUP BY player)";
  // This count has no period condition, so it fits only the period that covers all hands;
  // read_aggregates asks for it only for "Overall". The hand filter can be reused as it stands
  // because both queries call their table p.
  if (seated) {
    sql +=
        ", seated AS (SELECT p.name, COUNT(*) AS hands FROM players p"
        " WHERE p.name = ANY($1::text[])" +
        hands + " GROUP BY p.name)";
  }
  // The outer join starts from the distinct names, so a repeated name gives one row and a player
  // with no hands in the period gives a row of zeros. That row is stored too, and later reads find
  // it instead of reporting a miss.
  sql +=
      " SELECT n.player_name, COALESCE(s.hands, 0), COALESCE(s.profit, 0), COALESCE(s.ev, 0),"
      " COALESCE(s.stake, 0), COALESCE(s.sd_profit, 0), COALESCE(s.nsd_profit, 0),"
      " COALESCE(s.n, 0), COALESCE(s.sx, 0), COALESCE(s.sx2, 0), COALESCE(s.sx3, 0),"
      " COALESCE(s.sy, 0), COALESCE(s.sy2, 0), " +
      std::string(seated ? "COALESCE(st.hands, 0)" : "0") +
      " FROM (SELECT DISTINCT unnest($1::text[]) AS player_name) n"
      " LEFT JOIN sums s ON s.player = n.player_name";
  if (seated) sql += " LEFT JOIN seated st ON st.name = n.player_name";
  return sql;
}

// The thirteen sums as stored, after the player's name (column 0).
constexpr const char* STORED_SUMS =
    "total_hands, total_profit, total_ev, sum_stake, showdown_profit, non_showdown_profit,"
    " staked_hands, sum_x, sum_x2, sum_x3, sum_y, sum_y2, COALESCE(seated_hands, 0)";

// Columns 1 to 13 of a row in the order of aggregates_sql and STORED_SUMS.
MainStatsAggregates aggregates_of(const pg::Row& row) {
  // The queries keep NULLs out of these reads: aggregates_sql coalesces its sums, and the query
  // for stored rows demands that the sum columns are filled, while a NULL seated_hands is read as
  // 0.
  MainStatsAggregates a;
  a.total_hands = row[1].as<std::int64_t>();
  a.total_profit = row[2].as<double>();
  a.total_ev = row[3].as<double>();
  a.sum_stake = row[4].as<double>();
  a.showdown_profit = row[5].as<double>();
  a.non_showdown_profit = row[6].as<double>();
  a.n = row[7].as<std::int64_t>();
  a.sx = row[8].as<double>();
  a.sx2 = row[9].as<double>();
  a.sx3 = row[10].as<double>();
  a.sy = row[11].as<double>();
  a.sy2 = row[12].as<double>();
  a.seated_hands = row[13].as<std::int64_t>();
  return a;
}

// One statement writes all players of a period: $2 is the shared period key, the other 22
// parameters are parallel arrays that unnest turns into rows. A player may appear only once per
// call, since PostgreSQL refuses to update the same conflicting row twice in one statement. A
// conflict also makes the row valid again. seated_hands stays NULL outside "Overall", where it was
// not counted.
constexpr const char* UPSERT_SQL =
    "INSERT INTO main_stats_cache (player_name, period_key, stake_filter, room_filter,"
    " total_hands, total_profit, total_ev, avg_stake, bb_100, evbb_100, showdown_bb_100,"
    " non_showdown_bb_100, std_dev_bb_100, std_dev_ev_bb_100, run_index, is_valid, updated_at,"
    " computed_for, sum_stake, showdown_profit, non_showdown_profit, staked_hands, sum_x, sum_x2,"
    " sum_x3, sum_y, sum_y2, seated_hands)"
    " SELECT u.player_name, $2, 'ALL', 'ALL', u.total_hands, u.total_profit, u.total_ev,"
    " u.avg_stake, u.bb_100, u.evbb_100, u.showdown_bb_100, u.non_showdown_bb_100,"
    " u.std_dev_bb_100, u.std_dev_ev_bb_100, u.run_index, TRUE, NOW(), CURRENT_DATE,"
    " u.sum_stake, u.showdown_profit, u.non_showdown_profit, u.staked_hands, u.sum_x, u.sum_x2,"
    " u.sum_x3, u.sum_y, u.sum_y2, CASE WHEN $2 = 'Overall' THEN u.seated_hands END"
    " FROM unnest($1::text[], $3::int[], $4::float8[], $5::float8[], $6::float8[], $7::float8[],"
    " $8::float8[], $9::float8[], $10::float8[], $11::float8[], $12::float8[], $13::float8[],"
    " $14::float8[], $15::float8[], $16::float8[], $17::bigint[], $18::float8[], $19::float8[],"
    " $20::float8[], $21::float8[], $22::float8[], $23::bigint[])"
    " AS u(player_name, total_hands, total_profit, total_ev, avg_stake, bb_100, evbb_100,"
    " showdown_bb_100, non_showdown_bb_100, std_dev_bb_100, std_dev_ev_bb_100, run_index,"
    " sum_stake, showdown_profit, non_showdown_profit, staked_hands, sum_x, sum_x2, sum_x3, sum_y,"
    " sum_y2, seated_hands)"
    " ON CONFLICT (player_name, period_key, stake_filter, room_filter) DO UPDATE SET"
    " total_hands = EXCLUDED.total_hands, total_profit = EXCLUDED.total_profit,"
    " total_ev = EXCLUDED.total_ev, avg_stake = EXCLUDED.avg_stake, bb_100 = EXCLUDED.bb_100,"
    " evbb_100 = EXCLUDED.evbb_100, showdown_bb_100 = EXCLUDED.showdown_bb_100,"
    " non_showdown_bb_100 = EXCLUDED.non_showdown_bb_100,"
    " std_dev_bb_100 = EXCLUDED.std_dev_bb_100, std_dev_ev_bb_100 = EXCLUDED.std_dev_ev_bb_100,"
    " run_index = EXCLUDED.run_index, is_valid = TRUE, updated_at = NOW(),"
    " computed_for = EXCLUDED.computed_for, sum_stake = EXCLUDED.sum_stake,"
    " showdown_profit = EXCLUDED.showdown_profit,"
    " non_showdown_profit = EXCLUDED.non_showdown_profit, staked_hands = EXCLUDED.staked_hands,"
    " sum_x = EXCLUDED.sum_x, sum_x2 = EXCLUDED.sum_x2, sum_x3 = EXCLUDED.sum_x3,"
    " sum_y = EXCLUDED.sum_y, sum_y2 = EXCLUDED.sum_y2, seated_hands = EXCLUDED.seated_hands";

// An untyped array parameter (the statement casts it).
class ArrayParam {
 public:
  void add(std::optional<std::string> text) { m_items.push_back(std::move(text)); }
  void add(std::int64_t v) { m_items.emplace_back(std::to_string(v)); }
  void add(double v) { m_items.emplace_back(pg::format_double(v)); }
  // An empty figure stays an empty item, so "not computable" is not mistaken for 0.
  void add(const std::optional<double>& v) {
    m_items.push_back(v ? std::optional<std::string>(pg::format_double(*v)) : std::nullopt);
  }
  pg::Param param() const { return pg::Param{pg::format_array(m_items), 0}; }

 private:
  std::vector<std::optional<std::string>> m_items;
};

// Writes one period's rows (figures and the sums they come from). Returns
// the rows written.
std::int64_t upsert_period(pg::Connection& conn, const std::string& period_key,
                           const std::vector<std::pair<std::string, MainStatsAggregates>>& rows) {
  if (rows.empty()) return 0;
  ArrayParam player, hands, profit, ev, avg_stake, bb, evbb, sd, nsd, std_bb, std_ev, run;
  ArrayParam sum_stake, sd_profit, nsd_profit, n, sx, sx2, sx3, sy, sy2, seated;
  // Each array must gain exactly one item per player. unnest pads shorter arrays with NULL at the
  // end, so a skipped add would shift that column's later values onto the wrong players.
  for (const auto& [name, a] : rows) {
    const MainStatsCacheRow f = compute_main_stats_figures(a);
    player.add(std::optional<std::string>(name));
    hands.add(f.total_hands);
    profit.add(f.total_profit);
    ev.add(f.total_ev);
    avg_stake.add(f.avg_stake);
    bb.add(f.bb_100);
    evbb.add(f.evbb_100);
    sd.add(f.showdown_bb_100);
    nsd.add(f.non_showdown_bb_100);
    std_bb.add(f.std_dev_bb_100);
    std_ev.add(f.std_dev_ev_bb_100);
    run.add(f.run_index);
    sum_stake.add(a.sum_stake);
    sd_profit.add(a.showdown_profit);
    nsd_profit.add(a.non_showdown_profit);
    n.add(a.n);
    sx.add(a.sx);
    sx2.add(a.sx2);
    sx3.add(a.sx3);
    sy.add(a.sy);
    sy2.add(a.sy2);
    seated.add(a.seated_hands);
  }
  // The order here is the numbering of UPSERT_SQL: the first entry is $1, the period key $2, and
  // seated $23. A new column has to be placed in both at the same position.
  const pg::Param params[] = {player.param(),    pg::to_param(period_key),
                              hands.param(),     profit.param(),
                              ev.param(),        avg_stake.param(),
                              bb.param(),        evbb.param(),
                              sd.param(),        nsd.param(),
                              std_bb.param(),    std_ev.param(),
                              run.param(),       sum_stake.param(),
                              sd_profit.param(), nsd_profit.param(),
                              n.param(),         sx.param(),
                              sx2.param(),       sx3.param(),
                              sy.param(),        sy2.param(),
                              seated.param()};
  conn.exec_params(UPSERT_SQL, params);
  return static_cast<std::int64_t>(rows.size());
}

using PlayerSums = std::vector<std::pair<std::string, MainStatsAggregates>>;

// Sums the given players' hands in one period, or only those among new_hands when it is not null.
// The statement mentions $2 only in the second case, which is why the two calls bind different
// numbers of parameters.
PlayerSums read_aggregates(pg::Connection& conn, const std::string& period_key,
                           const std::vector<std::string>& names,
                           const std::vector<std::string>* new_hands) {
  const bool seated = period_key == "Overall";
  const std::string sql = aggregates_sql(period_sql(period_key), new_hands != nullptr, seated);
  const auto result = new_hands ? conn.exec(sql, names, *new_hands) : conn.exec(sql, names);
  PlayerSums out;
  out.reserve(static_cast<std::size_t>(result.rows()));
  for (const auto& row : result) out.emplace_back(row[0].as<std::string>(), aggregates_of(row));
  return out;
}

// One period of the given players: every row recomputed over their hands, or
// with `new_hands` the stored rows advanced by those hands and the others
// recomputed. Returns rows written.
std::int64_t write_period(pg::Connection& conn, const std::vector<std::string>& names,
                          const std::string& period_key,
                          const std::vector<std::string>* new_hands) {
  // A full recount ignores what is stored and overwrites it, whether or not the old row was valid.
  if (!new_hands)
    return upsert_period(conn, period_key, read_aggregates(conn, period_key, names, nullptr));
  const PeriodSql period = period_sql(period_key);
  // Rows locked until the commit: a second writer of the same rows waits, so
  // no increment is lost.
  std::unordered_map<std::string, MainStatsAggregates> stored;
  // A row can be advanced only if it is valid, belongs to the current day, month or year, and has
  // its sums filled in. One that misses any of these is simply not returned, and its player is
  // recomputed below. Yesterday's "Oggi" row, for instance, must not receive today's hands on top
  // of yesterday's.
  const auto rows =
      conn.exec(std::string("SELECT player_name, ") + STORED_SUMS +
                    " FROM main_stats_cache WHERE player_name = ANY($1::text[]) AND period_key = $2"
                    " AND stake_filter = 'ALL' AND room_filter = 'ALL' AND is_valid = TRUE AND (" +
                    period.still_current +
                    ") AND sum_stake IS NOT NULL AND showdown_profit IS NOT NULL"
                    " AND non_showdown_profit IS NOT NULL AND staked_hands IS NOT NULL"
                    " AND sum_x IS NOT NULL AND sum_x2 IS NOT NULL AND sum_x3 IS NOT NULL"
                    " AND sum_y IS NOT NULL AND sum_y2 IS NOT NULL"
                    " AND (seated_hands IS NOT NULL OR period_key <> 'Overall') FOR UPDATE",
                names, period_key);
  for (const auto& row : rows) stored.emplace(row[0].as<std::string>(), aggregates_of(row));
  std::vector<std::string> advanced, recomputed;
  // Each name goes to one list, once. With the names A, B, A and a usable row only for A, advanced
  // holds A and recomputed holds B.
  for (const auto& name : names) {
    auto& into = stored.count(name) ? advanced : recomputed;
    if (std::find(into.begin(), into.end(), name) == into.end()) into.push_back(name);
  }
  PlayerSums out;
  if (!advanced.empty()) {
    for (auto& [name, delta] : read_aggregates(conn, period_key, advanced, new_hands)) {
      // The lookup cannot fail, as advanced holds only names found in stored and the query returns
      // only names it was given. It has to come before the name is moved into the output.
      MainStatsAggregates sums = stored.at(name);
      sums += delta;
      out.emplace_back(std::move(name), sums);
    }
  }
  // This recount reads the tables, where the new hands already are, so adding the delta here as
  // well would count them twice.
  if (!recomputed.empty()) {
    for (auto& entry : read_aggregates(conn, period_key, recomputed, nullptr)) {
      out.push_back(std::move(entry));
    }
  }
  return upsert_period(conn, period_key, out);
}

// Both rebuilds: one savepoint per period. A failed period's rows of these
// players go invalid: advancing them later would build on figures that miss
// this import's hands.
MainStatsRebuildResult write_periods(const std::vector<std::string>& player_names,
                                     const std::vector<std::string>& periods,
                                     const std::vector<std::string>* new_hands) {
  MainStatsRebuildResult result;
  if (player_names.empty()) return result;
  // Counts the names as given, repeats included, while rows counts what was written over all
  // periods.
  result.players = static_cast<std::int64_t>(player_names.size());
  auto conn = get_postgres_connection();
  create_main_stats_cache_table(*conn);
  // For this transaction only: the sums are short to plan and run on hashes.
  conn->exec("SET LOCAL jit = off");
  conn->exec("SET LOCAL work_mem = '64MB'");
  for (const auto& period : periods) {
    pg::Savepoint savepoint(*conn, "main_stats_period");
    try {
      result.rows += write_period(*conn, player_names, period, new_hands);
      savepoint.release();
    } catch (const std::exception& e) {
      // After a failed statement PostgreSQL rejects further ones until the savepoint is rolled
      // back, so this must precede the invalidation. Rolling back leaves the savepoint in place;
      // releasing it removes it.
      savepoint.rollback();
      savepoint.release();
      VLOG_WARNING(log(), "Errore rebuild main_stats_cache periodo {}: {}", period, e.what());
      ++result.errors;
      // The invalidation has its own savepoint, so that its failure cannot spoil the periods
      // already written or those still to come. The period counts as one error either way.
      pg::Savepoint invalidate(*conn, "main_stats_invalidate");
      try {
        conn->exec(
            "UPDATE main_stats_cache SET is_valid = FALSE WHERE player_name = ANY($1::text[])"
            " AND period_key = $2 AND is_valid",
            player_names, period);
        invalidate.release();
      } catch (const std::exception& e2) {
        invalidate.rollback();
        invalidate.release();
        VLOG_WARNING(log(), "Invalidazione main_stats_cache periodo {} fallita: {}", period,
                     e2.what());
      }
    }
  }
  // The single commit publishes all periods together and releases the row locks; an exception that
  // escapes before it leaves nothing committed here.
  conn->commit();
  return result;
}

std::optional<double> optional_double(const pg::Field& f) {
  return f.as<std::optional<double>>();
}

}  // namespace

// Adding is right only when the two sides cover different hands. Every field is a plain sum or
// count, which is what makes this possible; averages, deviations and skewness cannot be added and
// are derived afterwards.
MainStatsAggregates& MainStatsAggregates::operator+=(const MainStatsAggregates& o) {
  total_hands += o.total_hands;
  total_profit += o.total_profit;
  total_ev += o.total_ev;
  sum_stake += o.sum_stake;
  showdown_profit += o.showdown_profit;
  non_showdown_profit += o.non_showdown_profit;
  n += o.n;
  sx += o.sx, sx2 += o.sx2, sx3 += o.sx3;
  sy += o.sy, sy2 += o.sy2;
  seated_hands += o.seated_hands;
  return *this;
}

// Turns sums into figures without touching the database, so recomputed and advanced rows go
// through the same formulas. With 200 hands, a profit of 10 and a stake sum of 100, avg_stake is
// 0.5 and bb_100 is 10 / 200 / 0.5 * 100 = 10.
MainStatsCacheRow compute_main_stats_figures(const MainStatsAggregates& a) {
  MainStatsCacheRow r;
  r.total_hands = a.total_hands;
  r.total_profit = a.total_profit;
  r.total_ev = a.total_ev;
  r.avg_stake = a.total_hands > 0 ? a.sum_stake / static_cast<double>(a.total_hands) : 0.0;
  // Without hands, or with an average stake of 0, the division has no meaning and the four figures
  // keep their initial values.
  const bool per_hand = a.total_hands > 0 && r.avg_stake != 0.0;
  const double hands = static_cast<double>(a.total_hands);
  if (per_hand) {
    r.bb_100 = a.total_profit / hands / r.avg_stake * 100.0;
    r.evbb_100 = a.total_ev / hands / r.avg_stake * 100.0;
    r.showdown_bb_100 = a.showdown_profit / hands / r.avg_stake * 100.0;
    r.non_showdown_bb_100 = a.non_showdown_profit / hands / r.avg_stake * 100.0;
  }
  const double n = static_cast<double>(a.n);
  // Sample variance from the power sums, over hands with a positive stake only. The factor 10 is
  // the square root of 100 and scales the deviation of one hand to 100 independent hands. Results
  // of 1 and -1 stakes give sx = 0 and sx2 = 2, so a variance of 2 and a figure of about 14.14.
  // Rounding can push the variance just below zero, where the square root would yield NaN; hence
  // the max.
  if (a.n > 1) {
    r.std_dev_bb_100 = std::sqrt(std::max(0.0, (a.sx2 - a.sx * a.sx / n) / (n - 1))) * 10.0;
    r.std_dev_ev_bb_100 = std::sqrt(std::max(0.0, (a.sy2 - a.sy * a.sy / n) / (n - 1))) * 10.0;
  }
  r.run_index = skewness_from_power_sums(a.n, a.sx, a.sx2, a.sx3);
  return r;
}

// Population skewness, the third central moment over the second to the power 1.5, taken from sums
// so that no single result has to be kept. The results 0, 0, 0, 4 give sx = 4, sx2 = 16 and sx3 =
// 64: mean 1, m2 = 3, m3 = 16 - 12 + 2 = 6, and a skewness of about 1.155. Three results or fewer
// give nothing.
std::optional<double> skewness_from_power_sums(std::int64_t count, double sx, double sx2,
                                               double sx3) {
  if (count <= 3) return std::nullopt;
  const double n = static_cast<double>(count);
  const double mean = sx / n;
  const double m2 = sx2 / n - mean * mean;
  // Equal results leave only rounding noise in m2; that is no spread, not a
  // huge skewness.
  if (!(m2 > 1e-12 * (sx2 / n))) return std::nullopt;
  const double m3 = sx3 / n - 3.0 * mean * sx2 / n + 2.0 * mean * mean * mean;
  return m3 / std::pow(m2, 1.5);
}

// The list of column names and the 11 it is compared with must change together: a column missing
// from the list would not be noticed on an existing table, and a wrong count would run the scripts
// on every call.
void create_main_stats_cache_table(pg::Connection& cursor) {
  // A complete table (every provisioned database has one) is left alone: the
  // DDL would take the table's exclusive lock even when it changes nothing,
  // blocking its readers and deadlocking rebuilds that run side by side.
  const bool complete =
      cursor
          .exec(
              "SELECT to_regclass('main_stats_cache') IS NOT NULL"
              " AND to_regclass('idx_main_stats_cache_lookup') IS NOT NULL"
              " AND to_regclass('idx_main_stats_cache_valid') IS NOT NULL"
              " AND (SELECT COUNT(*) FROM pg_attribute WHERE attrelid ="
              " to_regclass('main_stats_cache') AND attname IN ('computed_for', 'sum_stake',"
              " 'showdown_profit', 'non_showdown_profit', 'staked_hands', 'sum_x', 'sum_x2',"
              " 'sum_x3', 'sum_y', 'sum_y2', 'seated_hands') AND NOT attisdropped) = 11")
          .scalar<bool>();
  if (complete) return;
  cursor.exec_script(schema_steps::V005_MAIN_STATS_CACHE);
  cursor.exec_script(schema_steps::V035_MAIN_STATS_CACHE_COMPUTED_FOR);
  cursor.exec_script(schema_steps::V041_MAIN_STATS_CACHE_SUMS);
}

// Rows exist only for unfiltered figures, stored under 'ALL'. An absent filter, an empty one and
// the words "Tutti" for the stake or "Tutte" for the room all mean unfiltered; with any other
// value the cache is bypassed.
bool cacheable_filters(const std::string& period_key,
                       const std::optional<std::string>& stake_filter,
                       const std::optional<std::string>& room_filter) {
  const bool no_stake = !stake_filter || stake_filter->empty() || *stake_filter == "Tutti";
  const bool no_room = !room_filter || room_filter->empty() || *room_filter == "Tutte";
  return is_standard_period(period_key) && no_stake && no_room;
}

// An empty return means that the cache has no answer, not that the player has no hands: a player
// without hands can have a stored row of zeros, which is returned as such.
std::optional<MainStatsCacheRow> get_cached_main_stats(
    const std::string& player_name, const std::string& period_key,
    const std::optional<std::string>& stake_filter, const std::optional<std::string>& room_filter) {
  if (!cacheable_filters(period_key, stake_filter, room_filter)) return std::nullopt;
  auto conn = get_postgres_connection();
  const auto r = conn->exec(
      std::string("SELECT total_hands, total_profit, total_ev, avg_stake, bb_100, evbb_100,"
                  " std_dev_bb_100, std_dev_ev_bb_100, showdown_bb_100, non_showdown_bb_100,"
                  " run_index FROM main_stats_cache WHERE player_name = $1 AND period_key = $2"
                  " AND stake_filter = 'ALL' AND room_filter = 'ALL' AND is_valid = TRUE AND (") +
          period_sql(period_key).still_current + ")",
      player_name, period_key);
  // Nothing was changed, so the rollback merely ends the read transaction.
  conn->rollback();
  if (r.empty()) return std::nullopt;
  const auto row = r[0];
  MainStatsCacheRow out;
  // The positions follow the SELECT list, where the two deviations come before the showdown
  // figures. NULL totals and averages become 0, whereas the figures read through optional_double
  // stay empty.
  out.total_hands = row[0].value_or<std::int64_t>(0);
  out.total_profit = row[1].value_or<double>(0.0);
  out.total_ev = row[2].value_or<double>(0.0);
  out.avg_stake = row[3].value_or<double>(0.0);
  out.bb_100 = row[4].value_or<double>(0.0);
  out.evbb_100 = row[5].value_or<double>(0.0);
  out.std_dev_bb_100 = optional_double(row[6]);
  out.std_dev_ev_bb_100 = optional_double(row[7]);
  out.showdown_bb_100 = optional_double(row[8]);
  out.non_showdown_bb_100 = optional_double(row[9]);
  out.run_index = optional_double(row[10]);
  return out;
}

// Recounts from the tables, so calling it again does not count a hand twice.
MainStatsRebuildResult rebuild_main_stats_cache_for_players(
    const std::vector<std::string>& player_names, const std::vector<std::string>& periods) {
  return write_periods(player_names, periods, nullptr);
}

// Must run once per import, after its hands are stored. With 100 stored hands and 5 new ones the
// row goes to 105; a second call with the same ids would take it to 110. An id repeated within one
// list does no harm, since the query only tests membership.
MainStatsRebuildResult update_main_stats_cache_for_new_hands(
    const std::vector<std::string>& player_names, const std::vector<std::string>& new_hand_ids,
    const std::vector<std::string>& periods) {
  // Without new hands no connection is taken and no row is touched, not even one whose day has
  // passed.
  if (new_hand_ids.empty()) return {static_cast<std::int64_t>(player_names.size()), 0, 0};
  return write_periods(player_names, periods, &new_hand_ids);
}

MainStatsRebuildResult rebuild_main_stats_cache_all_players() {
  std::vector<std::string> names;
  {
    auto conn = get_postgres_connection();
    // Leaves out names made of exactly eight lowercase hexadecimal digits: "1a2b3c4d" is skipped,
    // "1A2B3C4D" is kept. The enclosing block ends the use of this connection before the rebuild
    // asks for its own.
    const auto r =
        conn->exec("SELECT DISTINCT name FROM players WHERE name !~ '^[0-9a-f]{8}$' ORDER BY name");
    conn->rollback();
    names.reserve(static_cast<std::size_t>(r.rows()));
    for (const auto& row : r) names.push_back(row[0].as<std::string>());
  }
  return rebuild_main_stats_cache_for_players(names);
}

// Answers only when every name has a valid "Overall" row with a seated count, because a missing
// count might be the highest. With A at 300, B at 500 and C unknown the result is empty; once C is
// stored with 500, B wins the tie by name order. A stored count of 0 is known and does not block
// the answer.
std::optional<std::string> most_seated_player_from_cache(const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  auto conn = get_postgres_connection();
  const auto r = conn->exec(
      "SELECT COUNT(*) FILTER (WHERE c.seated_hands IS NULL),"
      " (array_agg(n.name ORDER BY c.seated_hands DESC, n.name)"
      " FILTER (WHERE c.seated_hands IS NOT NULL))[1]"
      " FROM (SELECT DISTINCT unnest($1::text[]) AS name) n LEFT JOIN main_stats_cache c"
      " ON c.player_name = n.name AND c.period_key = 'Overall' AND c.stake_filter = 'ALL'"
      " AND c.room_filter = 'ALL' AND c.is_valid = TRUE",
      names);
  conn->rollback();
  if (r.empty() || r[0][0].as<std::int64_t>() > 0 || r[0][1].is_null()) return std::nullopt;
  return r[0][1].as<std::string>();
}

}  // namespace velmarn
