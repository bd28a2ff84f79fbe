// Figures of the jobs that keep the statistics current, against the database
// of the DB_* settings (its name must contain "bench"):
//
//   bench_refresh refresh [--prime] FOLDER...
//                                     import each FOLDER in turn; the
//                                     post-import refresh's players and
//                                     seconds per step (the first import also
//                                     opens the pool's connections). --prime
//                                     first counts every player's kept
//                                     figures (money results, note counts),
//                                     as a program that has run a while has
//                                     them, so no player of an import is
//                                     counted over his whole history
//   bench_refresh rebuild [BATCH]     full rebuild, seconds per step
//   bench_refresh queue N [WORKERS]   queue the first N players by name and
//                                     drain the queue with WORKERS workers
//   bench_refresh notes N             notes of the N players with most hands
//   bench_refresh money N [HANDS]     money results of the N players with most
//                                     hands: recounted over their history,
//                                     against advanced by the HANDS (100)
//                                     newest hands (as after an import; the
//                                     rows are recounted again at the end)
//
// Logging follows POKER_LOG_LEVEL (default WARNING here).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cache_data/_scope_breakdowns.h"
#include "cache_data/full_rebuild_worker.h"
#include "cache_data/main_stats_cache.h"
#include "cache_data/post_import_stats_refresh.h"
#include "cache_data/rebuild_worker.h"
#include "config/environment_config.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/import_controller.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Returns the first number of the file, the one-minute load, or -1 when the file cannot be opened
// or read as a number.
double load_average() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// Runs the text as it stands, without parameters, and takes a connection of its own for each call.
// The query must give a single value.
std::int64_t scalar(const std::string& sql) {
  auto conn = velmarn::get_postgres_connection();
  return conn->exec(sql).scalar<std::int64_t>();
}

void print_database() {
  // Players are counted by distinct name because the table can hold a name in many rows; the modes
  // below rank players by that row count.
  std::printf("database %s: %lld hands, %lld players, %lld cache rows; load %.1f on %u cores\n",
              velmarn::get_database_config().database.c_str(),
              static_cast<long long>(scalar("SELECT count(*) FROM hands")),
              static_cast<long long>(scalar("SELECT count(DISTINCT name) FROM players")),
              static_cast<long long>(scalar("SELECT count(*) FROM player_stats_cache")),
              load_average(), std::thread::hardware_concurrency());
}

int refresh_one(const char* folder) {
  std::mutex mutex;
  velmarn::PostImportRefreshReport report;
  std::size_t players = 0, hands = 0;
  // The import calls this back with the hands and players it touched. It writes into locals of
  // this call by reference, so it is valid only while this call runs; each folder registers its
  // own before its import starts.
  velmarn::register_post_import_refresh(
      [&](const std::vector<std::string>& ids, const std::vector<std::string>& names,
          Clock::time_point start, const velmarn::ProgressCallback& progress) {
        // Held through the whole refresh, so the two counts and the report are written together
        // and belong to the same import.
        std::lock_guard lock(mutex);
        players = names.size();
        hands = ids.size();
        report = velmarn::refresh_statistics_after_import(ids, names, start, progress);
      });
  const auto t = Clock::now();
  const auto summary = velmarn::import_all_hands_from_directory(folder);
  // Covers the import with the refresh inside it, while the report carries the refresh's own
  // seconds.
  const double total = seconds_since(t);
  const double refresh_s = report.total_s;
  std::printf("import: imported=%lld skipped=%lld failed=%lld in %.1fs (refresh included)\n",
              static_cast<long long>(summary.imported), static_cast<long long>(summary.skipped),
              static_cast<long long>(summary.failed), total);
  std::printf("refresh: %zu players touched by %zu new hands: %.2fs\n", players, hands, refresh_s);
  std::printf("  wait for import lock  %8.2fs\n", report.wait_lock_s);
  std::printf(
      "  incremental update    %8.2fs  (%lld rows advanced, %lld created, %lld errors,"
      " %lld invalidated)\n",
      report.incremental_s, static_cast<long long>(report.incremental.updated),
      static_cast<long long>(report.incremental.created),
      static_cast<long long>(report.incremental.errors.value_or(0)),
      static_cast<long long>(report.incremental.invalidated));
  std::printf("  invalidate dimensions %8.2fs  (%lld rows)\n", report.invalidate_s,
              static_cast<long long>(report.dimension_rows_invalidated));
  // A value of -1 marks a step that gave no result, as distinct from one that wrote zero rows.
  // This step overlaps with the notes, so the seconds of the single lines need not add up to the
  // total.
  std::printf("  money results         %8.2fs  (%lld rows; beside the notes)\n", report.money_s,
              static_cast<long long>(report.money ? report.money->rows : -1));
  std::printf("  queue players         %8.2fs\n", report.queue_s);
  std::printf("  automatic notes       %8.2fs  (%lld notes)\n", report.notes_s,
              static_cast<long long>(report.notes ? report.notes->notes_generated : -1));
  // Only a failed cache step sets the status; hands that failed to import are printed but do not
  // change it.
  return report.cache_step_failed ? 1 : 0;
}

