#pragma once

// Small helpers the benchmarks share.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace velmarn {

// The machine's 1, 5 and 15 minute load averages, printed beside the figures
// (this machine is shared, so figures need their load).
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// One line of latency figures: count, median, 90th percentile and worst.
inline void print_latencies(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-34s no samples\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms.size() % 2 ? ms[ms.size() / 2]
                                      : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  std::printf("%-34s n=%zu  median %7.1f ms  p90 %7.1f ms  worst %7.1f ms\n", what, ms.size(),
              median, ms[ms.size() * 9 / 10], ms.back());
}

}  // namespace velmarn
