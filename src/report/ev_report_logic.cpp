/*
 * Builds parameterised SQL for the EV reports, runs it on PostgreSQL and turns the rows into
 * records. For the overall, table-size, position and breakdown figures, a selection is resolved to
 * real names, statement_for numbers these and the filters as parameters, qualifying_rows wraps
 * them in a subquery q, and FIGURES aggregates over q. Sharing these pieces keeps the figures of
 * those methods consistent. The heads-up report has its own query and finishes in C++, because
 * opponents are merged by alias after the rows are read.
 */
#include "report/ev_report_logic.h"

#include <algorithm>
#include <unordered_map>

#include "database/connection_pool.h"
#include "parsing/text_util.h"
#include "shared/alias_resolver.h"

namespace velmarn {
namespace {

// A statement under construction: its text refers to the parameters by
// number, each value bound once.
struct Statement {
  std::string names;  // "$1, $2, ..." of the player set
  // Each condition begins with " AND", so the text can only be appended after an existing WHERE
  // predicate.
  std::string conditions;
  pg::Params params;

  // The value is added before the size is read, so the first one becomes $1. The returned
  // placeholder stays valid however many parameters follow.
  std::string next(const auto& value) {
    params.add(value);
    return "$" + std::to_string(params.size());
  }
};

// Only the names of the selection take part; each is a parameter, and the
// stake and period conditions on `hands h` follow them.
Statement statement_for(const std::vector<std::string>& names, const EVReportFilters& filters) {
  Statement st;
  // Two names and a stake give names "$1, $2" and conditions " AND h.stake = $3". At least one
  // name is needed, because PostgreSQL rejects an empty IN list.
  for (const auto& name : names) st.names += (st.names.empty() ? "" : ", ") + st.next(name);
  if (filters.stake) st.conditions += " AND h.stake = " + st.next(*filters.stake);
  if (filters.start_date) {
    st.conditions += " AND h.date >= " + st.next(*filters.start_date) + "::date";
  }
  if (filters.end_date) {
    // The cast binds tighter than the addition, so one day is added to a date. The strict
    // comparison with that next day keeps hands from late on the end day.
    st.conditions += " AND h.date < " + st.next(*filters.end_date) + "::date + 1";
  }
  return st;
}

// The figures over rows q of (hand_id, stake, ev).
constexpr std::string_view FIGURES = R"SQL(COUNT(DISTINCT q.hand_id) AS total_hands,
       COALESCE(AVG(q.stake), 0) AS avg_stake,
       COALESCE(SUM(q.ev), 0) AS total_ev,
       CASE WHEN COUNT(DISTINCT q.hand_id) > 0 AND AVG(q.stake) > 0
            THEN ROUND(COALESCE(SUM(q.ev), 0) * 100.0 / (COUNT(DISTINCT q.hand_id) * AVG(q.stake)), 2)
            ELSE 0 END AS evbb_100)SQL";

// The player set's qualifying rows: every row of the set in `players` whose
// player has a pnl row in that hand, with the hand's stake and the player's
// EV; with `table_size` also the number of names seated in the hand, counted
// over every player row of it (the key of players keeps names distinct) for
// the set's own hands only.
std::string qualifying_rows(const Statement& st, bool table_size) {
  std::string sql = R"SQL(
FROM (
    SELECT p.hand_id, COALESCE(p.position, '') AS position, h.stake, s.ev)SQL";
  if (table_size) sql += ", sz.seated AS table_size";
  // The inner join on pnl drops a hand without a result for the player. The left join on summary
  // keeps a hand without an EV row: it still counts as a hand, and SUM skips its null EV.
  sql += R"SQL(
    FROM players p
    JOIN hands h ON h.hand_id = p.hand_id
    JOIN pnl ON pnl.hand_id = p.hand_id AND pnl.player = p.name
    LEFT JOIN summary s ON s.hand_id = p.hand_id AND s.player = p.name)SQL";
  if (table_size) {
    // Filtering x by name directly would count just the set's own seats. The nested IN picks the
    // hands first, so the count covers everyone seated in them.
    sql += R"SQL(
    JOIN (SELECT x.hand_id, COUNT(*) AS seated
          FROM players x
          WHERE x.hand_id IN (SELECT y.hand_id FROM players y WHERE y.name IN ()SQL" +
           st.names + R"SQL())
          GROUP BY x.hand_id) sz ON sz.hand_id = p.hand_id)SQL";
  }
  // The subquery is closed as q here, so callers can append their own WHERE, GROUP BY or ORDER BY
  // on its columns.
  sql += "\n    WHERE p.name IN (" + st.names + ")" + st.conditions + "\n) q";
  return sql;
}

