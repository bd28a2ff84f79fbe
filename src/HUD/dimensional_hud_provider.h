#pragma once

// One statistic of one player along one dimension (position, stack range or
// player count), from the statistics cache: one entry per cached cell of
// that dimension alone, with the reliability of its sample. It also lends
// its cache manager to the dimensional popup. Runs on the caller's thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cache_data/dimensional_cache_manager.h"
#include "config/hud_config.h"

namespace velmarn {

struct DimensionBreakdownEntry {
  // A position label, a stack-range key, or a player count (2 to 6).
  std::variant<std::string, int> dimension_value;
  double value = 0.0;  // percent
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
  ReliabilityLevel reliability = ReliabilityLevel::NONE;  // of the denominator at depth 1
};

class DimensionalHUDProvider {
 public:
  // The cell column a dimension reads; the other two must be absent.
  enum class Column { POSITION, STACK_RANGE, PLAYER_COUNT };
  struct DimensionSpec {
    std::string_view name;
    Column column;
  };
  static constexpr std::array<DimensionSpec, 3> _DIMENSION_SPECS = {{
      {"position", Column::POSITION},
      {"stack", Column::STACK_RANGE},
      {"player_count", Column::PLAYER_COUNT},
  }};

  // Without a manager it makes one of its own; neither touches the database.
  explicit DimensionalHUDProvider(DimensionalCacheManager* cache_manager = nullptr);

  DimensionalCacheManager& cache_manager() { return *m_cache_manager; }

  // In the order of the cache read; any dimension but the three names gives
  // an empty list.
  std::vector<DimensionBreakdownEntry> get_dimensional_breakdown(
      const std::string& player_name, const std::string& stat_name,
      std::string_view dimension = "position");

 private:
  std::unique_ptr<DimensionalCacheManager> m_own_manager;
  DimensionalCacheManager* m_cache_manager;
};

}  // namespace velmarn
