#pragma once

// The registry of all statistic types, in their fixed order, with the lookups
// every other part uses. Built once on first use (at latest when the program
// starts); a duplicate id stops the program there.

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

// Statistic types by id, iterating in registry order.
class StatRegistry {
 public:
  // Raises ValueError "Duplicate stat_id values in registry: {...}".
  explicit StatRegistry(std::vector<const StatType*> types);

  const StatType* find(std::string_view stat_id) const;
  bool contains(std::string_view stat_id) const { return find(stat_id) != nullptr; }
  std::size_t size() const { return m_types.size(); }
  const std::vector<const StatType*>& types() const { return m_types; }
  auto begin() const { return m_types.begin(); }
  auto end() const { return m_types.end(); }

 private:
  std::vector<const StatType*> m_types;
  std::unordered_map<std::string, const StatType*> m_by_id;
};

// Street group to its types in registry order; keys in the fixed group order.
class StatsByStreet {
 public:
  explicit StatsByStreet(const std::vector<const StatType*>& types);

  // nullptr for a group that is not a key.
  const std::vector<const StatType*>* find(std::string_view street) const;
  const std::vector<std::pair<std::string, std::vector<const StatType*>>>& groups() const {
    return m_groups;
  }
  auto begin() const { return m_groups.begin(); }
  auto end() const { return m_groups.end(); }

 private:
  std::vector<std::pair<std::string, std::vector<const StatType*>>> m_groups;
};

inline constexpr const char* STREET_GROUPS[] = {"preflop", "flop",  "turn",
                                                "river",   "lines", "general"};

// The street lists made of their declaration modules.
const std::vector<const StatType*>& flop_stats();
const std::vector<const StatType*>& turn_stats();
const std::vector<const StatType*>& river_stats();
const std::vector<const StatType*>& all_stats();

const StatRegistry& stat_registry();
const StatsByStreet& stats_by_street();

inline const std::vector<const StatType*>& FLOP_STATS = flop_stats();
inline const std::vector<const StatType*>& TURN_STATS = turn_stats();
inline const std::vector<const StatType*>& RIVER_STATS = river_stats();
inline const std::vector<const StatType*>& ALL_STATS = all_stats();
inline const StatRegistry& STAT_REGISTRY = stat_registry();
inline const StatsByStreet& STATS_BY_STREET = stats_by_street();

// What a bulk query over many players counts per flag statistic so that each
// cell equals the statistic's own breakdown: two conditions over one
// hand_action_flags row (alias f), row conditions folded in. Count the rows
// meeting each, grouped by player and the eight grouping sets of the
// breakdown. Conditions that read other tables (reads_actions) should be
// evaluated once per row before grouping (a MATERIALIZED CTE of booleans):
// grouping sets take several passes over their input and an aggregate's
// FILTER would run the subquery on every pass. Run such a query with
// SET LOCAL jit = off: compiling hundreds of conditions takes longer than the
// query itself.
struct FlagStatAggregates {
  std::string stat_id;
  std::string numerator_condition;
  std::string denominator_condition;  // "TRUE" when every row counts
  bool reads_actions = false;
};
// Every flag statistic in registry order; built once.
const std::vector<FlagStatAggregates>& flag_stat_aggregates();

// A new instance of the registered type; null for an unknown id.
std::unique_ptr<BaseStatistic> get_stat(std::string_view stat_id);
inline std::unique_ptr<BaseStatistic> get_stat_by_name(std::string_view stat_id) {
  return get_stat(stat_id);
}
// New instances of every type of the group, in registry order; empty for an
// unknown group.
std::vector<std::unique_ptr<BaseStatistic>> get_stats_by_street(std::string_view street);
// Every registered id, ascending.
std::vector<std::string> list_all_stat_ids();
// The registered type's name, else the id in title case with blanks for
// underscores.
std::string get_label(std::string_view stat_id);
std::set<std::string> unknown_stat_ids(const std::vector<std::string>& stat_ids);
// Raises ValueError "Stat ID non registrati[ [context]]: ['id', ...]".
void assert_known_stats(const std::vector<std::string>& stat_ids, const std::string& context = "");

}  // namespace velmarn