// The rollback ends the transaction that the query ran in. The result is returned by value and
// read after the connection variable is gone.
pg::Result run(const std::string& sql, const pg::Params& params) {
  auto conn = get_postgres_connection();
  pg::Result result = conn->exec_params(sql, params);
  conn->rollback();
  return result;
}

// A null reads as 0.0. Where null and zero must be told apart, as with the heads-up average stake,
// the column is read as an optional instead.
double number(const pg::Row& row, std::string_view column) {
  return row[column].value_or<double>(0.0);
}

}  // namespace

std::vector<std::string> EVReportLogic::get_players_for_alias(const std::string& selection) const {
  return resolve_player_selection(selection).player_names;
}

std::vector<std::string> EVReportLogic::get_all_players_from_db() const {
  // IS DISTINCT FROM also keeps hands whose room is null; a plain <> would drop them.
  const auto result =
      run("SELECT DISTINCT p.name FROM players p JOIN hands h ON h.hand_id = p.hand_id "
          "WHERE h.room IS DISTINCT FROM 'coinpoker' AND p.name <> '' ORDER BY p.name",
          {});
  std::vector<std::string> names;
  for (const auto& row : result) names.push_back(row[0].as<std::string>());
  return names;
}

std::vector<double> EVReportLogic::get_all_stakes_from_db() const {
  const auto result =
      run("SELECT DISTINCT stake FROM hands WHERE stake IS NOT NULL ORDER BY stake", {});
  std::vector<double> stakes;
  for (const auto& row : result) stakes.push_back(row[0].as<double>());
  return stakes;
}

std::optional<EVOverallStats> EVReportLogic::get_overall_stats(
    const std::string& selection, const EVReportFilters& filters) const {
  Statement st = statement_for(get_players_for_alias(selection), filters);
  // With 200 hands, an average stake of 0.5 and a total EV of 10, FIGURES gives 10 * 100 / (200 *
  // 0.5) = 10.00. A hand with two names of the set counts once, but both EVs are summed. Without
  // hands or a positive stake the rate is 0, which also avoids a division by zero.
  const std::string sql = "SELECT " + std::string(FIGURES) + qualifying_rows(st, false);
  const auto result = run(sql, st.params);
  // An aggregate without GROUP BY returns one row even over no input, so the hand count has to be
  // tested as well as the row count.
  if (result.empty() || result[0]["total_hands"].as<long long>() == 0) return std::nullopt;
  const auto row = result[0];
  return EVOverallStats{row["total_hands"].as<long long>(), number(row, "avg_stake"),
                        number(row, "total_ev"), number(row, "evbb_100")};
}

std::optional<EVTableSizeStats> EVReportLogic::get_stats_by_player_count(
    const std::string& selection, int table_size, const EVReportFilters& filters) const {
  Statement st = statement_for(get_players_for_alias(selection), filters);
  // The table size is bound after the names and filters. It changes the parameters but not the
  // texts that qualifying_rows reads, so the evaluation order within this expression doesn't
  // matter.
  const std::string sql = "SELECT " + std::string(FIGURES) + qualifying_rows(st, true) +
                          "\nWHERE q.table_size = " + st.next(table_size);
  const auto result = run(sql, st.params);
  if (result.empty() || result[0]["total_hands"].as<long long>() == 0) return std::nullopt;
  const auto row = result[0];
  return EVTableSizeStats{row["total_hands"].as<long long>(), number(row, "avg_stake"),
                          number(row, "evbb_100")};
}

