#pragma once

#include <string>
#include <string_view>

#include "shared/ordered_map.h"

namespace velmarn {

// Player name -> chips put in (table currency), in the order the calculation
// first meets the players.
using CommitmentMap = OrderedMap<std::string, double>;

// Every amount rounded to 2 decimals (exact ties to even).
CommitmentMap rounded(const CommitmentMap& map);

// The entry of name ignoring letter case (ASCII), or nullptr.
const std::string* find_name_nocase(const CommitmentMap& map, std::string_view name);

// Chips of the posts and of preflop: amounts add up unrounded, only the result
// is rounded; a refund may take a player below 0.
class UnroundedCommitmentTracker {
 public:
  void add(const std::string& player, double amount) { m_map[player] += amount; }
  void subtract(const std::string& player, double amount) { m_map[player] -= amount; }
  void ensure(const std::string& player) { m_map[player]; }
  double get(const std::string& player) const { return m_map.value(player, 0.0); }
  const CommitmentMap& map() const { return m_map; }
  CommitmentMap result() const { return rounded(m_map); }

 private:
  CommitmentMap m_map;
};

// Chips of one postflop street: each amount is rounded after every change and
// never falls below 0.
class StreetCommitmentTracker {
 public:
  void add(const std::string& player, double amount);
  void subtract(const std::string& player, double amount);
  void ensure(const std::string& player) { m_map[player]; }
  double get(const std::string& player) const { return m_map.value(player, 0.0); }
  const CommitmentMap& map() const { return m_map; }
  CommitmentMap result() const { return rounded(m_map); }

 private:
  CommitmentMap m_map;
};

using PlayerCommitmentTrackerAnte = UnroundedCommitmentTracker;
using PreflopCommitmentTracker = UnroundedCommitmentTracker;
using FlopCommitmentTracker = StreetCommitmentTracker;
using TurnCommitmentTracker = StreetCommitmentTracker;
using RiverCommitmentTracker = StreetCommitmentTracker;

}  // namespace velmarn
