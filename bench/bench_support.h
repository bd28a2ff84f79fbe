#pragma once

// Small helpers the benchmarks share.

#include <fstream>
#include <string>

namespace velmarn {

// The machine's 1, 5 and 15 minute load averages, printed beside the figures
// (this machine is shared, so figures need their load).
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace velmarn