std::vector<EVPositionStats> EVReportLogic::get_stats_by_position(
    const std::string& selection, int table_size, const EVReportFilters& filters) const {
  Statement st = statement_for(get_players_for_alias(selection), filters);
  // Grouping yields no row for a position without hands, so no zero check follows. Null positions
  // were turned into '' in q and share one group with stored empty ones.
  const std::string sql = "SELECT q.position, " + std::string(FIGURES) + qualifying_rows(st, true) +
                          "\nWHERE q.table_size = " + st.next(table_size) +
                          "\nGROUP BY q.position\nORDER BY q.position";
  std::vector<EVPositionStats> out;
  for (const auto& row : run(sql, st.params)) {
    out.push_back({row["position"].as<std::string>(), row["total_hands"].as<long long>(),
                   number(row, "avg_stake"), number(row, "evbb_100")});
  }
  return out;
}

EVReportBreakdown EVReportLogic::get_report_breakdown(const std::string& selection,
                                                      const EVReportFilters& filters) const {
  Statement st = statement_for(get_players_for_alias(selection), filters);
  // GROUPING sets a bit for each column left out of the grouping set, the last argument being the
  // lowest bit: 3 for the overall row, 1 for a table size, 0 for a size with position. The
  // descending order puts the overall row first.
  const std::string sql =
      "SELECT GROUPING(q.table_size, q.position) AS level, q.table_size, q.position, " +
      std::string(FIGURES) + qualifying_rows(st, true) +
      "\nGROUP BY GROUPING SETS ((), (q.table_size), (q.table_size, q.position))"
      "\nORDER BY level DESC, q.table_size, q.position";
  EVReportBreakdown out;
  for (const auto& row : run(sql, st.params)) {
    const int level = row["level"].as<int>();
    const long long hands = row["total_hands"].as<long long>();
    // The empty grouping set gives a row even when nothing qualifies; skipping it leaves overall
    // unset, as get_overall_stats does.
    if (hands == 0) continue;
    if (level == 3) {
      out.overall = EVOverallStats{hands, number(row, "avg_stake"), number(row, "total_ev"),
                                   number(row, "evbb_100")};
    } else if (level == 1) {
      out.by_table_size[row["table_size"].as<int>()] =
          EVTableSizeStats{hands, number(row, "avg_stake"), number(row, "evbb_100")};
    } else {
      // Rows arrive sorted by size and position, so appending keeps each vector in position order.
      out.by_position[row["table_size"].as<int>()].push_back({row["position"].as<std::string>(),
                                                              hands, number(row, "avg_stake"),
                                                              number(row, "evbb_100")});
    }
  }
  return out;
}

