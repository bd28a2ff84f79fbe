// The real main window under QT_QPA_PLATFORM=offscreen over an imported
// database: the time of every start-up task and of the whole start-up after
// the window is shown, then every refresh task of each period and the next
// hands pages, for the hero the window selects (the player with most hands).
//
//   bench_main_window [--db NAME] [--repeat N] [--periods "Overall,Oggi,..."]
//                     [--rebuild-money-results]
//
// The database (default "velmarn_bench_mainwin") must hold imported hands and
// its name must contain "bench"; for example a copy of the 500,000-hand
// "velmarn_bench_cache" with its dates moved so that the newest hand is an
// hour old (so "Questo mese" and "Oggi" hold hands):
//   CREATE DATABASE velmarn_bench_mainwin TEMPLATE velmarn_bench_cache;
//   UPDATE hands SET date = date + (date_trunc('hour', LOCALTIMESTAMP)
//       - INTERVAL '2 hours' - (SELECT MAX(date) FROM hands));
//   UPDATE player_hand_results r SET date = h.date FROM hands h
//       WHERE h.hand_id = r.hand_id;
//   VACUUM FULL player_hand_results; VACUUM ANALYZE player_hand_results;
// (the per-player results keep the dates they were written with, and the
// update leaves their index twice its size), then --rebuild-money-results
// once, so the money-results cache follows the moved dates. The window applies pending schema steps to it, as at every start.
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QComboBox>
#include <QElapsedTimer>
#include <QSignalBlocker>

#include "GUI/GUI_principale.h"
#include "GUI/application.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/session_chart.h"
#include "GUI/dialogs/_sessions_manager.h"
#include "cache_data/main_stats_cache.h"
#include "config/environment_config.h"
#include "config/last_db.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/migration/runner.h"
#include "bench_support.h"

