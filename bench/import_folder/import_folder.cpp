// Imports a folder of hand-history files into the database of the DB_*
// settings, as the program does, and prints every progress phase with its
// time, then one line
//   imported=N skipped=N failed=N unsupported=N empty_files=N other_room=N elapsed=S
// and the process's peak memory. Exit code 1 when the import fails.
//
//   import_folder FOLDER [--quiet] [--ordinary]
//
// --ordinary writes with the tables' indexes in place even where the import
// would load them without (the baseline of a first large import).
//
// Logging follows POKER_LOG_LEVEL (default INFO here) and POKER_LOG_DIR.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/import_bulk_load.h"
#include "database/import_controller.h"

namespace {

// A memory figure of this process in MiB ("VmHWM:" peak, "VmRSS:" now), or -1.
double memory_mib(const std::string& field = "VmHWM:") {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return -1.0;
}

struct PhaseClock {
  std::string phase;
  double started = 0.0;
  double last = 0.0;
  std::int64_t current = 0, total = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--quiet] [--ordinary]\n", argv[0]);
    return 2;
  }
  bool quiet = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quiet") quiet = true;
    if (arg == "--ordinary") velmarn::detail::set_import_bulk_min_hands(-1);
  }
  const char* level = std::getenv("POKER_LOG_LEVEL");
  velmarn::setup_application_logging(level && *level ? level : "INFO",
                                     velmarn::performance_log_from_environment());

  PhaseClock clock;
  auto end_phase = [&] {
    if (clock.phase.empty()) return;
    std::printf("phase %-8s done   %lld/%lld  %.2fs (at %.2fs, rss %.0f MiB)\n",
                clock.phase.c_str(), static_cast<long long>(clock.current),
                static_cast<long long>(clock.total), clock.last - clock.started, clock.last,
                memory_mib("VmRSS:"));
  };
  auto progress = [&](std::string_view phase, std::int64_t current, std::int64_t total,
                      double elapsed) {
    if (phase != clock.phase) {
      end_phase();
      clock = PhaseClock{std::string(phase), clock.phase.empty() ? 0.0 : clock.last, elapsed, 0, 0};
      if (!quiet) std::printf("phase %-8s start  %.2fs\n", clock.phase.c_str(), elapsed);
    }
    clock.last = elapsed;
    clock.current = current;
    clock.total = total;
    std::fflush(stdout);
  };

  int code = 0;
  try {
    const auto summary = velmarn::import_all_hands_from_directory(argv[1], progress);
    end_phase();
    std::printf(
        "imported=%lld skipped=%lld failed=%lld unsupported=%lld empty_files=%lld "
        "other_room=%lld elapsed=%.2f\n",
        static_cast<long long>(summary.imported), static_cast<long long>(summary.skipped),
        static_cast<long long>(summary.failed), static_cast<long long>(summary.unsupported),
        static_cast<long long>(summary.empty_files), static_cast<long long>(summary.other_room),
        summary.elapsed);
    if (summary.unreadable_files > 0) {
      std::printf("unreadable_files=%lld\n", static_cast<long long>(summary.unreadable_files));
    }
    if (summary.elapsed > 0) {
      std::printf("rate=%.0f hands/s\n", static_cast<double>(summary.imported) / summary.elapsed);
    }
  } catch (const std::exception& e) {
    end_phase();
    std::printf("error: %s\n", e.what());
    code = 1;
  }
  std::printf("peak_memory=%.0f MiB\n", memory_mib());
  velmarn::shutdown_pool();
  return code;
}
