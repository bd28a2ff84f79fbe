// calculate and calculate_all_dimensions of every statistic for the heaviest
// player of a database holding a generated corpus (100,000 hands by default).
//
//   bench_stats_calculation [--hands N] [--seed S] [--repeat R] [--fresh] [--player NAME]
//
// The corpus lives in the database "velmarn_bench_stats_test" on the server
// of the database settings (DB_HOST, DB_PORT, ...) and is generated, parsed,
// written and flagged once; later runs reuse it while it holds the asked
// number of hands (--fresh makes it again). --player times another player
// than the heaviest (e.g. an ordinary regular of the corpus). The baseline is a plain count of
// the player's flag rows: the floor any statistic query over them pays.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/environment_config.h"
#include "config/last_db.h"
#include "database/connection_pool.h"
#include "database/hand_action_flags.h"
#include "database/hand_inserter.h"
#include "database/migration/runner.h"
#include "hand_generator.h"
#include "parsing/hand_parser.h"
#include "parsing/text_util.h"
#include "stats_builder/stats_registry.h"
#include "bench_support.h"

namespace {

using namespace velmarn;
using Clock = std::chrono::steady_clock;

// A constant with no option to change it, because the DROP DATABASE and TRUNCATE below must hit
// this database and no other.
constexpr const char* DATABASE = "velmarn_bench_stats_test";

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Cuts a generated file into hands at their header lines.
std::vector<std::string> split_hands(const std::string& content) {
  // Lines before the first header are dropped, as there is no hand yet to append them to. Every
  // line after it goes to the latest hand, with its newline put back.
  std::vector<std::string> hands;
  for (std::string_view line : split_lines(content)) {
    std::string_view test = line;
    // The byte order mark is skipped only in the view used for the test; the hand keeps the line
    // as it came. Without this the first header of a file that starts with a mark would be missed.
    if (test.starts_with("\xEF\xBB\xBF")) test.remove_prefix(3);
    if (test.starts_with("PokerStars Hand #") || test.starts_with("Sisal Hand #") ||
        test.starts_with("CoinPoker Hand #")) {
      hands.emplace_back();
    }
    if (!hands.empty()) {
      hands.back().append(line);
      hands.back().push_back('\n');
    }
  }
  return hands;
}

// Makes the bench database the one the pool connects to, creating it when it does not exist, and
// runs the schema migration. With fresh set, the old database is dropped first, so main finds no
// hands and fills it again.
void use_bench_database(bool fresh) {
  set_last_database_store(nullptr);  // never touch the user's remembered database
  ::setenv("APP_ENV", "test", 1);
  pg::ConnectOptions options = current_connect_options(5);
  options.database = "postgres";
  // PostgreSQL cannot drop the database a session is connected to, so this work goes through the
  // server's postgres database. CREATE and DROP DATABASE are refused inside a transaction block,
  // hence autocommit.
  pg::Connection admin(options);
  admin.set_autocommit(true);
  const std::string quoted = admin.escape_identifier(DATABASE);
  // FORCE ends other sessions on the database; one left open would make the DROP fail.
  if (fresh) admin.exec("DROP DATABASE IF EXISTS " + quoted + " WITH (FORCE)");
  if (admin.exec("SELECT 1 FROM pg_database WHERE datname = $1", DATABASE).empty()) {
    // template0 accepts an encoding that differs from the template's own, which other templates
    // refuse.
    admin.exec("CREATE DATABASE " + quoted + " TEMPLATE template0 ENCODING 'UTF8'");
  }
  // The pool is closed before the settings change, so that connections taken from here on go to
  // the bench database.
  shutdown_pool();
  update_database_config(DatabaseConfigUpdate{.database = DATABASE});
  if (!ensure_schema().ok()) throw std::runtime_error("schema migration failed");
  auto conn = get_postgres_connection();
  conn->exec_script(hand_action_flags::SQL_CREATE_TABLE);
  conn->commit();
}

// Replaces the corpus instead of topping it up: files are generated, cut into hands, parsed into
// rows in memory and flushed in batches. The target counts generated hands, skipped ones included.
void fill_corpus(long target, std::uint64_t seed) {
  auto conn = get_postgres_connection();
  conn->exec(
      "TRUNCATE hands, players, actions, showdown, summary, pnl, boards, hole_cards, "
      "hand_histories, hand_action_flags");
  conn->commit();
  hhgen::Options options;
  options.seed = seed;
  hhgen::HandGenerator generator(options);
  HandHistoryParser parser;
  ImportRows rows = new_import_rows();
  std::vector<std::string> batch;
  long written = 0, skipped = 0;
  double parse_s = 0, write_s = 0, flags_s = 0;
  // populate_flags_for_hands gets only hand ids, so the rows must be copied first, on the same
  // connection. Rows and batch are emptied together because they describe the same hands.
  const auto flush = [&] {
    if (batch.empty()) return;
    auto t = Clock::now();
    copy_import_rows(*conn, rows, false);
    write_s += seconds_since(t);
    t = Clock::now();
    populate_flags_for_hands(*conn, batch);
    flags_s += seconds_since(t);
    conn->commit();
    written += static_cast<long>(batch.size());
    clear_import_rows(rows);
    batch.clear();
    std::fprintf(stderr, "\r  %ld hands written", written);
  };
  long generated = 0;
  while (generated < target) {
    hhgen::GeneratedFile file = generator.next_file(target - generated);
    generated += static_cast<long>(file.hands.size());
    auto t = Clock::now();
    for (const std::string& text : split_hands(file.content)) {
      try {
        const PlatformConfig& config = detect_platform(text);
        // Each hand gets a parser for its own platform. The id joins the batch last, so a hand
        // whose parse throws is counted as skipped and no flags are asked for it.
        HandHistoryInfo hand = HandHistoryParser(&config).parse(text);
        append_import_rows(rows, hand.header.hand_id, hand, text, config, detect_room(text));
        batch.push_back(hand.header.hand_id);
      } catch (const std::exception&) {
        ++skipped;
      }
    }
    parse_s += seconds_since(t);
    // Tested once per file, so a batch can pass the limit: 9,900 waiting hands and a file of 300
    // give one flush of 10,200.
    if (batch.size() >= 10000) flush();
  }
  flush();
  auto t = Clock::now();
  // Built after the load, since one build over the finished table costs less than upkeep at every
  // insert. ANALYZE then gives the planner figures on the new rows for the queries timed later.
  conn->exec_script(hand_action_flags::SQL_CREATE_INDEXES);
  conn->exec("ANALYZE");
  conn->commit();
  std::fprintf(stderr, "\n");
  std::printf(
      "corpus: %ld hands written, %ld skipped; parse %.1f s, write %.1f s, flags %.1f s, "
      "indexes %.1f s\n",
      written, skipped, parse_s, write_s, flags_s, seconds_since(t));
}

// Upper median of the timed runs, without a warm-up: one run gives its own time, four give the
// third smallest (index 2). The count must be at least 1, or there is no element to return.
template <class F>
double median_ms(int repeat, F&& run) {
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) {
    const auto t = Clock::now();
    run();
    times.push_back(seconds_since(t) * 1000.0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long hands = 100000;
  std::uint64_t seed = 1;
  int repeat = 1;
  bool fresh = false;
  std::string chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--hands" && i + 1 < argc) {
      hands = std::atol(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--player" && i + 1 < argc) {
      chosen = argv[++i];
    } else if (a == "--fresh") {
      fresh = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--hands N] [--seed S] [--repeat R] [--fresh] [--player NAME]\n",
                   argv[0]);
      return 2;
    }
  }
  try {
    std::printf("load average at start: %s\n", load_average().c_str());
    use_bench_database(fresh);
    {
      auto conn = get_postgres_connection();
      const long have = conn->exec("SELECT COUNT(*) FROM hands").scalar<long>();
      const long flagged =
          conn->exec("SELECT COUNT(DISTINCT hand_id) FROM hand_action_flags").scalar<long>();
      // Ends the read transaction. This connection stays checked out while fill_corpus works on
      // another one, and its locks on the tables just counted would block the TRUNCATE there.
      conn->rollback();
      // A larger corpus is reused: 100,000 stored hands serve --hands 50000, while --hands 200000
      // starts over. Hands without a single flagged one also start over, since the queries below
      // read the flags.
      if (have < hands || flagged == 0) {
        std::printf("generating a corpus of %ld hands (seed %llu)\n", hands,
                    static_cast<unsigned long long>(seed));
        fill_corpus(hands, seed);
      }
    }
    auto conn = get_postgres_connection();
    // Both queries give name and count in one row. With --player the aggregate has no GROUP BY, so
    // even an unknown name yields a row, with count 0; the cast gives the parameter a type.
    const auto top = chosen.empty() ? conn->exec(
                                          "SELECT player_name, COUNT(*) FROM hand_action_flags "
                                          "GROUP BY player_name ORDER BY 2 DESC LIMIT 1")
                                    : conn->exec(
                                          "SELECT $1::text, COUNT(*) FROM hand_action_flags "
                                          "WHERE player_name = $1",
                                          chosen);
    const std::string player = top[0].get<std::string>(0);
    std::printf("hands: %ld; player %s with %ld flag rows\n",
                conn->exec("SELECT COUNT(*) FROM hands").scalar<long>(), player.c_str(),
                top[0].get<long>(1));
    conn->rollback();

    const double baseline = median_ms(std::max(repeat, 3), [&] {
      conn->exec("SELECT COUNT(*) FROM hand_action_flags f WHERE f.player_name = $1", player);
      // The rollback is inside the timed part here and in the statistics below, so its round trip
      // weighs on both sides of the comparison.
      conn->rollback();
    });
    std::printf("baseline (count of the player's flag rows): %.2f ms\n\n", baseline);

    std::printf("%-46s %-8s %12s %14s %6s\n", "statistic", "group", "calculate ms", "breakdown ms",
                "rows");
    std::map<std::string, std::pair<double, double>> by_group;
    double total_calc = 0, total_dims = 0;
    std::vector<std::pair<double, std::string>> slowest;
    for (const StatType* type : STAT_REGISTRY) {
      auto stat = type->create();
      // The statistic borrows the connection, which outlives it: conn lives to the end of the try
      // block, stat for one turn of the loop.
      stat->set_connection(&*conn);
      StatResult result;
      const double calc = median_ms(repeat, [&] {
        result = stat->calculate(player);
        conn->rollback();
      });
      std::size_t rows = 0;
      const double dims = median_ms(repeat, [&] {
        rows = stat->calculate_all_dimensions(player).size();
        conn->rollback();
      });
      std::printf("%-46s %-8s %12.2f %14.2f %6zu\n", type->stat_id.c_str(), type->street.c_str(),
                  calc, dims, rows);
      total_calc += calc;
      total_dims += dims;
      by_group[type->street].first += calc;
      by_group[type->street].second += dims;
      slowest.emplace_back(calc + dims, type->stat_id);
    }
    std::printf("\n%-10s %14s %14s\n", "group", "calculate s", "breakdown s");
    // A group without statistics still gets its line, because operator[] inserts a pair of zeros
    // for it.
    for (const char* g : STREET_GROUPS) {
      std::printf("%-10s %14.2f %14.2f\n", g, by_group[g].first / 1000, by_group[g].second / 1000);
    }
    std::printf("%-10s %14.2f %14.2f   (224 statistics; %.1f and %.1f times the baseline each)\n",
                "total", total_calc / 1000, total_dims / 1000, total_calc / 224 / baseline,
                total_dims / 224 / baseline);
    // Sorting through reverse iterators leaves the largest time first.
    std::sort(slowest.rbegin(), slowest.rend());
    std::printf("slowest:");
    for (std::size_t i = 0; i < 8 && i < slowest.size(); ++i) {
      std::printf(" %s (%.0f ms)", slowest[i].second.c_str(), slowest[i].first);
    }
    std::printf("\nload average at end: %s\n", load_average().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
