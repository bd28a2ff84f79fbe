#pragma once

// Small timing and memory helpers of the results chart: lines on the
// profiler's logger at debug level.

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace velmarn {

struct ProcessMemory {
  double rss_mb = 0.0;
  double vms_mb = 0.0;
  double percent = 0.0;  // resident share of the physical memory
};

// The process's resident and virtual sizes; none when the platform does not tell.
std::optional<ProcessMemory> process_memory();

// "[MEMORY] RSS: … MB, VMS: … MB, Utilizzo: …%", or a warning when the
// figures cannot be read.
void log_memory_usage();

// Logs "[PERFORMANCE] {name} completato in {seconds:.4f} secondi" when it
// goes out of scope.
class PerformanceTimer {
 public:
  explicit PerformanceTimer(std::string block_name);
  ~PerformanceTimer();
  PerformanceTimer(const PerformanceTimer&) = delete;
  PerformanceTimer& operator=(const PerformanceTimer&) = delete;

 private:
  std::string m_name;
  std::chrono::steady_clock::time_point m_start;
};

// Runs the operation and logs "[PERFORMANCE] {name} eseguita in {seconds:.4f}
// secondi", also when it throws.
void log_operation_time(const std::string& operation, double seconds);

template <class F>
decltype(auto) timed_operation(const std::string& operation, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  struct Log {
    const std::string& name;
    std::chrono::steady_clock::time_point start;
    ~Log() {
      log_operation_time(
          name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  } log{operation, start};
  return std::forward<F>(f)();
}

}  // namespace velmarn
