#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

// Sample thresholds and reliability rules of the dimensional HUD display.
namespace velmarn {

struct ReliabilityThresholds {
  std::int64_t low;
  std::int64_t high;
};

struct HudReliabilityColors {
  std::string_view high_reliability;
  std::string_view medium_reliability;
  std::string_view low_reliability;
  std::string_view no_data;
};

// Keyed by dimension depth: 0 overall, 1 to 3 the number of dimensions fixed
// among position, stack range and player count.
struct HudDimensionalConfig {
  std::map<int, std::int64_t> min_sample_sizes;
  std::map<int, ReliabilityThresholds> reliability_thresholds;
  std::vector<std::string_view> default_stats;
  HudReliabilityColors colors;
};

inline const HudDimensionalConfig HUD_DIMENSIONAL_CONFIG = {
    {{0, 50}, {1, 30}, {2, 50}, {3, 100}},
    {{0, {100, 500}}, {1, {50, 200}}, {2, {75, 300}}, {3, {150, 500}}},
    {"vpip", "pfr", "three_bet", "af", "wtsd", "wsd", "cbet_flop", "fold_to_cbet_flop"},
    {"#55FF55", "#FFFF55", "#FF8855", "#888888"},
};

// Thresholds of a depth that has no row of its own.
inline constexpr ReliabilityThresholds DEFAULT_RELIABILITY_THRESHOLDS = {50, 200};
inline constexpr std::int64_t DEFAULT_MIN_SAMPLE_SIZE = 50;

enum class ReliabilityLevel { HIGH, MEDIUM, LOW, NONE };

// "HIGH", "MEDIUM", "LOW", "NONE": what views show and get_reliability_color takes.
std::string_view to_string(ReliabilityLevel level);

ReliabilityLevel get_sample_size_reliability(std::int64_t sample_size, int depth);

// True when the sample reaches the depth's minimum (50 for a depth without a row).
bool should_show_stat(std::int64_t sample_size, int depth);

// Colour of a level text; any other text gives the no-data colour.
std::string_view get_reliability_color(std::string_view level);

}  // namespace velmarn
