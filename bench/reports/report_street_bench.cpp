// The time a report window takes to show a full street: from the load's start
// to its finished status line (rows built, resolver read on the worker,
// values shown), for the player with the most hands and for a population of
// N players; beside it the resolver call alone and a plain baseline, one
// query reading the same cells.
//
//   bench_report_street [--db NAME] [--population N] [--runs R]
//
// The database (default "velmarn_bench_cache") must hold imported hands and a
// filled statistics cache (bench_stats_cache --db NAME fills it). A
// population named "bench_report_population" is written and removed again.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include "cache_data/stats_resolver.h"
#include "config/environment_config.h"
#include "config/last_db.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/population_storage.h"
#include "report/_report_players.h"
#include "report/_street_sections.h"
#include "report/population_window.h"
#include "report/report_window.h"
#include "stats_builder/stats_registry.h"
#include "bench_support.h"

namespace {

using namespace velmarn;
using Clock = std::chrono::steady_clock;

constexpr const char* POPULATION = "bench_report_population";

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Figures {
  double median = 0, max = 0;
};

Figures time_runs(int runs, const std::function<void()>& run) {
  run();  // warm-up
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t = Clock::now();
    run();
    ms.push_back(ms_since(t));
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

bool finished(const StreetReportBase& w) {
  const QString s = w.status_text();
  return !w.loading() &&
         (s.startsWith(QString::fromUtf8("\u2713")) || s.startsWith(QString::fromUtf8("\u2717")));
}

// One forced load of the street, until the window says it is done.
void load_street(StreetReportBase& w, const std::string& street) {
  w._switch_street(street, true);
  while (!finished(w)) QApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!w.status_text().startsWith(QString::fromUtf8("\u2713"))) {
    std::fprintf(stderr, "load failed: %s\n", w.status_text().toStdString().c_str());
    std::exit(1);
  }
}

std::vector<std::string> street_ids(const std::string& street) {
  std::vector<std::string> ids;
  for (const auto& stat : get_stats_by_street(street)) ids.push_back(stat->stat_id());
  return _ordered_stat_ids_for_street(street, ids);
}

// The same all-hands cells in one statement.
void baseline(const std::vector<std::string>& players, const std::vector<std::string>& ids) {
  auto conn = get_postgres_connection();
  conn->exec(
      "SELECT stat_name, SUM(count_value), SUM(sample_size) FROM player_stats_cache"
      " WHERE player_name = ANY($1) AND stat_name = ANY($2) AND (is_valid IS NULL OR is_valid)"
      " AND position IS NULL AND stack_range IS NULL AND player_count IS NULL"
      " GROUP BY stat_name",
      players, ids);
  conn->rollback();
}

void report(const char* what, const std::string& street, std::size_t stats, const Figures& window,
            const Figures& resolver, const Figures& base) {
  std::printf(
      "  %-10s %-8s %3zu stats: window %8.1f / %8.1f ms   resolver %8.1f / %8.1f ms   "
      "baseline %6.1f ms\n",
      what, street.c_str(), stats, window.median, window.max, resolver.median, resolver.max,
      base.median);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string db = "velmarn_bench_cache";
  int population_size = 200;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (a == "--population" && i + 1 < argc) {
      population_size = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--db NAME] [--population N] [--runs R]\n", argv[0]);
      return 2;
    }
  }
  const char* level = std::getenv("POKER_LOG_LEVEL");
  setup_application_logging(level && *level ? level : "WARNING",
                            performance_log_from_environment());
  set_last_database_store(nullptr);
  update_database_config(DatabaseConfigUpdate{.database = db});

  std::int64_t cache_rows = 0;
  {
    auto conn = get_postgres_connection();
    cache_rows = conn->exec("SELECT COUNT(*) FROM player_stats_cache").scalar<std::int64_t>();
  }
  if (cache_rows == 0) {
    std::fprintf(stderr, "the statistics cache of %s is empty: run bench_stats_cache first\n",
                 db.c_str());
    return 1;
  }
  const auto hero = most_active_player();
  if (!hero) {
    std::fprintf(stderr, "no players in %s\n", db.c_str());
    return 1;
  }
  std::vector<std::string> members;
  {
    // The players with the most hands, the hero first.
    auto conn = get_postgres_connection();
    for (const auto& row :
         conn->exec("SELECT name FROM players GROUP BY name ORDER BY COUNT(*) DESC, name LIMIT $1",
                    population_size)) {
      members.push_back(row.get<std::string>(0));
    }
  }
  std::printf("database %s: %lld cache rows; player %s; population of %zu; %d runs; load %s\n",
              db.c_str(), static_cast<long long>(cache_rows), hero->c_str(), members.size(), runs,
              load_average().c_str());

  std::printf("player (median / max)\n");
  {
    ReportWindow w;
    while (!finished(w)) QApplication::processEvents(QEventLoop::AllEvents, 5);
    w.player_combo()->setEditText(QString::fromStdString(*hero));
    for (const auto& street : STREETS) {
      const std::string s(street);
      const auto ids = street_ids(s);
      const Figures window = time_runs(runs, [&] { load_street(w, s); });
      const Figures resolver = time_runs(runs, [&] { get_stats_for_player(*hero, ids); });
      const Figures base = time_runs(runs, [&] { baseline({*hero}, ids); });
      report("player", s, ids.size(), window, resolver, base);
    }
  }

  // Members listed by name, beyond any range, so the population is exactly them.
  save_population_type(POPULATION,
                       {{"stat_ranges", {{"vpip", {{"min", 101}}}}}, {"include_names", members}});
  std::printf("population (median / max)\n");
  {
    PopulationWindow w;
    while (!finished(w)) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const int index = w.population_combo()->findText(POPULATION);
    w.population_combo()->setCurrentIndex(index);
    while (!finished(w)) QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (w.members().size() != members.size()) {
      std::fprintf(stderr, "population resolved to %zu members\n", w.members().size());
      return 1;
    }
    for (const auto& street : STREETS) {
      const std::string s(street);
      const auto ids = street_ids(s);
      const Figures window = time_runs(runs, [&] { load_street(w, s); });
      const Figures resolver =
          time_runs(runs, [&] { get_aggregated_stats_for_players(members, ids); });
      const Figures base = time_runs(runs, [&] { baseline(members, ids); });
      report("population", s, ids.size(), window, resolver, base);
    }
  }
  delete_population_type(POPULATION);
  std::printf("load %s\n", load_average().c_str());
  return 0;
}
