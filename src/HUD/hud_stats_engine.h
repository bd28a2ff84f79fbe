#pragma once

// HUD panel values computed straight from the statistic classes (no cache),
// and the reshaping of one statistic's per-cell rows into the breakdown that
// every breakdown popup reads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QMetaType>
#include <spdlog/logger.h>

#include "shared/ordered_map.h"
#include "stats_builder/base_statistic.h"

namespace velmarn {

struct BreakdownEntry {
  std::optional<double> value;  // a percentage, or the aggression factor's ratio
  std::int64_t sample = 0;      // opportunities (the row's denominator)
  bool operator==(const BreakdownEntry&) const = default;
};

struct BreakdownKeyHash {
  template <class... T>
  std::size_t operator()(const std::tuple<T...>& key) const {
    return std::apply(
        [](const auto&... parts) {
          std::size_t h = 0;
          ((h = h * 1000003u ^ std::hash<std::decay_t<decltype(parts)>>{}(parts)), ...);
          return h;
        },
        key);
  }
  template <class A, class B>
  std::size_t operator()(const std::pair<A, B>& key) const {
    return (*this)(std::tuple<A, B>(key.first, key.second));
  }
};

using PosPc = std::pair<std::string, int>;
using PosStack = std::pair<std::string, std::string>;
using PosPcStack = std::tuple<std::string, int, std::string>;

// One statistic by position ("ALL" for all hands), position and player
// count, position and stack range, and all three.
struct StatBreakdown {
  std::string stat_id;
  OrderedMap<std::string, BreakdownEntry> by_position;
  OrderedMap<PosPc, BreakdownEntry, BreakdownKeyHash> by_pos_pc;
  OrderedMap<PosStack, BreakdownEntry, BreakdownKeyHash> by_pos_stack;
  OrderedMap<PosPcStack, BreakdownEntry, BreakdownKeyHash> by_pos_pc_stack;

  bool operator==(const StatBreakdown&) const = default;
  bool all_empty() const {
    return by_position.empty() && by_pos_pc.empty() && by_pos_stack.empty() &&
           by_pos_pc_stack.empty();
  }
};

// A breakdown row: a dimensional StatResult or a cached row in its shape.
struct BreakdownRow {
  std::optional<std::string> position;
  std::optional<std::string> stack_range;
  std::optional<int> player_count;
  std::optional<double> value;
  std::optional<std::int64_t> denominator;
};
BreakdownRow breakdown_row(const StatResult& result);
std::vector<BreakdownRow> breakdown_rows(const std::vector<StatResult>& results);

// The rows of a live breakdown that name a dimension without a value
// (position or stack range "", player count 0) are dropped: such a cell would
// take the place of the aggregate over that dimension.
std::vector<StatResult> cells_with_known_dimensions(std::vector<StatResult> rows);

// Panel values: key -> value, none where the statistic had no opportunity.
// Besides statistic ids the map carries "AF", "wtsd", "wsd" and
// "fold_to_3bet" (copies under the keys the layouts name), "total_hands" and
// "_player_count_filter" (none for all hands); producers may add keys of their
// own. A key that is absent differs from a key holding none: a panel keeps
// what it shows for the first and, for the hand count, shows 0h for the second.
using PanelStats = OrderedMap<std::string, std::optional<double>>;

inline constexpr const char* PANEL_TOTAL_HANDS = "total_hands";
inline constexpr const char* PANEL_PLAYER_COUNT_FILTER = "_player_count_filter";

class HUDStatsEngine {
 public:
  HUDStatsEngine();
  HUDStatsEngine(const HUDStatsEngine&) = delete;
  HUDStatsEngine& operator=(const HUDStatsEngine&) = delete;

  // streets: "all", "preflop" or "postflop".
  PanelStats calculate_hud_stats(const std::string& player_name,
                                 std::optional<int> last_n_hands = std::nullopt,
                                 std::optional<int> last_n_days = std::nullopt,
                                 std::optional<int> player_count = std::nullopt,
                                 const std::string& streets = "all");

  // All dimensional cells of the statistic; none for an unknown id or an error.
  std::optional<StatBreakdown> calculate_stat_breakdown(const std::string& player_name,
                                                        const std::string& stat_id);

  static StatBreakdown _format_breakdown(const std::vector<BreakdownRow>& rows,
                                         const std::string& stat_id);

  // The panel statistics: both phase lists without the three general ones.
  static std::vector<std::string> panel_stat_ids();
  static std::vector<std::string> preflop_panel_stat_ids();
  static std::vector<std::string> postflop_panel_stat_ids();

 private:
  BaseStatistic* statistic(const std::string& stat_id);
  std::optional<double> value_of(BaseStatistic* stat, const std::string& stat_id,
                                 const std::string& player_name, std::optional<int> last_n_hands,
                                 std::optional<int> last_n_days, std::optional<int> player_count);

  std::shared_ptr<spdlog::logger> m_log;
  std::unique_ptr<BaseStatistic> m_af;
  std::unique_ptr<BaseStatistic> m_wtsd;
  std::unique_ptr<BaseStatistic> m_wsd;
  std::unordered_map<std::string, std::unique_ptr<BaseStatistic>> m_stats;
};

}  // namespace velmarn

// Both cross threads in queued signals (panel values from the tailer's
// thread, breakdowns from their loaders).
Q_DECLARE_METATYPE(velmarn::PanelStats)
Q_DECLARE_METATYPE(velmarn::StatBreakdown)
