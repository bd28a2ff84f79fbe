// The hand-list windows under QT_QPA_PLATFORM=offscreen over an imported
// database, for the player with the most hands: the detailed search for a
// set of filters (with a plain one-query baseline: the same conditions
// planned by the server alone), the results window filled with its 500
// rows, the busiest day's session window, and the saved-hands window over N
// bookmarks of the newest hands.
//
//   bench_hand_lists [--db NAME] [--repeat N] [--saved N]
//
// The database (default "velmarn_bench_cache") must hold imported hands and
// its name must contain "bench". The saved-hands window is timed only on a
// writable copy (any other name, e.g. one made with CREATE DATABASE ...
// TEMPLATE velmarn_bench_cache), never on the shared cache: the bookmarks are
// written only when saved_hands is empty and deleted again on the way out,
// also when a step fails; nothing else is written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>

#include "GUI/dialogs/hand_search_detailed.h"
#include "GUI/dialogs/hand_search_results.h"
#include "GUI/dialogs/saved_hands.h"
#include "GUI/dialogs/session_hands_window.h"
#include "config/environment_config.h"
#include "config/last_db.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "bench_support.h"

namespace {

using namespace velmarn;

constexpr double SEARCH_TARGET_MS = 500.0;
constexpr double FILL_TARGET_MS = 300.0;
constexpr double WINDOW_TARGET_MS = 300.0;

// Shared by every developer and read only.
constexpr const char* SHARED_CACHE_DB = "velmarn_bench_cache";

// Deletes the bookmarks this run wrote, however the run ends.
class BookmarkCleanup {
 public:
  BookmarkCleanup() = default;
  BookmarkCleanup(const BookmarkCleanup&) = delete;
  BookmarkCleanup& operator=(const BookmarkCleanup&) = delete;
  ~BookmarkCleanup() {
    if (!m_armed) return;
    try {
      auto conn = velmarn::get_postgres_connection();
      conn->exec("DELETE FROM saved_hands");
      conn->commit();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the bookmarks could not be deleted: %s\n", e.what());
    }
  }
  void arm() { m_armed = true; }

