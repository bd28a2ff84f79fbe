/*
 * Rates a HUD statistic by its sample size and the number of fixed dimensions, and picks the
 * display colour for that rating. Showing a statistic and rating it use separate tables: at depth
 * 0, 60 samples are shown yet rated LOW.
 */
#include "config/hud_config.h"

namespace velmarn {

std::string_view to_string(ReliabilityLevel level) {
  switch (level) {
    case ReliabilityLevel::HIGH:
      return "HIGH";
    case ReliabilityLevel::MEDIUM:
      return "MEDIUM";
    case ReliabilityLevel::LOW:
      return "LOW";
    case ReliabilityLevel::NONE:
      break;
  }
  return "NONE";
}

ReliabilityLevel get_sample_size_reliability(std::int64_t sample_size, int depth) {
  if (sample_size == 0) return ReliabilityLevel::NONE;
  const auto& table = HUD_DIMENSIONAL_CONFIG.reliability_thresholds;
  const auto it = table.find(depth);
  // At depth 1 the limits are 50 and 200, both inclusive: 49 is LOW, 50 is MEDIUM and 200 is HIGH.
  const ReliabilityThresholds t = it != table.end() ? it->second : DEFAULT_RELIABILITY_THRESHOLDS;
  if (sample_size >= t.high) return ReliabilityLevel::HIGH;
  if (sample_size >= t.low) return ReliabilityLevel::MEDIUM;
  return ReliabilityLevel::LOW;
}

bool should_show_stat(std::int64_t sample_size, int depth) {
  const auto& table = HUD_DIMENSIONAL_CONFIG.min_sample_sizes;
  const auto it = table.find(depth);
  return sample_size >= (it != table.end() ? it->second : DEFAULT_MIN_SAMPLE_SIZE);
}

std::string_view get_reliability_color(std::string_view level) {
  const auto& colors = HUD_DIMENSIONAL_CONFIG.colors;
  // The match is exact and case-sensitive, so "high" gets the no-data colour, as "NONE" does.
  if (level == "HIGH") return colors.high_reliability;
  if (level == "MEDIUM") return colors.medium_reliability;
  if (level == "LOW") return colors.low_reliability;
  return colors.no_data;
}

}  // namespace velmarn
