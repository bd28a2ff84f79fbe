// Action flags over a generated corpus: fills hand_action_flags for a folder
// of generated hands already stored, once through the import path (batches of
// 10,000 on one transaction, one commit) and once through the parallel
// rebuild, checks that both give the same table, and prints hands/s for both
// with the sequential rebuild as the baseline. It also checks the fill's plans:
// no statement may scan a whole permanent table for one batch.
//
//   bench_flags [--hands 100000] [--seed 11] [--workers N] [--batch 5000]
//               [--folder DIR] [--no-baseline] [--save-as NAME]
//               [--server-collation] [--flag-row-workers N] [--job-before-copy]
//
// Needs the PostgreSQL server of the database settings (scripts/pg.sh); works
// in a database of its own, dropped at the end. That database is created with
// the "C" collation, as the program's own clusters are (an older server's
// default collation makes every text comparison several times dearer);
// --server-collation keeps the server's default instead.

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "config/environment_config.h"
#include "database/connection_pool.h"
#include "database/hand_action_flags.h"
#include "database/hand_inserter.h"
#include "database/hand_splitter.h"
#include "database/migration/runner.h"
#include "hand_generator.h"
#include "parsing/hand_parser.h"
#include "parsing/platform_config.h"
#include "support/test_database.h"
#include "bench_support.h"

namespace fs = std::filesystem;
using namespace velmarn;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Args {
  long hands = 100000;
  std::uint64_t seed = 11;
  std::optional<int> workers;
  std::size_t batch = hand_action_flags::DEFAULT_BATCH_SIZE;
  std::optional<fs::path> folder;
  bool baseline = true;
  std::optional<std::string> save_as;  // copy of the stored corpus, kept (name must contain "test")
  bool server_collation = false;
  std::optional<int> flag_row_workers;  // worker connections of the import path
  bool job_before_copy = false;
};

Args parse_args(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value for " + k);
      return argv[++i];
    };
    if (k == "--hands") {
      a.hands = std::stol(next());
    } else if (k == "--seed") {
      a.seed = std::stoull(next());
    } else if (k == "--workers") {
      a.workers = std::stoi(next());
    } else if (k == "--batch") {
      a.batch = std::stoul(next());
    } else if (k == "--folder") {
      a.folder = next();
    } else if (k == "--save-as") {
      a.save_as = next();
    } else if (k == "--no-baseline") {
      a.baseline = false;
    } else if (k == "--server-collation") {
      a.server_collation = true;
    } else if (k == "--flag-row-workers") {
      a.flag_row_workers = std::stoi(next());
    } else if (k == "--job-before-copy") {
      a.job_before_copy = true;
    } else {
      throw std::runtime_error("unknown option " + k);
    }
  }
  return a;
}