// A hand between two names of the set has no opponent and drops out. In the other hands one seat
// belongs to the set, so its pnl row gives one row per hand and the averages are per hand.
std::vector<HUOpponentStats> EVReportLogic::get_hu_opponents_stats(const std::string& selection,
                                                                   const EVReportFilters& filters,
                                                                   int min_hands) const {
  Statement st = statement_for(get_players_for_alias(selection), filters);
  // The minimum applies to real names in HAVING. With a minimum of 100, an alias whose names have
  // 60 and 150 hands is reported with 150.
  const std::string min = st.next(min_hands);
  // The set's heads-up hands (two seated names) under the filters, the other
  // name of each, and the set's own results in them.
  const std::string sql = R"SQL(WITH my_hands AS (
    SELECT DISTINCT p.hand_id
    FROM players p
    JOIN hands h ON h.hand_id = p.hand_id
    WHERE p.name IN ()SQL" +
                          st.names + ")" + st.conditions + R"SQL(
      AND p.hand_id IN (SELECT x.hand_id FROM players x
                        WHERE x.hand_id IN (SELECT y.hand_id FROM players y WHERE y.name IN ()SQL" +
                          st.names + R"SQL())
                        GROUP BY x.hand_id HAVING COUNT(*) = 2)
),
opponents AS (
    SELECT DISTINCT o.hand_id, o.name
    FROM players o
    JOIN my_hands m ON m.hand_id = o.hand_id
    WHERE o.name NOT IN ()SQL" +
                          st.names + R"SQL()
)
SELECT op.name AS opponent_name,
       COUNT(DISTINCT op.hand_id) AS total_hands,
       COALESCE(SUM(pn.pnl), 0) AS net_won,
       COALESCE(SUM(s.ev), 0) AS net_won_ev,
       AVG(h.stake) AS avg_stake,
       CASE WHEN COUNT(DISTINCT op.hand_id) > 0 AND AVG(h.stake) > 0
            THEN COALESCE(SUM(s.ev), 0) * 100.0 / (COUNT(DISTINCT op.hand_id) * AVG(h.stake))
            ELSE 0 END AS evbb_100
FROM opponents op
JOIN hands h ON h.hand_id = op.hand_id
JOIN pnl pn ON pn.hand_id = op.hand_id AND pn.player IN ()SQL" +
                          st.names + R"SQL()
LEFT JOIN summary s ON s.hand_id = op.hand_id AND s.player = pn.player
GROUP BY op.name
HAVING COUNT(DISTINCT op.hand_id) >= )SQL" +
                          min + R"SQL(
ORDER BY evbb_100 DESC, op.name)SQL";

  // Merged by alias, in the order the display names first come.
  struct Merged {
    HUOpponentStats stats;
    double stake_weight = 0.0;  // hands of the rows that have an average stake
    double stake_sum = 0.0;
  };
  std::vector<Merged> merged;
  // Maps a display name to its index in merged; an index survives the vector's growth, which a
  // pointer would not.
  std::unordered_map<std::string, std::size_t> index_of;
  for (const auto& row : run(sql, st.params)) {
    const std::string name = row["opponent_name"].as<std::string>();
    const auto resolution = resolve_player_selection(name);
    const std::string display = resolution.canonical_alias_id.value_or(name);
    auto [it, created] = index_of.try_emplace(display, merged.size());
    if (created) merged.push_back({HUOpponentStats{display}});
    Merged& m = merged[it->second];
    const long long hands = row["total_hands"].as<long long>();
    m.stats.total_hands += hands;
    m.stats.net_won += number(row, "net_won");
    m.stats.net_won_ev += number(row, "net_won_ev");
    // A null average stake adds hands and winnings but no weight. Rows of 100 hands at 0.5 and 300
    // at 1.0 give 350 / 400 = 0.875.
    if (const auto stake = row["avg_stake"].as<std::optional<double>>(); stake && hands > 0) {
      m.stake_sum += *stake * static_cast<double>(hands);
      m.stake_weight += static_cast<double>(hands);
    }
  }
  std::vector<HUOpponentStats> out;
  for (auto& m : merged) {
    HUOpponentStats& s = m.stats;
    s.avg_stake = m.stake_weight > 0 ? m.stake_sum / m.stake_weight : 0.0;
    // Rates can't be added, so they are worked out again from the merged totals: an EV of 17.5
    // over 400 hands at 0.875 gives 1750 / 350 = 5. Without a positive stake both rates stay 0.
    if (s.total_hands > 0 && s.avg_stake > 0) {
      const double units = static_cast<double>(s.total_hands) * s.avg_stake;
      s.evbb_100 = round2(s.net_won_ev * 100.0 / units);
      s.bb_100 = round2(s.net_won * 100.0 / units);
    }
    out.push_back(s);
  }
  // Merging can change the rates, so the query's order no longer holds. The stable sort leaves
  // equal rates in the order their names first came.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.evbb_100 > b.evbb_100; });
  return out;
}

}  // namespace velmarn
