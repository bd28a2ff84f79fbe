// bench_export [--db NAME] [--out DIR] [--no-baseline]
// Exports every hand of a database (default velmarn_bench_cache) as the
// "Esporta Hand History" command does, into DIR (default the temporary
// folder; the file is removed afterwards), and prints hands/s, MB/s and the
// process's peak memory. The baseline then reads every hand with its text
// into memory before writing, as a non-streamed export would, and prints
// the peak again. Only reads the database.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/environment_config.h"
#include "database/connection_pool.h"
#include "database/hand_history_export.h"

namespace {

// A memory figure of this process in MiB ("VmHWM:" peak, "VmRSS:" now), or -1.
double memory_mib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
  }
  return -1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmarn;
  std::string db = "velmarn_bench_cache";
  std::filesystem::path out = std::filesystem::temp_directory_path();
  bool baseline = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) db = argv[++i];
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) out = argv[++i];
    if (std::strcmp(argv[i], "--no-baseline") == 0) baseline = false;
  }
  DatabaseConfigUpdate update;
  update.database = db;
  update_database_config(update);
  const std::filesystem::path path = out / ("bench_export_" + std::to_string(::getpid()) + ".txt");
  try {
    std::printf("database %s; memory before: peak %.0f MiB, resident %.0f MiB\n", db.c_str(),
                memory_mib("VmHWM:"), memory_mib("VmRSS:"));
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t hands = export_hand_histories({}, path.string());
    const double elapsed = seconds_since(start);
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    std::filesystem::remove(path);
    std::printf("streamed export: %lld hands, %.0f MiB in %.1f s = %.0f hands/s, %.0f MiB/s;"
                " peak %.0f MiB\n",
                static_cast<long long>(hands), mb, elapsed, hands / elapsed, mb / elapsed,
                memory_mib("VmHWM:"));
    if (baseline) {
      const auto t = std::chrono::steady_clock::now();
      auto conn = get_postgres_connection();
      const pg::Result all = conn->exec(
          "SELECT h.hand_id, h.date, h.stake, hh.hand_history FROM hands h"
          " LEFT JOIN hand_histories hh ON hh.hand_id = h.hand_id ORDER BY h.date ASC NULLS LAST");
      std::printf("baseline (every hand read first): %d rows in %.1f s; peak %.0f MiB\n", all.rows(),
                  seconds_since(t), memory_mib("VmHWM:"));
    }
  } catch (const std::exception& e) {
    std::filesystem::remove(path);
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
