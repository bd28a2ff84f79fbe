/*
 * Loads what a player selection was observed doing and adds it up into charts by combo. Each load
 * resolves the selection to names, builds one statement and sends it through run_read, which
 * watches for a stop request. read_range_rows then turns the result into plain rows, and
 * add_range_row merges them into the cells of a chart. get_all_players stands apart: it lists the
 * names and aliases that can be selected.
 */
#include "preflop_analyzer/data/range_data_loader.h"

#include <map>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/statement_stop.h"
#include "preflop_analyzer/data/combo_normalizer.h"
#include "shared/alias_resolver.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("RangeAnalyzer");
  return logger;
}

// A null stop means the load cannot be interrupted.
void check_stop(const StatementStop* stop) {
  if (stop && stop->requested()) throw RangeLoadAborted();
}

// Runs one read with the statistics queries' session settings, ended by a
// rollback (nothing is written).
pg::Result run_read(const BuiltQuery& query, StatementStop* stop) {
  check_stop(stop);
  auto conn = get_postgres_connection();
  pg::Result result;
  try {
    StatementStop::Watch watch(stop, conn.get());
    // A stop may arrive while the connection is being fetched, so it is checked again once the
    // watch is set and before a statement is sent.
    check_stop(stop);
    // SET LOCAL lasts only until the transaction ends, so the rollback below also returns the
    // pooled connection to its own settings.
    conn->exec("SET LOCAL jit = off");
    conn->exec("SET LOCAL work_mem = '64MB'");
    result = conn->exec_params(query.sql, query.params);
  } catch (const pg::DatabaseError&) {
    // A cancelled statement is the stop, not a failure.
    check_stop(stop);
    throw;
  }
  conn->rollback();
  return result;
}

// Columns are read by place: position, cards, total, then one count per entry of OBSERVED_ACTIONS
// from column 3 on. The statement's column order must change together with this.
std::vector<ObservedRangeRow> read_range_rows(const pg::Result& result) {
  std::vector<ObservedRangeRow> rows;
  rows.reserve(static_cast<std::size_t>(result.rows()));
  for (const auto& r : result) {
    ObservedRangeRow row;
    // A null becomes an empty text, which matches no named position; empty cards make no combo.
    row.position = r[0].value_or<std::string>("");
    row.cards = r[1].value_or<std::string>("");
    row.total = r[2].as<int>();
    for (std::size_t i = 0; i < OBSERVED_ACTIONS.size(); ++i) {
      row.counts[i] = r[static_cast<int>(i) + 3].as<int>();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

RangeMatrix empty_matrix(const std::string& selection, const RangeFilters& filters) {
  RangeMatrix matrix;
  matrix.player_name = selection;
  matrix.filters = filters;
  return matrix;
}

}  // namespace

void add_range_row(RangeMatrix& matrix, const ObservedRangeRow& row) {
  std::optional<std::string> combo;
  try {
    combo = normalize_combo_from_string(row.cards);
  } catch (const ValueError& e) {
    // One unreadable stored card text costs its own row only.
    VLOG_WARNING(log(), "Carte non valide '{}' ({} mani) saltate: {}", row.cards, row.total,
                 e.what());
    return;
  }
  // Left before the total is raised, so total_hands_with_cards covers only rows that reached a
  // cell.
  if (!combo) return;
  matrix.total_hands_with_cards += row.total;
  // Rows of different cards meet in one cell: "Ah Kh" with 3 hands and "Kd Ad" with 2 both go to
  // AKs, which grows by 5.
  auto [it, created] = matrix.cells.try_emplace(*combo);
  RangeCell& cell = it->second;
  if (created) {
    cell.combo = *combo;
    for (std::string_view id : OBSERVED_ACTIONS) cell.action_counts.emplace(std::string(id), 0);
  }
  cell.numeratore += row.total;
  cell.denominatore += row.total;
  for (std::size_t i = 0; i < OBSERVED_ACTIONS.size(); ++i) {
    // The result of find is not tested: it relies on the cell having been created with a count for
    // each action, as above.
    cell.action_counts.find(OBSERVED_ACTIONS[i])->second += row.counts[i];
  }
}

RangeMatrix load_observed_range_matrix(const std::string& selection, const RangeFilters& filters,
                                       StatementStop* stop) {
  const auto names = resolve_player_selection(selection).player_names;
  const auto result = run_read(build_observed_range_query(names, filters), stop);
  RangeMatrix matrix = empty_matrix(selection, filters);
  for (const auto& row : read_range_rows(result)) add_range_row(matrix, row);
  return matrix;
}

std::vector<RangeMatrix> load_observed_range_matrices(
    const std::string& selection, const std::optional<std::string>& player_count,
    const std::vector<std::string>& positions, const std::optional<std::string>& stack_range,
    StatementStop* stop) {
  if (positions.empty()) return {};
  const auto names = resolve_player_selection(selection).player_names;
  // The position stays unset here because the positions go to the query as a list of their own;
  // each chart gets its own below.
  const RangeFilters common{player_count, std::nullopt, stack_range};
  // One statement for all positions: each chart reads the same player's flag
  // rows and actions, which one pass serves at a fraction of six.
  const auto result = run_read(build_observed_range_query(names, common, positions), stop);
  std::vector<RangeMatrix> charts;
  std::map<std::string, std::size_t, std::less<>> chart_of;
  for (const auto& position : positions) {
    RangeFilters filters = common;
    filters.position = position;
    // Indexes are stored because charts may move its elements as it grows. A position given twice
    // keeps its first index, so the rows go to the first of its charts.
    chart_of.emplace(position, charts.size());
    // Created before the rows are read, so a position without hands still has its empty chart.
    charts.push_back(empty_matrix(selection, filters));
  }
  for (const auto& row : read_range_rows(result)) {
    // Rows of a position that was not asked for are dropped.
    if (const auto it = chart_of.find(row.position); it != chart_of.end()) {
      add_range_row(charts[it->second], row);
    }
  }
  return charts;
}

std::vector<ObservedHandRow> load_observed_hands(const std::string& selection,
                                                 const std::string& combo,
                                                 const std::string& action_id,
                                                 const RangeFilters& filters,
                                                 StatementStop* stop) {
  const auto names = resolve_player_selection(selection).player_names;
  const auto result = run_read(build_observed_hands_query(names, combo, action_id, filters), stop);
  std::vector<ObservedHandRow> rows;
  for (const auto& r : result) {
    // Filled by place, so the columns must come in the order of the fields of ObservedHandRow.
    rows.push_back({r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<std::string>(),
                    r[3].as<std::string>()});
  }
  return rows;
}

std::vector<std::string> get_all_players() {
  std::vector<std::string> names;
  {
    // The inner block gives the connection back before the alias entries are worked out.
    auto conn = get_postgres_connection();
    const auto result = conn->exec("SELECT DISTINCT name FROM players ORDER BY name");
    conn->rollback();
    for (const auto& r : result) names.push_back(r[0].as<std::string>());
  }
  auto entries = names;
  for (auto& alias : add_alias_options(names)) entries.push_back(std::move(alias));
  return entries;
}

}  // namespace velmarn
