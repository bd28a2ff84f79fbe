#pragma once

// What a benchmark over an imported database starts with: its two usual
// options and the program pointed at that database.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/environment_config.h"
#include "config/last_db.h"
#include "config/logging_config.h"

namespace velmarn {

struct BenchDatabaseArgs {
  std::string db = "velmarn_bench_cache";
  int runs = 3;
};

// --db NAME and --runs R; none (after the usage line) for anything else.
inline std::optional<BenchDatabaseArgs> parse_bench_database_args(int argc, char** argv,
                                                                  int default_runs) {
  BenchDatabaseArgs args;
  args.runs = default_runs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) {
      args.db = argv[++i];
    } else if (a == "--runs" && i + 1 < argc) {
      args.runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--db NAME] [--runs R]\n", argv[0]);
      return std::nullopt;
    }
  }
  return args;
}

// The database of every later connection, logging at WARNING unless
// POKER_LOG_LEVEL asks otherwise.
inline void use_bench_database(const std::string& db) {
  const char* level = std::getenv("POKER_LOG_LEVEL");
  setup_application_logging(level && *level ? level : "WARNING",
                            performance_log_from_environment());
  set_last_database_store(nullptr);
  update_database_config(DatabaseConfigUpdate{.database = db});
}

}  // namespace velmarn
