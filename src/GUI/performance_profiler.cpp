/*
 * Reads the process's memory figures from Linux's /proc and writes them, like measured durations,
 * to one debug logger. PerformanceTimer takes its start when built and logs when destroyed, while
 * log_operation_time gets seconds that its caller has already measured.
 */
#include "GUI/performance_profiler.h"

#include <unistd.h>

#include <fstream>

#include "config/logging_config.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("GUI.performance_profiler");
  return logger;
}

}  // namespace

// Returns none when the two page counts cannot be parsed or the page size is unknown. With
// 4096-byte pages, 25600 resident pages give 100 MB.
std::optional<ProcessMemory> process_memory() {
  // /proc/self/statm: total program size and resident set, in pages.
  std::ifstream statm("/proc/self/statm");
  long long size_pages = 0;
  long long resident_pages = 0;
  if (!(statm >> size_pages >> resident_pages)) return std::nullopt;
  const long page = sysconf(_SC_PAGESIZE);
  const long physical_pages = sysconf(_SC_PHYS_PAGES);
  if (page <= 0) return std::nullopt;
  ProcessMemory m;
  const double mb = 1024.0 * 1024.0;
  m.rss_mb = static_cast<double>(resident_pages) * static_cast<double>(page) / mb;
  m.vms_mb = static_cast<double>(size_pages) * static_cast<double>(page) / mb;
  // When the total of physical pages is unknown, percent keeps its default of 0 and the two sizes
  // are still returned.
  if (physical_pages > 0) {
    m.percent = 100.0 * static_cast<double>(resident_pages) / static_cast<double>(physical_pages);
  }
  return m;
}

void log_memory_usage() {
  // Checked first so that a logger above debug level costs no read of /proc.
  if (!log()->should_log(spdlog::level::debug)) return;
  const auto m = process_memory();
  if (!m) {
    VLOG_WARNING(log(), "Errore nel logging della memoria: {}", "/proc/self/statm non leggibile");
    return;
  }
  VLOG_DEBUG(log(), "[MEMORY] RSS: {:.2f} MB, VMS: {:.2f} MB, Utilizzo: {:.2f}%", m->rss_mb,
             m->vms_mb, m->percent);
}

PerformanceTimer::PerformanceTimer(std::string block_name)
    : m_name(std::move(block_name)), m_start(std::chrono::steady_clock::now()) {}

PerformanceTimer::~PerformanceTimer() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  VLOG_DEBUG(log(), "[PERFORMANCE] {} completato in {:.4f} secondi", m_name, seconds);
}

void log_operation_time(const std::string& operation, double seconds) {
  VLOG_DEBUG(log(), "[PERFORMANCE] {} eseguita in {:.4f} secondi", operation, seconds);
}

}  // namespace velmarn
