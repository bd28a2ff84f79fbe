/*
 * Turns the cached cells of one player and statistic into a list along a single dimension. The
 * dimension's name selects a column in _DIMENSION_SPECS, the cache manager supplies the cells, and
 * the present() overloads decide which of them are split by that column and no other. Each cell
 * that passes becomes one entry.
 */
#include "HUD/dimensional_hud_provider.h"

#include <optional>

namespace velmarn {

namespace {

using Column = DimensionalHUDProvider::Column;

// Absent, empty and 0 all mean "not this dimension".
bool present(const std::optional<std::string>& text) {
  return text && !text->empty();
}
bool present(const std::optional<int>& count) {
  return count && *count != 0;
}

bool present(const CachedStatRow& cell, Column column) {
  switch (column) {
    case Column::POSITION:
      return present(cell.position);
    case Column::STACK_RANGE:
      return present(cell.stack_range);
    case Column::PLAYER_COUNT:
      return present(cell.player_count);
  }
  return false;
}

}  // namespace

// m_own_manager is declared before m_cache_manager, so it exists when the raw pointer is taken
// from it. A manager passed in stays the caller's and must outlive this object.
DimensionalHUDProvider::DimensionalHUDProvider(DimensionalCacheManager* cache_manager)
    : m_own_manager(cache_manager ? nullptr : std::make_unique<DimensionalCacheManager>()),
      m_cache_manager(cache_manager ? cache_manager : m_own_manager.get()) {}

std::vector<DimensionBreakdownEntry> DimensionalHUDProvider::get_dimensional_breakdown(
    const std::string& player_name, const std::string& stat_name, std::string_view dimension) {
  const DimensionSpec* spec = nullptr;
  for (const auto& candidate : _DIMENSION_SPECS) {
    if (candidate.name == dimension) spec = &candidate;
  }
  if (!spec) return {};

  std::vector<DimensionBreakdownEntry> out;
  for (const CachedStatRow& cell :
       m_cache_manager->get_all_dimensional_stats(player_name, stat_name)) {
    bool single = present(cell, spec->column);
    // A cell with both a position and a stack range fails here for either dimension, since it is a
    // finer split.
    for (Column other : {Column::POSITION, Column::STACK_RANGE, Column::PLAYER_COUNT}) {
      if (other != spec->column && present(cell, other)) single = false;
    }
    if (!single) continue;
    DimensionBreakdownEntry entry;
    // The dereferences rely on the test above: single implies that this column holds a value.
    switch (spec->column) {
      case Column::POSITION:
        entry.dimension_value = *cell.position;
        break;
      case Column::STACK_RANGE:
        entry.dimension_value = *cell.stack_range;
        break;
      case Column::PLAYER_COUNT:
        entry.dimension_value = *cell.player_count;
        break;
    }
    entry.value = cell.value;
    entry.numerator = cell.numerator;
    entry.denominator = cell.denominator;
    entry.reliability = get_sample_size_reliability(cell.denominator, 1);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace velmarn