// Writes a generated folder of PokerStars hands (all of them get flag rows).
fs::path generate_folder(long hands, std::uint64_t seed) {
  const fs::path dir =
      fs::temp_directory_path() / ("velmarn_bench_flags_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  hhgen::Options options;
  options.seed = seed;
  hhgen::HandGenerator generator(options);
  for (long written = 0; written < hands;) {
    auto file = generator.next_file(hands - written);
    std::ofstream(dir / file.name, std::ios::binary) << file.content;
    written += static_cast<long>(file.hands.size());
  }
  return dir;
}

// The benchmark's own database with the full schema: created, made the
// database of the settings, and dropped at the end.
class BenchDatabase {
 public:
  explicit BenchDatabase(bool server_collation)
      : m_name("velmarn_bench_flags_" + std::to_string(::getpid()) + "_test") {
    m_previous = get_database_config().database;
    {
      auto admin = velmarn::testing::TestDatabase::admin_connection();
      admin.exec("DROP DATABASE IF EXISTS " + admin.escape_identifier(m_name) + " WITH (FORCE)");
      admin.exec("CREATE DATABASE " + admin.escape_identifier(m_name) +
                 " TEMPLATE template0 ENCODING 'UTF8'" +
                 (server_collation ? "" : " LC_COLLATE 'C' LC_CTYPE 'C.UTF-8'"));
    }
    shutdown_pool();
    update_database_config(DatabaseConfigUpdate{.database = m_name});
    const MigrationResult result = ensure_schema();
    if (!result.ok())
      throw std::runtime_error("schema migration failed at " + result.failed.front());
  }
  BenchDatabase(const BenchDatabase&) = delete;
  BenchDatabase& operator=(const BenchDatabase&) = delete;
  ~BenchDatabase() {
    try {
      shutdown_pool();
      update_database_config(DatabaseConfigUpdate{.database = m_previous});
      auto admin = velmarn::testing::TestDatabase::admin_connection();
      admin.exec("DROP DATABASE IF EXISTS " + admin.escape_identifier(m_name) + " WITH (FORCE)");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_flags: could not drop %s: %s\n", m_name.c_str(), e.what());
    }
  }
  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  std::string m_previous;
};

void add_steps(FlagStepTimings& total, const FlagStepTimings& batch) {
  for (const auto& [step, seconds] : batch) {
    auto it =
        std::find_if(total.begin(), total.end(), [&](const auto& e) { return e.first == step; });
    if (it == total.end()) {
      total.emplace_back(step, seconds);
    } else {
      it->second += seconds;
    }
  }
}

void print_steps(const FlagStepTimings& steps) {
  for (const auto& [step, seconds] : steps) {
    std::printf("                %-42s %8.2f s\n", step.c_str(), seconds);
  }
}

std::string table_digest(pg::Connection& c) {
  auto digest = c.exec(
                     "SELECT count(*) || ' rows, md5 ' || "
                     "COALESCE(md5(string_agg(f::text, '|' ORDER BY hand_id, player_name)), '-') "
                     "FROM hand_action_flags f")
                    .scalar<std::string>();
  c.commit();
  return digest;
}

// EXPLAINs every statement of the fill for one batch and reports the
// permanent tables some statement would scan whole.
std::vector<std::string> whole_table_scans(const std::vector<std::string>& ids) {
  namespace haf = hand_action_flags;
  auto conn = get_postgres_connection();
  for (const auto& [name, value] : haf::FILL_PLANNER_SETTINGS)
    conn->exec("SELECT set_config($1, $2, true)", name, value);
  conn->exec_script(haf::SQL_CREATE_BATCH_PLAYERS);
  conn->exec(haf::SQL_FILL_BATCH_PLAYERS, ids);
  conn->exec_script(haf::SQL_INDEX_BATCH_PLAYERS);
  conn->exec_script(haf::SQL_CREATE_BATCH_ACTIONS);
  conn->exec(haf::SQL_FILL_BATCH_ACTIONS, ids);
  conn->exec_script(haf::SQL_INDEX_BATCH_ACTIONS);
  const std::vector<std::pair<std::string, std::string_view>> statements = {
      {"fill batch_players", haf::SQL_FILL_BATCH_PLAYERS},
      {"fill batch_actions", haf::SQL_FILL_BATCH_ACTIONS},
      {"insert base", haf::SQL_INSERT_BASE},
      {"limp and position", haf::SQL_UPDATE_LIMP_AND_IP_V2},
      {"levels 1 to 4", haf::SQL_UPDATE_LEVELS_1_TO_4},
      {"level 5", haf::SQL_UPDATE_LEVEL5_CBET_SUCCESS_MISSED}};
  std::vector<std::string> found;
  for (const auto& [name, sql] : statements) {
    const std::string explain = "EXPLAIN " + std::string(sql);
    auto plan = name == "insert base" ? conn->exec(explain) : conn->exec(explain, ids);
    for (const auto& row : plan) {
      const std::string line(row[0].view());
      for (const char* table : {"hands", "players", "actions", "showdown", "hand_action_flags"}) {
        const std::string scan = std::string("Seq Scan on ") + table + " ";
        if (line.find(scan) != std::string::npos) found.push_back(name + ": " + line);
      }
    }
  }
  conn->rollback();
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    const Args args = parse_args(argc, argv);
    std::printf("machine: %u processors, load average %s\n", std::thread::hardware_concurrency(),
                load_average().c_str());

    const bool own_folder = !args.folder;
    const fs::path folder = own_folder ? generate_folder(args.hands, args.seed) : *args.folder;
    BenchDatabase database(args.server_collation);
    std::printf("database      : %s, collation %s\n", database.name().c_str(),
                args.server_collation ? "of the server" : "C");

    // Store the corpus as the import does: parse, build the rows, COPY every
    // 10,000 hands; the import path's flags run right after each COPY on the
    // same transaction, from the batch's rows on worker connections, and
    // everything commits once.
    constexpr std::size_t IMPORT_BATCH = 10000;
    std::vector<std::string> all_ids;
    double store_s = 0.0, import_flags_s = 0.0;
    FlagStepTimings import_steps;
    int flag_row_workers = 0;
    {
      auto conn = get_postgres_connection();
      ImportRows rows = new_import_rows();
      std::vector<std::string> batch_ids;
      auto flush = [&] {
        if (batch_ids.empty()) return;
        // With --job-before-copy the flag rows are computed while the server
        // takes the batch's COPYs.
        std::optional<FlagRowsJob> job;
        auto start = Clock::now();
        if (args.job_before_copy) job.emplace(rows, batch_ids, args.flag_row_workers);
        const double job_start_s = seconds_since(start);
        start = Clock::now();
        copy_import_rows(*conn, rows, false);
        store_s += seconds_since(start);
        start = Clock::now();
        if (!job) job.emplace(rows, batch_ids, args.flag_row_workers);
        flag_row_workers = job->workers();
        const auto timings = populate_flags_for_hands(*conn, batch_ids, *job, true);
        import_flags_s += seconds_since(start) + job_start_s;
        add_steps(import_steps, *timings);
        job.reset();
        clear_import_rows(rows);
        batch_ids.clear();
      };
      HandHistoryParser pokerstars(&POKERSTARS), coinpoker(&COINPOKER);
      auto parse_start = Clock::now();
      double parse_s = 0.0;
      for (const auto& file : iter_hand_history_files(folder)) {
        for (const auto& raw : split_hands_from_file(file)) {
          const PlatformConfig& config = detect_platform(raw.text);
          try {
            const HandHistoryInfo hand =
                (&config == &COINPOKER ? coinpoker : pokerstars).parse(raw.text);
            append_import_rows(rows, raw.hand_id, hand, raw.text, config, detect_room(raw.text));
          } catch (const std::exception&) {
            continue;  // unsupported or broken hands are not part of the corpus
          }
          all_ids.push_back(raw.hand_id);
          batch_ids.push_back(raw.hand_id);
          if (batch_ids.size() == IMPORT_BATCH) {
            parse_s += seconds_since(parse_start);
            flush();
            parse_start = Clock::now();
          }
        }
      }
      parse_s += seconds_since(parse_start);
      flush();
      conn->commit();
      std::printf("stored %zu hands (parse %.1f s, COPY %.1f s)\n", all_ids.size(), parse_s,
                  store_s);
    }
    if (all_ids.size() < 100000 && !args.folder) {
      std::printf("warning: fewer than 100,000 hands stored\n");
    }

    if (args.save_as) {
      // A copy of the stored corpus for looking at plans by hand.
      if (args.save_as->find("test") == std::string::npos)
        throw std::runtime_error("--save-as needs a name with \"test\"");
      shutdown_pool();
      velmarn::testing::TestDatabase::admin_connection().exec(
          "CREATE DATABASE " + pg::quote_identifier(*args.save_as) + " TEMPLATE " +
          pg::quote_identifier(database.name()));
      std::printf("saved the stored corpus as database %s\n", args.save_as->c_str());
    }

    auto conn = get_postgres_connection();
    const auto flag_rows = conn->exec("SELECT count(*) FROM hand_action_flags").scalar<long long>();
    const auto import_digest = table_digest(*conn);
    const double hands = static_cast<double>(all_ids.size());
    std::printf(
        "import path   : %8.2f s  %9.0f hands/s  (batches of %zu, one transaction, rows computed "
        "on %d worker connections%s, %lld rows)\n",
        import_flags_s, hands / import_flags_s, IMPORT_BATCH, flag_row_workers,
        args.job_before_copy ? " during the COPYs" : "", flag_rows);
    print_steps(import_steps);

    // The same batches filled by the plain batch run on one connection and one
    // transaction, as the import did before (the hands are committed here,
    // otherwise the same work).
    {
      conn->exec("TRUNCATE hand_action_flags");
      conn->commit();
      FlagStepTimings steps;
      const auto start = Clock::now();
      conn->exec("SET LOCAL work_mem = '64MB'");
      for (std::size_t begin = 0; begin < all_ids.size(); begin += IMPORT_BATCH) {
        const std::vector<std::string> batch(
            all_ids.begin() + static_cast<std::ptrdiff_t>(begin),
            all_ids.begin() +
                static_cast<std::ptrdiff_t>(std::min(all_ids.size(), begin + IMPORT_BATCH)));
        add_steps(steps, *populate_flags_for_hands(*conn, batch, true));
      }
      conn->commit();
      const double took = seconds_since(start);
      const auto digest = table_digest(*conn);
      std::printf(
          "one connection: %7.2f s  %9.0f hands/s  (the same batches by the plain batch run, one "
          "transaction)\n",
          took, hands / took);
      print_steps(steps);
      std::printf("tables        : %s\n", digest == import_digest
                                              ? "one connection == import path"
                                              : "DIFFERENT (one connection vs import path)");
      if (digest != import_digest) return 1;
    }

    // The fill's plans on a table of this size.
    {
      const std::vector<std::string> sample(
          all_ids.begin() + static_cast<std::ptrdiff_t>(all_ids.size() / 2),
          all_ids.begin() + static_cast<std::ptrdiff_t>(
                                std::min(all_ids.size(), all_ids.size() / 2 + args.batch)));
      const auto scans = whole_table_scans(sample);
      if (scans.empty()) {
        std::printf("plans         : no statement scans a whole permanent table for a batch\n");
      } else {
        for (const auto& s : scans) std::printf("plans         : WHOLE-TABLE SCAN %s\n", s.c_str());
      }
    }

    auto run_rebuild = [&](std::optional<int> workers, const char* label) {
      const double start_load = std::stod(load_average());
      const auto result = rebuild_hand_action_flags(args.batch, workers);
      const double steps_s = [&] {
        double s = 0;
        for (const auto& [step, seconds] : result.fill.phase_breakdown) s += seconds;
        return s;
      }();
      std::printf(
          "%s: fill %7.2f s  %9.0f hands/s  (%d workers, %zu batches of %zu; steps %.2f s summed "
          "over batches; load %.1f)\n",
          label, result.fill_s, hands / result.fill_s, result.fill.workers, result.fill.batches,
          args.batch, steps_s, start_load);
      std::printf(
          "                whole rebuild %7.2f s  %9.0f hands/s  (drop and create, fill, %.2f s "
          "for "
          "the 16 indexes and ANALYZE)\n",
          result.elapsed_s, hands / result.elapsed_s, result.index_build_s);
      for (const auto& [step, seconds] : result.fill.phase_breakdown) {
        std::printf("                %-42s %8.2f s\n", step.c_str(), seconds);
      }
      return result;
    };

    const auto parallel = run_rebuild(args.workers, "parallel      ");
    const auto parallel_digest = table_digest(*conn);
    const bool same = parallel_digest == import_digest;
    std::printf("tables        : %s (%s)\n", same ? "parallel rebuild == import path" : "DIFFERENT",
                parallel_digest.c_str());

    if (args.baseline) {
      const auto sequential = run_rebuild(1, "sequential    ");
      std::printf("speed-up      : %.2fx fill, %.2fx whole rebuild over one worker\n",
                  sequential.fill_s / parallel.fill_s, sequential.elapsed_s / parallel.elapsed_s);
    }
    std::printf("machine load at the end: %s\n", load_average().c_str());

    if (own_folder) fs::remove_all(folder);
    return same ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_flags: %s\n", e.what());
    return 2;
  }
}
