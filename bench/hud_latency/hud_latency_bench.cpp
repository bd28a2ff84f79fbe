// Latency of the live HUD on an imported database: how long a new hand takes
// to reach every opponent's panel.
//
//   bench_hud_latency [--db NAME] [--hands 100] [--gap-ms 700] [--min-opponents N]
//
// It takes the stored texts of the newest hands (with at least N opponents of
// the hero, default 0: any) of the database (default
// "velmarn_bench_cache", 500,000 generated hands), starts a HUDManager on an
// empty temporary folder and measures, per hand, on the GUI thread, the
// arrival of the last opponent's panel update at the overlay:
//
//   1. from the tailer's report: the byte range is handed to the manager's
//      feed on a thread of its own, as the tailer does;
//   2. from the write: the hand is appended to the watched file and the
//      real tailer reports it (its 0.5 s debounce included), one hand every
//      --gap-ms so that each write is one report.
//
// Both run twice: over a clean statistics cache, then with the cache as an
// import of those hands leaves it before the refresh has rebuilt their
// players (every per-dimension cell the hands fall in marked invalid, for
// every statistic); there the time until every panel holds its exact values
// is printed too. The rows marked invalid are marked valid again at the end
// (their values never change), so the database is left as it was.
//
// Targets: (1) at most 200 ms median, 500 ms worst; (2) at most 1 s. The
// baseline is the same exact panel reads done one after the other on the
// calling thread, without the HUD.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>

#include "HUD/_hud_hand_feed.h"
#include "HUD/hud_manager.h"
#include "HUD/hud_overlay.h"
#include "HUD/panel_values.h"
#include "cache_data/post_import_stats_refresh.h"
#include "cache_data/stats_resolver.h"
#include "stats_builder/stats_registry.h"
#include "config/environment_config.h"
#include "config/last_db.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "bench_support.h"

