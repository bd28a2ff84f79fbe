#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "parsing/platform_config.h"
#include "parsing/preflop.h"
#include "player_commit/commitment_tracker.h"

namespace velmarn {

// The posts before the cards: each player's antes, button blind and big blind
// as posted (a button blind posted all-in at the amount posted), rounded.
CommitmentMap calculate_ante_contributions(std::span<const std::string_view> lines,
                                           const PlatformConfig& config = POKERSTARS);

// Chips added preflop beyond the posts, refunds taken off (no floor).
class PreflopContributionCalculator {
 public:
  // blind_amounts: player -> the blind they have in front of them from the
  // header posts; allin_blind_players: CoinPoker button blinds posted all-in.
  PreflopContributionCalculator(CommitmentMap blind_amounts,
                                std::set<std::string> allin_blind_players,
                                const PlatformConfig& config = POKERSTARS);

  CommitmentMap calculate(const PreflopInfo& preflop,
                          std::span<const std::string_view> raw_lines) const;

 private:
  CommitmentMap m_blinds;
  std::set<std::string> m_allin_blinds;
  const PlatformConfig* m_config;
};

// header_lines: the posts section (none: no blinds seeded); btb_level: the
// CoinPoker button-blind size, the blind of a button blind posted all-in.
CommitmentMap calculate_preflop_contributions(
    std::span<const std::string_view> preflop_lines,
    std::optional<std::span<const std::string_view>> header_lines = std::nullopt,
    double btb_level = 0.0, const PlatformConfig& config = POKERSTARS);

}  // namespace velmarn