// Every player's kept figures counted once, under the import's write lock
// as the refresh counts them.
void prime() {
  std::vector<std::string> names;
  {
    // One connection is kept for the whole block because a session-level advisory lock belongs to
    // the session that took it. The unlock has to go through this same connection.
    auto conn = velmarn::get_postgres_connection();
    for (const auto& row : conn->exec("SELECT DISTINCT name FROM players")) {
      names.push_back(row[0].as<std::string>());
    }
    conn->exec("SELECT pg_advisory_lock($1)", velmarn::IMPORT_WRITE_LOCK_KEY);
    // The advisory lock outlives the commit. Ending the transaction here keeps the connection from
    // sitting in an open one during the long count.
    conn->commit();
    // Started once the lock is held, so time spent waiting for it is not counted as priming.
    const auto t = Clock::now();
    velmarn::rebuild_main_stats_cache_for_players(names);
    velmarn::scope_breakdowns_after_import(names, {});
    std::printf("primed %zu players in %.1fs\n", names.size(), seconds_since(t));
    // Returning the connection to a pool would not by itself end the session, and the imports that
    // follow need this lock.
    conn->exec("SELECT pg_advisory_unlock($1)", velmarn::IMPORT_WRITE_LOCK_KEY);
    conn->commit();
  }
}

// Arguments 0 and 1 are the program and the mode, so folders start at 2, or at 3 after "--prime".
int refresh(int argc, char** argv) {
  int status = 0;
  int first = 2;
  if (argc > first && std::string(argv[first]) == "--prime") {
    prime();
    ++first;
  }
  for (int i = first; i < argc; ++i) {
    std::printf("-- %s (load %.1f)\n", argv[i], load_average());
    // The statuses are combined, so one failing folder makes the whole run return 1 while later
    // folders are still imported.
    status |= refresh_one(argv[i]);
  }
  return status;
}

// Returns 0 whenever the rebuild comes back; an exception passes up to main, which turns it into
// status 1.
int rebuild(int batch) {
  velmarn::FullRebuildCallbacks cb;
  const auto r = velmarn::run_full_rebuild(batch, std::nullopt, cb);
  std::printf("full rebuild: %.1fs\n%s\n", r.elapsed_s, r.to_json().dump(2).c_str());
  return 0;
}

// Works in three phases: pick the names, fill a freshly emptied queue with them, then let the
// workers drain it. Only the last phase is timed.
int queue(int n, int workers) {
  std::vector<std::string> names;
  {
    auto conn = velmarn::get_postgres_connection();
    // Sorting before the limit makes the same N players come up on each run over the same data.
    for (const auto& row :
         conn->exec("SELECT DISTINCT name FROM players ORDER BY name LIMIT $1", n)) {
      names.push_back(row[0].as<std::string>());
    }
  }
  {
    auto conn = velmarn::get_postgres_connection();
    // Rows left from earlier would be drained and counted along with the chosen players. The
    // commit makes the deletion visible to other connections before the names are queued.
    conn->exec("DELETE FROM pending_rebuild_players");
    conn->commit();
  }
  velmarn::queue_players_for_rebuild(names);
  // Atomic because all worker threads add to them. They are captured by reference, which holds
  // because the threads are joined before this function returns.
  std::atomic<int> rebuilt{0}, failed{0};
  const auto t = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      // Each thread has its own worker, so they share only the queue and the two counters.
      velmarn::RebuildWorker worker(0.2);
      for (;;) {
        const auto o = worker.process_one_player();
        // An empty queue ends the thread. Of the other outcomes, Rebuilt counts as a success and
        // anything else as a failure.
        if (o.kind == velmarn::QueueOutcome::Nothing) return;
        (o.kind == velmarn::QueueOutcome::Rebuilt ? rebuilt : failed)++;
      }
    });
  }
  for (auto& th : threads) th.join();
  const double s = seconds_since(t);
  // The rate counts rebuilt players only: 90 rebuilt and 10 failed in 5 seconds print 18.0
  // players/s.
  std::printf("queue: %d players drained by %d worker(s) in %.1fs (%.1f players/s), %d failed\n",
              rebuilt.load(), workers, s, rebuilt.load() / s, failed.load());
  return failed.load() == 0 ? 0 : 1;
}