namespace {

using namespace velmarn;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct StoredHand {
  std::string hand_id;
  std::string text;
  int opponents = 0;
};

std::vector<StoredHand> newest_hands(int count, int min_opponents) {
  std::vector<StoredHand> hands;
  auto conn = get_postgres_connection();
  for (const auto& row : conn->exec(
           "SELECT h.hand_id, hh.hand_history FROM hand_histories hh"
           " JOIN hands h ON h.hand_id = hh.hand_id"
           " WHERE (SELECT COUNT(*) FROM players p WHERE p.hand_id = h.hand_id) > $2"
           " ORDER BY h.date DESC, h.hand_id DESC LIMIT $1",
           count, min_opponents)) {
    StoredHand hand{row[0].as<std::string>(), row[1].as<std::string>(), 0};
    const HandSeats seats = read_hand_seats(hand.text);
    for (const auto& seat : seats.seats) hand.opponents += seat.second != seats.hero ? 1 : 0;
    hands.push_back(std::move(hand));
  }
  std::reverse(hands.begin(), hands.end());  // oldest first, as they were played
  return hands;
}

// Counts the updates the overlay received for the hand being measured: when
// every opponent's panel had values, and when every one had exact values.
struct Watch {
  int expected = 0;
  std::set<QString> shown, exact;
  Clock::time_point last_shown, last_exact;
  void take(const QString& player, const PanelStats& stats) {
    const auto now = Clock::now();
    if (shown.insert(player).second && static_cast<int>(shown.size()) == expected)
      last_shown = now;
    if (!stats.contains(std::string(PANEL_NOT_CURRENT_KEY)) && exact.insert(player).second &&
        static_cast<int>(exact.size()) == expected)
      last_exact = now;
  }
  bool done() const { return static_cast<int>(exact.size()) >= expected; }
};

bool wait_until(Watch& watch, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!watch.done() && t.elapsed() < timeout_ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return watch.done();
}

struct Figures {
  std::vector<double> baseline, from_report, from_write, exact_from_report;
};

// The three measures over the hands; the tailer's path runs on a manager of
// its own folder.
Figures measure(const std::vector<StoredHand>& hands, int gap_ms) {
  Figures f;
  {
    HUDHandFeed plain;
    for (const auto& h : hands) {
      const HandSeats seats = read_hand_seats(h.text);
      const auto t0 = Clock::now();
      for (const auto& seat : seats.seats) {
        if (seat.second != seats.hero) (void)plain.panel_stats(seat.second, seats.table_name);
      }
      f.baseline.push_back(ms_between(t0, Clock::now()));
    }
  }

  const fs::path dir =
      fs::temp_directory_path() / ("velmarn_hud_bench_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "HH_bench.txt";
  std::ofstream(file, std::ios::binary).close();
  {
    HUDManager manager(QString::fromStdString(dir.string()));
    Watch watch;
    QObject::connect(&manager, &HUDManager::update_ui_signal, manager.overlay(),
                     [&watch](int, const QString& player, const QString&,
                              const PanelStats& stats) { watch.take(player, stats); });

    // 1. Report to panels: the feed on a thread of its own, as the tailer calls it.
    std::int64_t offset = 0;
    for (const auto& h : hands) {
      {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << h.text;
      }
      const std::int64_t end = offset + static_cast<std::int64_t>(h.text.size());
      watch = Watch{h.opponents, {}, {}, {}, {}};
      const auto t0 = Clock::now();
      std::thread tailer(
          [&, start = offset] { manager.feed()._on_new_hand_detected(file, start, end); });
      const bool ok = wait_until(watch, 10000);
      tailer.join();
      if (static_cast<int>(watch.shown.size()) >= h.opponents)
        f.from_report.push_back(ms_between(t0, watch.last_shown));
      if (ok) f.exact_from_report.push_back(ms_between(t0, watch.last_exact));
      offset = end;
    }

    // 2. Write to panels through the real tailer.
    manager.start();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (const auto& h : hands) {
      watch = Watch{h.opponents, {}, {}, {}, {}};
      const auto t0 = Clock::now();
      {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << h.text;
      }
      wait_until(watch, 10000);
      if (static_cast<int>(watch.shown.size()) >= h.opponents)
        f.from_write.push_back(ms_between(t0, watch.last_shown));
      QElapsedTimer gap;
      gap.start();
      while (gap.elapsed() < gap_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    manager.stop();
  }
  fs::remove_all(dir);
  return f;
}

// The opponents of the hands.
std::vector<std::string> players_of(const std::vector<StoredHand>& hands) {
  std::set<std::string> names;
  for (const auto& h : hands) {
    const HandSeats seats = read_hand_seats(h.text);
    for (const auto& seat : seats.seats) {
      if (seat.second != seats.hero) names.insert(seat.second);
    }
  }
  return {names.begin(), names.end()};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string db = "velmarn_bench_cache";
  int count = 100;
  int gap_ms = 700;
  int min_opponents = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--db") db = argv[i + 1];
    if (arg == "--hands") count = std::stoi(argv[i + 1]);
    if (arg == "--gap-ms") gap_ms = std::stoi(argv[i + 1]);
    if (arg == "--min-opponents") min_opponents = std::stoi(argv[i + 1]);
  }
  const char* level = std::getenv("POKER_LOG_LEVEL");
  setup_application_logging(level && *level ? level : "WARNING",
                            performance_log_from_environment());
  set_last_database_store(nullptr);  // never touch the user's remembered database
  update_database_config(DatabaseConfigUpdate{.database = db});

  std::printf("database %s, load average %s\n", db.c_str(), load_average().c_str());
  const auto hands = newest_hands(count, min_opponents);
  if (hands.empty()) {
    std::fprintf(stderr, "no stored hand texts in %s\n", db.c_str());
    return 1;
  }
  int opponents = 0;
  for (const auto& h : hands) opponents += h.opponents;
  std::printf("%zu hands, %.1f opponents per hand\n", hands.size(),
              static_cast<double>(opponents) / static_cast<double>(hands.size()));
  const std::vector<std::string> players = players_of(hands);
  {
    auto conn = get_postgres_connection();
    if (conn->exec("SELECT EXISTS (SELECT 1 FROM player_stats_cache"
                   " WHERE player_name = ANY($1) AND is_valid = FALSE)",
                   players)
            .scalar<bool>()) {
      std::fprintf(stderr, "the hands' players already have invalid cache rows: rebuild first\n");
      return 1;
    }
  }

  detail::expire_in_rebuild_set();
  const Figures clean = measure(hands, gap_ms);

  // The cache as an import of these hands leaves it until the refresh.
  std::vector<std::string> hand_ids;
  for (const auto& h : hands) hand_ids.push_back(h.hand_id);
  std::unordered_map<std::string, std::vector<std::string>> every_stat;
  for (const auto& p : players) every_stat[p] = list_all_stat_ids();
  const std::int64_t marked = invalidate_dimension_rows(hand_ids, every_stat);
  std::printf("%lld cache rows of %zu players marked invalid\n", static_cast<long long>(marked),
              players.size());
  detail::expire_in_rebuild_set();
  Figures invalid;
  try {
    invalid = measure(hands, gap_ms);
  } catch (...) {
    auto conn = get_postgres_connection();
    conn->exec("UPDATE player_stats_cache SET is_valid = TRUE"
               " WHERE player_name = ANY($1) AND is_valid = FALSE",
               players);
    conn->commit();
    throw;
  }
  {
    auto conn = get_postgres_connection();
    conn->exec("UPDATE player_stats_cache SET is_valid = TRUE"
               " WHERE player_name = ANY($1) AND is_valid = FALSE",
               players);
    conn->commit();
  }

  std::printf("clean cache:\n");
  print_latencies("  baseline (reads only, one thread)", clean.baseline);
  print_latencies("  report -> panels (target 200/500)", clean.from_report);
  print_latencies("  write -> panels (target 1000)", clean.from_write);
  std::printf("invalid rows of the table's players (refresh not yet run):\n");
  print_latencies("  baseline (reads only, one thread)", invalid.baseline);
  print_latencies("  report -> panels (target 200/500)", invalid.from_report);
  print_latencies("  report -> exact values", invalid.exact_from_report);
  print_latencies("  write -> panels (target 1000)", invalid.from_write);
  std::printf("load average at the end %s\n", load_average().c_str());
  return 0;
}
