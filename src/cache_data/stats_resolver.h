#pragma once

// The single read path for statistic values and breakdowns. Figures come
// from valid rows of player_stats_cache, always from the exact cell asked
// for; a statistic is computed live from its class only for a player in
// rebuild (one with at least one invalid cache row), and only where the
// cache missed. Nothing here raises for a database failure, and nothing
// writes to the cache.

#include <optional>
#include <string>
#include <vector>

#include "HUD/hud_stats_engine.h"
#include "cache_data/dimensional_cache_manager.h"
#include "shared/ordered_map.h"
#include "stats_builder/base_statistic.h"

namespace velmarn {

using StatResultMap = OrderedMap<std::string, StatResult>;

// Seconds for which the set of players in rebuild is reused.
inline constexpr double IN_REBUILD_TTL_S = 5.0;

StatResultMap get_stats_for_player(const std::string& player_name,
                                   const std::vector<std::string>& stat_ids,
                                   const std::optional<std::string>& position = std::nullopt,
                                   const std::optional<std::string>& stack_range = std::nullopt,
                                   std::optional<int> player_count = std::nullopt);

// Every registered statistic, read in one query.
StatResultMap get_all_stats_for_player(const std::string& player_name,
                                       const std::optional<std::string>& position = std::nullopt,
                                       const std::optional<std::string>& stack_range = std::nullopt,
                                       std::optional<int> player_count = std::nullopt);

// Summed over the players: numerators and denominators added, the value the
// percentage of the sums (the aggression factor stays a ratio).
StatResultMap get_aggregated_stats_for_players(
    const std::vector<std::string>& player_names, const std::vector<std::string>& stat_ids,
    const std::optional<std::string>& position = std::nullopt,
    const std::optional<std::string>& stack_range = std::nullopt,
    std::optional<int> player_count = std::nullopt);
StatResultMap get_all_stats_for_players(
    const std::vector<std::string>& player_names,
    const std::optional<std::string>& position = std::nullopt,
    const std::optional<std::string>& stack_range = std::nullopt,
    std::optional<int> player_count = std::nullopt);

// What the cache holds for every registered statistic, at once: the valid
// rows of the cell and, where get_all_stats_for_player would compute a
// statistic live (a player in rebuild), the value his invalid row of the
// cell last held (absent without one). Never computes anything live.
struct CachedStats {
  StatResultMap results;
  // The statistics whose figures would be computed live; none when the
  // values are current.
  std::vector<std::string> live;
  // A sum over several players: current only when every member's is, and
  // completed by reading the members again.
  bool summed = false;
  bool current() const { return live.empty(); }
};
CachedStats get_cached_stats_for_player(const std::string& player_name,
                                        const std::optional<std::string>& position = std::nullopt,
                                        const std::optional<std::string>& stack_range = std::nullopt,
                                        std::optional<int> player_count = std::nullopt);
// The same for the given statistics only.
CachedStats get_cached_stats_for_player(const std::string& player_name,
                                        const std::vector<std::string>& stat_ids,
                                        const std::optional<std::string>& position = std::nullopt,
                                        const std::optional<std::string>& stack_range = std::nullopt,
                                        std::optional<int> player_count = std::nullopt);
// Summed over the players as get_all_stats_for_players sums (one player's
// values pass unchanged).
CachedStats get_cached_stats_for_players(
    const std::vector<std::string>& player_names,
    const std::optional<std::string>& position = std::nullopt,
    const std::optional<std::string>& stack_range = std::nullopt,
    std::optional<int> player_count = std::nullopt);
CachedStats get_cached_stats_for_players(
    const std::vector<std::string>& player_names, const std::vector<std::string>& stat_ids,
    const std::optional<std::string>& position = std::nullopt,
    const std::optional<std::string>& stack_range = std::nullopt,
    std::optional<int> player_count = std::nullopt);
// The exact values of one player from what get_cached_stats_for_player read
// for the same cell: the live figures in place of the last valid ones, as
// get_all_stats_for_player answers.
StatResultMap complete_cached_stats(const std::string& player_name, const CachedStats& cached,
                                    const std::optional<std::string>& position = std::nullopt,
                                    const std::optional<std::string>& stack_range = std::nullopt,
                                    std::optional<int> player_count = std::nullopt);

// From the cache when the player's aggregate row is among his valid rows,
// live for a player in rebuild, else the empty breakdown.
StatBreakdown get_stats_breakdown_for_player(const std::string& player_name,
                                             const std::string& stat_id);

// Whether the player has an invalid cache row, by the set read at most
// IN_REBUILD_TTL_S seconds ago.
bool is_player_in_rebuild(const std::string& player_name);

// Adds one member's result into a sum (the fold of the several-player reads).
void add_to_sum(StatResultMap& sum, const StatResult& member);

// The process-wide cache manager of the resolver.
DimensionalCacheManager& resolver_cache_manager();

namespace detail {
// Forgets the cached in-rebuild set, so the next test reads it again (for
// writers that end a rebuild and for tests).
void expire_in_rebuild_set();
}  // namespace detail

}  // namespace velmarn
