// The time of the queries behind the custom filter and the sequence
// analysis, which run on the GUI thread: the filter search for a few typical
// documents (the hero is the player with the most hands) and the three
// sequence queries plus the statistic summary for that player and for every
// player; beside them a plain baseline (the 500 newest hands; the trigger's
// flag rows counted).
//
//   bench_filters [--db NAME] [--runs R] [--explain]
//
// --explain prints each query's plan (EXPLAIN ANALYZE) once instead of
// timing; --plan the plans without running the queries.
//
// The database (default "velmarn_bench_cache") must hold imported hands.
// Nothing is written.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GUI/dialogs/_custom_filter_document.h"
#include "GUI/dialogs/_custom_filter_query.h"
#include "GUI/dialogs/_sequence_analysis_service.h"
#include "config/environment_config.h"
#include "config/last_db.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "bench_support.h"

namespace {

using namespace velmarn;
using Clock = std::chrono::steady_clock;

// Median and worst of the runs, in milliseconds.
std::pair<double, double> time_runs(int runs, const std::function<void()>& run) {
  // Needs at least one run, since the median and worst are read without a check for an empty list;
  // main keeps runs at 1 or more.
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // The index size/2 is the middle sample for an odd count and the upper of the two middle ones
  // for an even count: 5 runs give ms[2], 4 runs also give ms[2], with no averaging.
  return {ms[ms.size() / 2], ms.back()};
}

// Set by both --explain and --plan; while it is true, report() does nothing and only the explain()
// calls reach the database for the queries.
bool g_explain = false;
// Read only in explain(), where it decides whether the server executes the query (ANALYZE) or
// merely plans it.
bool g_analyze = true;

void explain(const char* what, const std::string& sql, const pg::Params& params) {
  auto conn = get_postgres_connection();
  // SET LOCAL lasts until the transaction ends, so the rollback below also drops the setting. With
  // JIT off, the plan's times hold no compilation.
  conn->exec("SET LOCAL jit = off");
  std::printf("---- %s\n", what);
  // The prefix goes in front of the unchanged SQL, so the parameters keep their numbering. The
  // server returns the plan as one text column with a row for each line.
  for (const auto& row : conn->exec_params(
           std::string(g_analyze ? "EXPLAIN (ANALYZE, BUFFERS) " : "EXPLAIN ") + sql, params)) {
    std::printf("%s\n", row.get<std::string>(0).c_str());
  }
  conn->rollback();
}

void report(const char* what, int runs, const std::function<std::size_t()>& run) {
  // Returning here lets main call explain() and report() side by side without testing the mode
  // around each timing.
  if (g_explain) return;
  // Each run overwrites the count, so the figure printed belongs to the last run, while the times
  // cover all of them.
  std::size_t rows = 0;
  const auto [median, worst] = time_runs(runs, [&] { rows = run(); });
  std::printf("  %-58s median %8.1f ms  worst %8.1f ms  (%zu rows)\n", what, median, worst, rows);
}

nlohmann::ordered_json filter_document(const std::vector<std::pair<std::string, std::string>>& cards,
                                       int players_min = 2, int players_max = 6) {
  CustomFilterState state;
  // The street must be a name street_index knows, because its result is dereferenced unchecked.
  // Cards of one street are appended in the order given.
  for (const auto& [street, caption] : cards) {
    state.actions[*street_index(street)].push_back(FilterActionCard::create(street, caption));
  }
  DefaultRanges ranges;
  ranges.init_player_min = players_min;
  ranges.init_player_max = players_max;
  state.default_properties = ranges;
  return state.to_json();
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each finished line appear at once, even when the output goes to a file or
  // pipe and a later query takes long.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string db = "velmarn_bench_cache";
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (a == "--explain") {
      g_explain = true;
    } else if (a == "--plan") {
      g_explain = true;
      // Nothing turns this back on, so --plan together with --explain gives plans without
      // execution, in either order.
      g_analyze = false;
    } else if (a == "--runs" && i + 1 < argc) {
      // atoi yields 0 for text that is no number, so "--runs abc" becomes 1 run, and time_runs()
      // has a sample to report.
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      // Also reached when --db or --runs is the last argument, as both need a value after them.
      std::fprintf(stderr, "usage: %s [--db NAME] [--runs R]\n", argv[0]);
      return 2;
    }
  }
  // A variable that is set but empty counts as unset and gives WARNING.
  const char* level = std::getenv("POKER_LOG_LEVEL");
  setup_application_logging(level && *level ? level : "WARNING",
                            performance_log_from_environment());
  set_last_database_store(nullptr);
  // Has to come before the first get_postgres_connection() below, so that the hero lookup and the
  // timed queries use the chosen database.
  update_database_config(DatabaseConfigUpdate{.database = db});