// Names are read in a block of their own, so the connection is given back before the timed work
// starts. A missing result prints as -1 and gives status 1.
int notes(int n) {
  std::vector<std::string> names;
  {
    auto conn = velmarn::get_postgres_connection();
    for (const auto& row :
         conn->exec("SELECT name FROM players GROUP BY name ORDER BY count(*) DESC LIMIT $1", n)) {
      names.push_back(row[0].as<std::string>());
    }
  }
  const auto t = Clock::now();
  const auto r = velmarn::refresh_autonote_for_players_of(names);
  const double s = seconds_since(t);
  // The time is divided by the number of names asked for, not by the number processed; the lower
  // bound of 1 avoids a division by zero when the table is empty.
  std::printf("notes: %lld players, %lld notes in %.1fs (%.3fs per player)\n",
              static_cast<long long>(r ? r->players_processed : -1),
              static_cast<long long>(r ? r->notes_generated : -1), s,
              s / std::max<std::size_t>(1, names.size()));
  return r ? 0 : 1;
}

int money(int n, int hands) {
  std::vector<std::string> names, ids;
  {
    auto conn = velmarn::get_postgres_connection();
    for (const auto& row :
         conn->exec("SELECT name FROM players GROUP BY name ORDER BY count(*) DESC LIMIT $1", n)) {
      names.push_back(row[0].as<std::string>());
    }
    // The newest hands are taken to be those with the highest hand_id in the database's sort
    // order.
    for (const auto& row :
         conn->exec("SELECT hand_id FROM hands ORDER BY hand_id DESC LIMIT $1", hands)) {
      ids.push_back(row[0].as<std::string>());
    }
  }
  // Sorts five timings and takes the third, so up to two slow runs, such as a first one with cold
  // caches, do not move the figure. There is no separate warm-up call.
  auto median = [](const std::function<void()>& run) {
    std::vector<double> s;
    for (int i = 0; i < 5; ++i) {
      const auto t = Clock::now();
      run();
      s.push_back(seconds_since(t));
    }
    std::sort(s.begin(), s.end());
    return s[2];
  };
  // Comes first so that the rows are complete before the advance below works on them.
  const double full = median([&] { velmarn::rebuild_main_stats_cache_for_players(names); });
  const double advanced =
      median([&] { velmarn::update_main_stats_cache_for_new_hands(names, ids); });
  // The rows already held these hands after the recount, and the advance was then given the same
  // ids five times. Counting from the history again leaves the table with figures that do not
  // depend on those runs.
  velmarn::rebuild_main_stats_cache_for_players(names);
  std::printf(
      "money results of %zu players (load %.1f): recounted %.3fs, advanced by %zu hands"
      " %.3fs (medians of 5)\n",
      names.size(), load_average(), full, ids.size(), advanced);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s refresh FOLDER... | rebuild [BATCH] | queue N [WORKERS]\n",
                 argv[0]);
    return 2;
  }
  const char* level = std::getenv("POKER_LOG_LEVEL");
  // A variable that is set but empty is treated like one that is not set.
  velmarn::setup_application_logging(level && *level ? level : "WARNING", false);
  // Stands before the first query and before any mode, since these modes empty the rebuild queue
  // and rewrite statistics. The match is case-sensitive: "velmarn_bench_cache" passes,
  // "velmarn_Bench" does not.
  if (velmarn::get_database_config().database.find("bench") == std::string::npos) {
    std::fprintf(stderr, "refusing to run on a database whose name has no \"bench\"\n");
    return 2;
  }
  print_database();
  const std::string mode = argv[1];
  try {
    // A mode that lacks its required argument matches none of these lines and ends as an unknown
    // mode with status 2. Only rebuild can stand alone, with a batch of 5000.
    if (mode == "refresh" && argc > 2) return refresh(argc, argv);
    if (mode == "rebuild") return rebuild(argc > 2 ? std::atoi(argv[2]) : 5000);
    if (mode == "notes" && argc > 2) return notes(std::atoi(argv[2]));
    if (mode == "money" && argc > 2)
      return money(std::atoi(argv[2]), argc > 3 ? std::atoi(argv[3]) : 100);
    if (mode == "queue" && argc > 2)
      return queue(std::atoi(argv[2]), argc > 3 ? std::atoi(argv[3]) : 1);
  } catch (const std::exception& e) {
    // Exceptions thrown on the main thread by any mode end here, so a database error gives a
    // message and status 1, apart from the 2 used for wrong usage.
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
