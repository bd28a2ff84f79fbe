#pragma once

// Advances the all-hands rows of player_stats_cache by the hands of an
// import: the counts of the new hands are added to the stored counts instead
// of recounting each player's hands. A statistic without a stored row is
// counted over all the player's hands; one that cannot be advanced is marked
// invalid, so no all-hands row stays valid with figures from before the import.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmarn {

struct IncrementalUpdateResult {
  std::int64_t updated = 0;  // rows advanced by a delta
  std::int64_t created = 0;  // rows written from a full count
  // Statistics whose delta could not be counted; none when nothing was to do.
  std::optional<std::int64_t> errors;
  // All-hands rows marked invalid because they could not be advanced.
  std::int64_t invalidated = 0;
  // Per player, the statistics whose counts the new hands change (or may
  // change: their delta could not be counted, or they are not covered).
  std::unordered_map<std::string, std::vector<std::string>> changed;
};

// How a statistic's all-hands counts are taken.
enum class CoveredGroup { General, Flag, Line };

struct CoveredStat {
  std::string stat_id;
  CoveredGroup group;
  std::string street;  // flag statistics: their street group
};

// The statistics the update advances, in this order: the three general ones,
// every flag statistic the generator's statistic map counts (registry order),
// the ten line statistics.
const std::vector<CoveredStat>& covered_statistics();
// Registered statistics the update cannot advance (their rows are invalidated).
std::vector<std::string> uncovered_statistics();

class IncrementalStatsUpdater {
 public:
  using ProgressCallback = std::function<void(std::int64_t current, std::int64_t total)>;

  IncrementalStatsUpdater() = default;

  // Never raises for a failure inside one player's update.
  IncrementalUpdateResult update_stats_for_players(const std::vector<std::string>& player_names,
                                                   const std::vector<std::string>& new_hand_ids,
                                                   const ProgressCallback& progress_callback = {});
};

}  // namespace velmarn
