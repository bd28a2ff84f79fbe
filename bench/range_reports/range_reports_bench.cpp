// Speed of the range analyser's load and of the EV and heads-up reports over
// an imported database, for the player with most hands and an ordinary one,
// against a plain read of the same player's rows.
//
//   bench_range_reports [--db NAME] [--reads R] [--range-only]
//
// The database (default velmarn_bench_cache, see bench_stats_cache) is only
// read. The hands window of a cell is built under QT_QPA_PLATFORM=offscreen
// unless another platform is set.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/environment_config.h"
#include "config/game_config.h"
#include "config/last_db.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "preflop_analyzer/data/range_data_loader.h"
#include "HUD/hand_history_popup.h"
#include "preflop_analyzer/ui/observed_hands_dialog.h"
#include "report/ev_report_logic.h"
#include "bench_support.h"

#include <QApplication>
#include <QTableWidget>

namespace {

using namespace velmarn;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Median and maximum milliseconds of `reads` calls after one warm-up call.
std::pair<double, double> time_reads(int reads, const std::function<void()>& read) {
  // The first call pays for one-time costs such as opening a connection or filling caches, so it
  // is not timed.
  read();
  std::vector<double> ms;
  for (int i = 0; i < reads; ++i) {
    const auto t = Clock::now();
    read();
    ms.push_back(seconds_since(t) * 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  // Needs at least one read, which main ensures. With 3 reads the index is 1, the true middle;
  // with 4 it is 2, the upper of the two middle values.
  return {ms[ms.size() / 2], ms.back()};
}

void report(const char* what, const std::pair<double, double>& ms) {
  std::printf("  %-44s median %9.1f ms   max %9.1f ms\n", what, ms.first, ms.second);
}

// The name breaks ties between equal counts, so repeated runs over the same data measure the same
// players. The descending order is what lets main take the busiest from the front and an ordinary
// one from the middle.
std::vector<std::pair<std::string, long long>> players_by_hands() {
  auto conn = get_postgres_connection();
  const auto r = conn->exec(
      "SELECT player_name, COUNT(*) FROM hand_action_flags GROUP BY player_name "
      "ORDER BY 2 DESC, 1");
  std::vector<std::pair<std::string, long long>> out;
  for (const auto& row : r) out.emplace_back(row[0].as<std::string>(), row[1].as<long long>());
  return out;
}

// The order of steps matters: the single chart chooses the cell, the cell gives the list of hands,
// and the list feeds the detail rows and the window.
void bench_player(const std::string& player, long long hands, int reads, bool range_only) {
  std::printf("\n%s (%lld flag rows)\n", player.c_str(), hands);
  const std::vector<std::string> positions(ALL_POSITIONS.begin(), ALL_POSITIONS.end());
  long long known = 0;
  report("baseline: read the player's flag rows", time_reads(reads, [&] {
           auto conn = get_postgres_connection();
           conn->exec(
               "SELECT COUNT(*), COUNT(DISTINCT position) FROM hand_action_flags "
               "WHERE player_name = $1",
               player);
         }));
  report("range analyser: six position charts", time_reads(reads, [&] {
           // The lambda runs once more than `reads`, so the sum starts afresh in each call.
           // Without this, 3 reads would show four times the number of hands.
           known = 0;
           for (const auto& chart :
                load_observed_range_matrices(player, std::nullopt, positions, std::nullopt)) {
             known += chart.total_hands_with_cards;
           }
         }));
  std::printf("  (hands with known cards: %lld)\n", known);
  // The chart, the hand list and the window all get this same filter, so they describe the same
  // selection.
  const RangeFilters btn{std::nullopt, "BTN", std::nullopt};
  RangeMatrix chart;
  report("range analyser: one chart (BTN)",
         time_reads(reads, [&] { chart = load_observed_range_matrix(player, btn); }));
  // The drill-down of the chart's busiest cell and action, as a click gives it.
  std::string combo = "AKo", action = "open_raise";
  // Starting below zero lets even a count of 0 replace the default cell, which is kept only when
  // the chart has no counts. The strict comparison keeps the first of equal counts.
  int most = -1;
  for (const auto& [name, cell] : chart.cells) {
    for (const auto& [id, count] : cell.action_counts) {
      if (count > most) most = count, combo = name, action = id;
    }
  }
  const std::string cell_label = "hands of one cell (" + combo + ", " + action + ", BTN)";
  report(cell_label.c_str(),
         time_reads(reads, [&] { load_observed_hands(player, combo, action, btn); }));
  // What is left on the GUI thread once the list has been read on a worker.
  const QString who = QString::fromStdString(player);
  const QString cell_combo = QString::fromStdString(combo);
  const QString cell_action = QString::fromStdString(action);
  // Read once outside the timing, so the window's figure below holds no cost of this query.
  const auto list = load_observed_hands_list(who, cell_combo, cell_action, btn);
  // Converted ahead of the timing, so that the detail rows' figure covers the call alone.
  std::vector<std::string> names;
  for (const QString& name : list.player_names) names.push_back(name.toStdString());
  report("  their detail rows", time_reads(reads, [&] { get_hand_detail_rows(list.hand_ids, names); }));
  std::size_t rows = 0;
  report("  their window over the read list (GUI)", time_reads(reads, [&] {
           ObservedPreflopHandsDialog dialog(list, who, cell_combo, cell_action, btn);
           // Taken inside the lambda because the dialog is destroyed when it returns. Building and
           // destroying the window are thus both part of the measured time.
           rows = static_cast<std::size_t>(dialog.table()->rowCount());
         }));
  std::printf("  (%zu hands listed, %zu rows)\n", list.hand_ids.size(), rows);
  if (range_only) return;
  const EVReportLogic logic;
  // One overall call plus five table sizes (2 to 6) for each of the two breakdowns makes 1 + 5 + 5
  // = 11. The next measurement sets a single call against this sum.
  report("EV report: the eleven statements of a load", time_reads(reads, [&] {
           logic.get_overall_stats(player);
           for (int size = 2; size <= 6; ++size) logic.get_stats_by_player_count(player, size);
           for (int size = 2; size <= 6; ++size) logic.get_stats_by_position(player, size);
         }));
  report("EV report: the same in one statement",
         time_reads(reads, [&] { logic.get_report_breakdown(player); }));
  report("HU report: opponents (min 1 hand)",
         time_reads(reads, [&] { logic.get_hu_opponents_stats(player, {}, 1); }));
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering shows each result as soon as it is measured, even when the output goes to a
  // pipe or file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string db = "velmarn_bench_cache";
  int reads = 3;
  bool range_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that takes a value matches only if another argument follows. A trailing "--db"
    // therefore ends in the usage message and status 2.
    if (a == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (a == "--range-only") {
      range_only = true;
    } else if (a == "--reads" && i + 1 < argc) {
      // atoi gives 0 for text that is no number; the lower bound of 1 keeps the list of timings in
      // time_reads from being empty.
      reads = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--db NAME] [--reads R] [--range-only]\n", argv[0]);
      return 2;
    }
  }
  // Must come before the QApplication is built, since its constructor chooses the platform plugin.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  setup_application_logging("WARNING", false);
  set_last_database_store(nullptr);  // never touch the user's remembered database
  // Set before players_by_hands asks for the first connection, so that the queries go to the
  // chosen database.
  update_database_config(DatabaseConfigUpdate{.database = db});

  const auto players = players_by_hands();
  // Guards the front() and the middle index below, both of which need at least one player.
  if (players.empty()) {
    std::fprintf(stderr, "no flag rows in %s: import a generated folder first\n", db.c_str());
    return 1;
  }
  std::printf("database %s: %zu players with flag rows; load %s\n", db.c_str(), players.size(),
              load_average().c_str());
  bench_player(players.front().first, players.front().second, reads, range_only);
  // The middle of the list by hand count: of 9 players, index 4, the fifth. With a single player
  // this is the same one again.
  const auto& ordinary = players[players.size() / 2];
  bench_player(ordinary.first, ordinary.second, reads, range_only);
  std::printf("\nload %s\n", load_average().c_str());
  shutdown_pool();
  return 0;
}