namespace {

using namespace velmarn;

constexpr double TASK_TARGET_MS = 250.0;
constexpr double LOADED_TARGET_MS = 1500.0;
constexpr double PAGE_TARGET_MS = 100.0;

double time_ms(const std::function<void()>& f) {
  QElapsedTimer t;
  t.start();
  f();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

const char* verdict(double ms, double target) { return ms <= target ? "ok" : "OVER"; }

struct Series {
  std::vector<double> ms;
  double median() const {
    auto v = ms;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void print_row(const std::string& what, const Series& s, double target) {
  std::printf("  %-34s median %8.1f ms   max %8.1f ms   %s\n", what.c_str(), s.median(), s.max(),
              verdict(s.max(), target));
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find(',', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string db = "velmarn_bench_mainwin";
  int repeat = 3;
  std::string periods = "Questo mese,Oggi,Quest'anno,Overall,Ultime 50k mani";
  bool rebuild_money = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--periods" && i + 1 < argc) {
      periods = argv[++i];
    } else if (a == "--rebuild-money-results") {
      rebuild_money = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--db NAME] [--repeat N] [--periods LIST] [--rebuild-money-results]\n",
                   argv[0]);
      return 2;
    }
  }
  if (db.find("bench") == std::string::npos) {
    std::fprintf(stderr, "the database name must contain \"bench\"\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  setup_application_logging("WARNING", false);
  set_last_database_store(nullptr);  // never touch the user's remembered database
  update_database_config(DatabaseConfigUpdate{.database = db});

  // The window's start-up task lines, caught at INFO.
  auto window_log = get_logger("GUI.main_window");
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
  sink->set_pattern("%v");
  window_log->sinks().push_back(sink);
  window_log->set_level(spdlog::level::info);

  {
    const MigrationResult schema = ensure_schema();
    if (!schema.applied.empty()) std::printf("schema steps applied first: %zu\n", schema.applied.size());
    auto conn = get_postgres_connection();
    const auto hands = conn->exec("SELECT COUNT(*) FROM hands").scalar<long long>();
    std::printf("database %s: %lld hands; load %s\n", db.c_str(), hands, load_average().c_str());
    if (hands == 0) {
      std::fprintf(stderr, "no hands: import a generated folder first (see the header)\n");
      return 1;
    }
  }
  if (rebuild_money) {
    const double ms = time_ms([] { rebuild_main_stats_cache_all_players(); });
    std::printf("money results rebuilt in %.0f ms\n", ms);
  }

  VelmarnApplication app(argc, argv);
  std::unique_ptr<VelmarnMainWindow> window;
  const double construct_ms = time_ms([&] { window = std::make_unique<VelmarnMainWindow>(); });
  bool loaded = false;
  QObject::connect(window.get(), &VelmarnMainWindow::startup_loading_finished,
                   [&loaded] { loaded = true; });
  window->resize(1200, 800);
  QElapsedTimer shown;
  window->show();
  shown.start();
  while (!loaded) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const double loaded_ms = static_cast<double>(shown.nsecsElapsed()) / 1e6;
  Ui_MainWindow& ui = *window->ui();
  std::printf("hero %s; construction %.1f ms\n", ui.playerComboBox->currentText().toStdString().c_str(),
              construct_ms);

  std::printf("start-up (period %s):\n", ui.dateComboBox->currentText().toStdString().c_str());
  double worst = 0;
  for (const auto& message : sink->last_formatted()) {
    // "Startup task 'NAME' completato in MS ms"
    const std::string head = "Startup task '";
    const std::string middle = "' completato in ";
    const auto a = message.find(head);
    const auto b = message.find(middle);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string task = message.substr(a + head.size(), b - a - head.size());
    const double ms = std::atof(message.c_str() + b + middle.size());
    worst = std::max(worst, ms);
    std::printf("  %-34s %8.0f ms   %s\n", task.c_str(), ms, verdict(ms, TASK_TARGET_MS));
  }
  std::printf("  %-34s %8.1f ms   %s\n", "window fully loaded after show", loaded_ms,
              verdict(loaded_ms, LOADED_TARGET_MS));

  // Each refresh task on its own, as the refresh queue runs them.
  for (const std::string& period : split(periods)) {
    {
      const QSignalBlocker block(ui.dateComboBox);
      ui.dateComboBox->setCurrentText(QString::fromStdString(period));
    }
    std::map<std::string, Series> tasks;
    for (int r = 0; r < repeat; ++r) {
      tasks["filters"].ms.push_back(time_ms([&] {
        window->load_players();
        window->load_stakes();
        window->load_poker_rooms();
      }));
      tasks["chart"].ms.push_back(time_ms([&] {
        window->session_chart()->clear_cache();
        window->update_chart_only();
      }));
      tasks["chart (cached)"].ms.push_back(time_ms([&] { window->update_chart_only(); }));
      tasks["hands"].ms.push_back(time_ms([&] {
        window->reset_hands_pagination();
        window->load_hands();
      }));
      for (int page = 0; page < 3; ++page) {
        tasks["next hands page"].ms.push_back(time_ms([&] { window->load_more_hands(); }));
      }
      // The sessions are read on a worker: the GUI thread's share is the
      // longest turn of the loop (starting the load, filling the table),
      // the wait is the time until the table is filled.
      double longest_turn = 0;
      tasks["sessions: until filled"].ms.push_back(time_ms([&] {
        longest_turn = time_ms([&] { window->load_sessions(); });
        while (window->sessions_loading()) {
          longest_turn = std::max(longest_turn, time_ms([] {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
          }));
        }
      }));
      tasks["sessions (GUI thread)"].ms.push_back(longest_turn);
      const auto names = to_std_names(window->get_players_for_alias(*window->get_dynamic_hero()));
      tasks["  sessions: query"].ms.push_back(time_ms([&] {
        SessionsManager::query_sessions(names, window->current_filter_selection());
      }));
      // The hands one by one through the client, grouped there: the same
      // sessions, for comparison.
      tasks["  sessions: per-hand read, grouped"].ms.push_back(time_ms([&] {
        group_sessions(SessionsManager::query_hands(names, window->current_filter_selection()));
      }));
      tasks["stats (refresh, SQL)"].ms.push_back(time_ms([&] { window->load_statistics(true); }));
      tasks["stats (start-up path)"].ms.push_back(time_ms([&] { window->load_statistics(false); }));
      QApplication::processEvents();
    }
    std::printf("period %s: %d hands, %d sessions, %zu chart points, header %s hands\n",
                period.c_str(), ui.handsTableWidget->rowCount(), ui.sessionsTableWidget->rowCount(),
                window->session_chart()->rows().size(), ui.TotalHandValue->text().toStdString().c_str());
    for (const char* name : {"filters", "chart", "chart (cached)", "hands", "sessions (GUI thread)"}) {
      print_row(name, tasks[name], TASK_TARGET_MS);
    }
    print_row("  sessions: until filled", tasks["sessions: until filled"], LOADED_TARGET_MS);
    for (const char* name : {"  sessions: query", "  sessions: per-hand read, grouped",
                             "stats (refresh, SQL)", "stats (start-up path)"}) {
      print_row(name, tasks[name], TASK_TARGET_MS);
    }
    print_row("next hands page", tasks["next hands page"], PAGE_TARGET_MS);
  }
  std::printf("load %s\n", load_average().c_str());
  window->close();
  window.reset();
  return worst <= TASK_TARGET_MS && loaded_ms <= LOADED_TARGET_MS ? 0 : 1;
}