  std::string hero;
  std::int64_t hands = 0;
  {
    auto conn = get_postgres_connection();
    hands = conn->exec("SELECT COUNT(*) FROM hands").scalar<std::int64_t>();
    // Ranks the players by their rows in hand_action_flags. On a tie the server may return either
    // player, so the hero can then differ between invocations.
    const auto r = conn->exec(
        "SELECT player_name FROM hand_action_flags GROUP BY 1 ORDER BY COUNT(*) DESC LIMIT 1");
    if (r.empty()) {
      std::fprintf(stderr, "no flag rows in %s\n", db.c_str());
      return 1;
    }
    hero = r[0].get<std::string>(0);
    conn->rollback();
  }
  std::printf("database %s: %lld hands, hero %s, %d runs, load %s\n", db.c_str(),
              static_cast<long long>(hands), hero.c_str(), runs, load_average().c_str());

  std::printf("custom filter search (at most %d hands)\n", FILTER_RESULT_LIMIT);
  // Runs fixed SQL under the same JIT setting as explain() and returns the number of result rows,
  // not any value inside them.
  auto plain = [](const std::string& sql) {
    auto conn = get_postgres_connection();
    conn->exec("SET LOCAL jit = off");
    const auto r = conn->exec(sql);
    conn->rollback();
    return static_cast<std::size_t>(r.rows());
  };
  report("baseline: the 500 newest hands", runs,
         [&] { return plain("SELECT hand_id, date, stake FROM hands ORDER BY date DESC LIMIT 500"); });
  const std::vector<std::string> heroes = {hero};
  // The order matters: the search without a hero further down takes its document by position,
  // documents[3], the river raise and fold. A new entry belongs after it, or that index must
  // change.
  const std::vector<std::pair<const char*, nlohmann::ordered_json>> documents = {
      {"no cards, hero", filter_document({})},
      {"hero raises, villain calls preflop", filter_document({{"preflop", "Hero Raises"},
                                                              {"preflop", "Villain Calls"}})},
      {"hero bets, villain raises the flop", filter_document({{"flop", "Hero Bets"},
                                                              {"flop", "Villain Raises"}})},
      {"villain raises the river, hero folds", filter_document({{"river", "Villain Raises"},
                                                                {"river", "Hero Folds"}})},
      {"6 players, hero calls turn and river raises", filter_document({{"turn", "Villain Raises"},
                                                                       {"turn", "Hero Calls"},
                                                                       {"river", "Villain Raises"},
                                                                       {"river", "Hero Calls"}},
                                                                      6, 6)},
  };
  for (const auto& [what, doc] : documents) {
    if (g_explain) {
      // Explain mode prints a plan for both scopes of each document, so the five documents give
      // ten plans.
      for (const auto scope : {FilterScope::NewestHands, FilterScope::AllHands}) {
        const FilterQuery q = build_filter_query(doc, heroes, scope);
        explain(what, q.sql, q.params);
      }
    }
    // The init-capture binds d to the document by reference, so no JSON is copied inside the timed
    // call.
    report(what, runs, [&, &d = doc] {
      return run_filter_search(d, heroes).size();
    });
  }
  // Passes no hero list at all instead of an empty one. It has no explain() call, so explain mode
  // shows nothing for it.
  report("no hero: villain raises the river, hero folds", runs, [&] {
    return run_filter_search(documents[3].second, std::nullopt).size();
  });

  for (const char* stat : {"cbet_flop", "cbet_river", "probe_bet_turn"}) {
    for (const bool everyone : {false, true}) {
      FilterParams p;
      p.stat_id = stat;
      // For every player the selection and the names keep their defaults; for the hero both fields
      // are set together.
      if (!everyone) {
        p.player_selection = hero;
        p.player_names = {hero};
      }
      std::printf("sequence analysis %s, %s\n", stat, everyone ? "every player" : hero.c_str());
      const std::string condition = build_trigger_condition(stat);
      report("baseline: the trigger's flag rows counted", runs, [&] {
        // COUNT(*) returns a single row, so this line reports 1 row whatever the count is.
        return plain("SELECT COUNT(*) FROM hand_action_flags f WHERE " + condition +
                     (everyone ? std::string() : " AND f.player_name = '" + hero + "'"));
      });
      if (g_explain) {
        const SequenceQuery q = build_sequence_query(p);
        explain("responses", q.sql, q.params);
        const SequenceQuery e = build_ev_query(p);
        explain("EV", e.sql, e.params);
      }
      std::size_t response_rows = 0;
      report("responses", runs, [&] { return response_rows = execute_sequence_query(p).size(); });
      report("EV by sizing", runs, [&] { return execute_ev_query(p).size(); });
      // The summary is tested for presence, so the rows figure is 1 when there is one and 0 when
      // there is none.
      report("summary (statistics cache)", runs, [&] {
        return get_trigger_stat_summary(p) ? std::size_t{1} : std::size_t{0};
      });
      report("hand ids of the row raise -> call", runs,
             [&] { return fetch_hand_ids(p, {"raise", "call", std::nullopt}).size(); });
      // Times the three steps as one sample. The summary runs first and its result is dropped; the
      // rows figure adds the other two, so 12 response rows and 4 EV rows print as 16.
      report("the whole analysis (summary, responses, EV)", runs, [&] {
        get_trigger_stat_summary(p);
        return execute_sequence_query(p).size() + execute_ev_query(p).size();
      });
    }
  }
  return 0;
}
