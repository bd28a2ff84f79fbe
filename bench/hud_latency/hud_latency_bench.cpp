// Latency of the live HUD on an imported database: how long a new hand takes
// to reach every opponent's panel.
//
//   bench_hud_latency [--db NAME] [--hands 100] [--gap-ms 700] [--min-opponents N]
//
// It takes the stored texts of the newest hands (with at least N opponents of
// the hero, default 0: any) of the database (default
// "velmarn_bench_cache", 500,000 generated hands; only read), starts a
// HUDManager on an empty temporary folder and measures, per hand, on the GUI
// thread, the arrival of the last opponent's panel update at the overlay:
//
//   1. from the tailer's report: the byte range is handed to the manager's
//      feed on a thread of its own, as the tailer does;
//   2. from the write: the hand is appended to the watched file and the
//      real tailer reports it (its 0.5 s debounce included), one hand every
//      --gap-ms so that each write is one report.
//
// Targets: (1) at most 200 ms median, 500 ms worst; (2) at most 1 s. The
// baseline is the same panel reads done one after the other on the calling
// thread, without the HUD.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>

#include "HUD/_hud_hand_feed.h"
#include "HUD/hud_manager.h"
#include "HUD/hud_overlay.h"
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

void report(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-34s no samples\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms.size() % 2 ? ms[ms.size() / 2]
                                      : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  std::printf("%-34s n=%zu  median %7.1f ms  p90 %7.1f ms  worst %7.1f ms\n", what, ms.size(),
              median, ms[ms.size() * 9 / 10], ms.back());
}

struct StoredHand {
  std::string text;
  int opponents = 0;
};

std::vector<StoredHand> newest_hands(int count, int min_opponents) {
  std::vector<StoredHand> hands;
  auto conn = get_postgres_connection();
  for (const auto& row : conn->exec(
           "SELECT hh.hand_history FROM hand_histories hh JOIN hands h ON h.hand_id = hh.hand_id"
           " WHERE (SELECT COUNT(*) FROM players p WHERE p.hand_id = h.hand_id) > $2"
           " ORDER BY h.date DESC, h.hand_id DESC LIMIT $1",
           count, min_opponents)) {
    StoredHand hand{row[0].as<std::string>(), 0};
    const HandSeats seats = read_hand_seats(hand.text);
    for (const auto& seat : seats.seats) hand.opponents += seat.second != seats.hero ? 1 : 0;
    hands.push_back(std::move(hand));
  }
  std::reverse(hands.begin(), hands.end());  // oldest first, as they were played
  return hands;
}

// Counts the updates the overlay received for the hand being measured and
// notes when the last one arrived.
struct Watch {
  int expected = 0;
  int received = 0;
  Clock::time_point last;
  bool done() const { return received >= expected; }
};

bool wait_until(Watch& watch, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!watch.done() && t.elapsed() < timeout_ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return watch.done();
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

  // Baseline: the panel reads alone, one opponent after the other.
  std::vector<double> baseline;
  {
    HUDHandFeed plain;
    for (const auto& h : hands) {
      const HandSeats seats = read_hand_seats(h.text);
      const auto t0 = Clock::now();
      for (const auto& seat : seats.seats) {
        if (seat.second != seats.hero) (void)plain.panel_stats(seat.second, seats.table_name);
      }
      baseline.push_back(ms_between(t0, Clock::now()));
    }
  }

  const fs::path dir = fs::temp_directory_path() / ("velmarn_hud_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "HH_bench.txt";
  std::ofstream(file, std::ios::binary).close();

  std::vector<double> from_report;
  std::vector<double> from_write;
  {
    HUDManager manager(QString::fromStdString(dir.string()));
    Watch watch;
    QObject::connect(&manager, &HUDManager::update_ui_signal, manager.overlay(),
                     [&watch](int, const QString&, const QString&, const PanelStats&) {
                       ++watch.received;
                       watch.last = Clock::now();
                     });

    // 1. Report to panels: the feed on a thread of its own, as the tailer calls it.
    std::int64_t offset = 0;
    for (const auto& h : hands) {
      {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << h.text;
      }
      const std::int64_t end = offset + static_cast<std::int64_t>(h.text.size());
      watch = Watch{h.opponents, 0, {}};
      const auto t0 = Clock::now();
      std::thread tailer([&, start = offset] { manager.feed()._on_new_hand_detected(file, start, end); });
      const bool ok = wait_until(watch, 10000);
      tailer.join();
      if (ok) from_report.push_back(ms_between(t0, watch.last));
      offset = end;
    }

    // 2. Write to panels through the real tailer.
    manager.start();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (const auto& h : hands) {
      watch = Watch{h.opponents, 0, {}};
      const auto t0 = Clock::now();
      {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << h.text;
      }
      if (wait_until(watch, 10000)) from_write.push_back(ms_between(t0, watch.last));
      QElapsedTimer gap;
      gap.start();
      while (gap.elapsed() < gap_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    manager.stop();
  }
  fs::remove_all(dir);

  report("baseline (reads only, one thread)", baseline);
  report("report -> panels (target 200/500)", from_report);
  report("write -> panels (target 1000)", from_write);
  std::printf("load average at the end %s\n", load_average().c_str());
  return 0;
}