 private:
  bool m_armed = false;
};

// The median and the worst of `repeat` runs, in milliseconds.
std::pair<double, double> time_ms(int repeat, const std::function<void()>& f) {
  std::vector<double> runs;
  for (int i = 0; i < repeat; ++i) {
    QElapsedTimer t;
    t.start();
    f();
    runs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  std::sort(runs.begin(), runs.end());
  return {runs[runs.size() / 2], runs.back()};
}

void print_row(const std::string& what, std::pair<double, double> ms, double target,
               const std::string& extra = {}) {
  std::printf("%-44s median %8.1f ms  worst %8.1f ms  %-4s %s\n", what.c_str(), ms.first,
              ms.second, ms.second <= target ? "ok" : "OVER", extra.c_str());
}

struct SearchCase {
  const char* name;
  std::function<void(HandSearchFilters&)> set;
};

}  // namespace

static int run(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string db = SHARED_CACHE_DB;
  int repeat = 5;
  int saved = 200;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--saved" && i + 1 < argc) {
      saved = std::max(0, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--db NAME] [--repeat N] [--saved N]\n", argv[0]);
      return 2;
    }
  }
  if (db.find("bench") == std::string::npos) {
    std::fprintf(stderr, "the database name must contain \"bench\"\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  setup_application_logging("WARNING", false);
  set_last_database_store(nullptr);  // never touch the user's remembered database
  update_database_config(DatabaseConfigUpdate{.database = db});

  std::string hero;
  std::string busiest_day;
  long long hands = 0;
  {
    auto conn = get_postgres_connection();
    hero = conn->exec("SELECT name FROM players GROUP BY name ORDER BY COUNT(*) DESC LIMIT 1")
               .scalar<std::string>();
    hands = conn->exec("SELECT COUNT(*) FROM hands").scalar<long long>();
    busiest_day = conn->exec(
                          "SELECT h.date::date::text FROM hands h JOIN players p USING (hand_id)"
                          " WHERE p.name = $1 AND h.date IS NOT NULL GROUP BY 1"
                          " ORDER BY COUNT(*) DESC LIMIT 1",
                          hero)
                      .scalar<std::string>();
  }
  std::printf("database %s: %lld hands; hero %s; load %s\n", db.c_str(), hands, hero.c_str(),
              load_average().c_str());
  const QStringList heroes{QString::fromStdString(hero)};

  // --- Detailed search ---
  const std::vector<SearchCase> cases = {
      {"defaults", [](HandSearchFilters&) {}},
      {"no hero", [](HandSearchFilters& f) { f.hero_names.clear(); }},
      {"board Ks", [](HandSearchFilters& f) { f.board = "Ks"; }},
      {"position BTN, 6 players",
       [](HandSearchFilters& f) {
         f.position = "BTN";
         f.player_count = 6;
       }},
      {"combo AKs", [](HandSearchFilters& f) { f.combo = "AKs"; }},
      {"combo AA, UTG+1, board AsKs (rare)",
       [](HandSearchFilters& f) {
         f.combo = "AA";
         f.position = "UTG+1";
         f.board = "AsKs";
       }},
      {"Quest'anno", [](HandSearchFilters& f) { f.period = "Quest'anno"; }},
      {"Ultime 50k mani, combo 76s",
       [](HandSearchFilters& f) {
         f.period = "Ultime 50k mani";
         f.combo = "76s";
       }},
  };
  std::vector<HandSearchResult> default_results;
  std::printf("\ndetailed search, on a worker thread (aim %.0f ms)\n", SEARCH_TARGET_MS);
  for (const auto& c : cases) {
    HandSearchFilters filters;
    filters.hero_names = heroes;
    c.set(filters);
    std::size_t found = 0;
    const auto ms = time_ms(repeat, [&] {
      const auto results = search_hands(filters);
      found = results.size();
      if (default_results.empty()) default_results = results;
    });
    print_row(c.name, ms, SEARCH_TARGET_MS, std::to_string(found) + " hands");
  }

  // Baseline: the defaults as one statement, planned by the server alone.
  {
    const auto ms = time_ms(repeat, [&] {
      auto conn = get_postgres_connection();
      conn->exec("SET LOCAL jit = off");
      conn->exec(
          "SELECT h.hand_id FROM hands h WHERE EXISTS (SELECT 1 FROM hole_cards hc JOIN players"
          " pl ON pl.hand_id = hc.hand_id AND lower(pl.name) = lower(hc.player) WHERE"
          " hc.hand_id = h.hand_id AND lower(pl.name) = lower($1) AND h.stake > 0 AND pl.stack"
          " / NULLIF(h.stake, 0) <= 200) ORDER BY h.date DESC, h.hand_id DESC LIMIT 500",
          hero);
    });
    print_row("baseline: defaults in one plain statement", ms, SEARCH_TARGET_MS);
  }

  // --- Results window ---
  std::printf("\nresults window, %zu rows (target %.0f ms)\n", default_results.size(),
              FILL_TARGET_MS);
  {
    QStringList ids;
    for (const auto& r : default_results) ids << r.hand_id;
    print_row("row details (one statement)", time_ms(repeat, [&] {
                load_hand_result_details(ids, heroes);
              }),
              FILL_TARGET_MS);
    print_row("row details without hero names", time_ms(repeat, [&] {
                load_hand_result_details(ids, {});
              }),
              FILL_TARGET_MS);
    print_row("window built and filled", time_ms(repeat, [&] {
                HandSearchResultsDialog dialog(default_results, nullptr, heroes);
              }),
              FILL_TARGET_MS);
  }

  // --- Session day ---
  std::printf("\nsession window (target %.0f ms)\n", WINDOW_TARGET_MS);
  {
    HeroContext context;
    context.dynamic_hero = [&](const std::optional<QString>&) -> std::optional<QString> {
      return QString::fromStdString(hero);
    };
    context.players_for_alias = [&](const QString&) { return heroes; };
    int rows = 0;
    const auto ms = time_ms(repeat, [&] {
      SessionHandsWindow window(QString::fromStdString(busiest_day), nullptr, context);
      rows = window.table()->rowCount();
    });
    print_row("busiest day " + busiest_day, ms, WINDOW_TARGET_MS, std::to_string(rows) + " hands");
    print_row("its query alone", time_ms(repeat, [&] {
                query_session_hands(QString::fromStdString(busiest_day), heroes);
              }),
              WINDOW_TARGET_MS);
  }

  // --- Saved hands ---
  if (saved > 0 && db == SHARED_CACHE_DB) {
    std::printf("\nsaved hands: not timed on the shared %s (read only); pass --db with a"
                " writable copy\n", SHARED_CACHE_DB);
  } else if (saved > 0) {
    BookmarkCleanup cleanup;
    bool wrote = false;
    {
      auto conn = get_postgres_connection();
      if (conn->exec("SELECT NOT EXISTS (SELECT 1 FROM saved_hands)").scalar<bool>()) {
        cleanup.arm();
        conn->exec(
            "INSERT INTO saved_hands (hand_id) SELECT hand_id FROM hands"
            " ORDER BY date DESC, hand_id DESC LIMIT $1",
            saved);
        conn->commit();
        wrote = true;
      }
    }
    if (wrote) {
      std::printf("\nsaved hands, %d bookmarks (target %.0f ms)\n", saved, WINDOW_TARGET_MS);
      for (const char* selection : {"player", "every player"}) {
        HeroContext context;
        const bool every = std::string(selection) == "every player";
        context.dynamic_hero = [&, every](const std::optional<QString>& id) -> std::optional<QString> {
          if (!every) return QString::fromStdString(hero);
          // As the main window does for "Tutti i players": one read per hand.
          auto conn = get_postgres_connection();
          const auto rows =
              conn->exec("SELECT name FROM players WHERE hand_id = $1 ORDER BY name LIMIT 1",
                         id.value_or(QString()).toStdString());
          if (rows.empty()) return std::nullopt;
          return QString::fromStdString(rows[0][0].as<std::string>());
        };
        print_row(std::string("window, ") + selection + " selected",
                  time_ms(repeat, [&] { SavedHandsDialog dialog(nullptr, context); }),
                  WINDOW_TARGET_MS);
      }
    } else {
      std::printf("\nsaved hands: the table holds bookmarks, left alone and not timed\n");
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  // Caught here so that the bookmarks' cleanup runs on the way out.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_hand_lists: %s\n", e.what());
    return 1;
  }
}
