#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/action.h"
#include "parsing/platform_config.h"
#include "player_commit/commitment_tracker.h"

namespace velmarn {

// Chips added on one postflop street. The three streets follow the same
// betting rules; they differ only in who gets an entry of 0.
class StreetContributionCalculator {
 public:
  struct Rules {
    bool zero_entry_on_check_fold;  // turn, river
    bool zero_entry_on_any_action;  // river: every player who acts starts at 0
    bool refund_creates_entry;      // flop: a refunded unknown name gets a 0 entry
  };

  StreetContributionCalculator(Rules rules, const PlatformConfig& config)
      : m_rules(rules), m_config(&config) {}

  CommitmentMap calculate_contributions(const std::vector<ActionEntry>& actions,
                                        std::span<const std::string_view> raw_lines) const;

 private:
  Rules m_rules;
  const PlatformConfig* m_config;
};

class FlopContributionCalculator : public StreetContributionCalculator {
 public:
  explicit FlopContributionCalculator(const PlatformConfig& config = POKERSTARS)
      : StreetContributionCalculator({false, false, true}, config) {}
};

class TurnContributionCalculator : public StreetContributionCalculator {
 public:
  explicit TurnContributionCalculator(const PlatformConfig& config = POKERSTARS)
      : StreetContributionCalculator({true, false, false}, config) {}
};

class RiverContributionCalculator : public StreetContributionCalculator {
 public:
  explicit RiverContributionCalculator(const PlatformConfig& config = POKERSTARS)
      : StreetContributionCalculator({true, true, false}, config) {}
};

// Each takes the street's section lines (marker line first).
CommitmentMap calculate_flop_contributions(std::span<const std::string_view> lines,
                                           const PlatformConfig& config = POKERSTARS);
CommitmentMap calculate_turn_contributions(std::span<const std::string_view> lines,
                                           const PlatformConfig& config = POKERSTARS);
CommitmentMap calculate_river_contributions(std::span<const std::string_view> lines,
                                            const PlatformConfig& config = POKERSTARS);

}  // namespace velmarn
