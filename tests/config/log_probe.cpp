// A tiny program for the logging tests: sets up logging as the program does at
// start-up, in a fresh process, then logs a known set of lines.
//   log_probe <program root> levels   one line per level from three loggers
//   log_probe <program root> db       works the database settings at DEBUG
#include <cstdio>
#include <string>

#include "config/environment_config.h"
#include "config/logging_config.h"
#include "config/paths.h"

namespace {

// Taken before set-up, as components holding a static logger do.
const auto g_early = velmarn::get_logger("probe.early");

void run_levels() {
  auto main_logger = velmarn::get_logger("RangeAnalyzer");
  for (const auto& log : {g_early, main_logger, velmarn::get_logger("probe.late")}) {
    VLOG_DEBUG(log, "debug line è");
    VLOG_INFO(log, "info line");
    VLOG_WARNING(log, "warning line");
    VLOG_ERROR(log, "error line");
    VLOG_CRITICAL(log, "critical line");
  }
}

void run_db() {
  auto log = velmarn::get_logger("probe.db");
  const velmarn::DatabaseConfig config = velmarn::get_database_config();
  VLOG_DEBUG(log, "settings: {}", config);
  VLOG_WARNING(log, "settings: {}", velmarn::format_database_config(config));
  velmarn::validate_database_config();
  velmarn::update_database_config({.password = config.password + "x", .database = "probe_db"});
  std::printf("%s\n", velmarn::format_database_config(velmarn::get_database_config()).c_str());
  velmarn::update_database_config({.database = ""});
  velmarn::validate_database_config();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  velmarn::set_program_root(argv[1]);
  velmarn::setup_application_logging(velmarn::log_level_from_environment(),
                                     velmarn::performance_log_from_environment());
  const std::string mode = argv[2];
  if (mode == "levels") run_levels();
  if (mode == "db") run_db();
  return 0;
}
