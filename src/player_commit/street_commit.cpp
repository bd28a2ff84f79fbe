/*
 * Replays the parsed actions of one postflop street to find how many chips each player added on
 * it. The free functions join the section's lines into one text for the street's parser, then hand
 * both the actions and the raw lines to a shared loop steered by the street's Rules. Actions run
 * before refunds, since a refund comes off chips already counted.
 */
#include "player_commit/street_commit.h"

#include <algorithm>

#include "parsing/flop.h"
#include "parsing/river.h"
#include "parsing/text_util.h"
#include "parsing/turn.h"

namespace velmarn {
namespace {

std::string joined(std::span<const std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text.append(line);
    text.push_back('\n');
  }
  return text;
}

}  // namespace

CommitmentMap StreetContributionCalculator::calculate_contributions(
    const std::vector<ActionEntry>& actions, std::span<const std::string_view> raw_lines) const {
  StreetCommitmentTracker tracker;
  double current_bet = 0.0;  // what a player must reach to stay in
  for (const auto& a : actions) {
    if (m_rules.zero_entry_on_any_action) tracker.ensure(a.player);
    if (a.action == "bets") {
      tracker.add(a.player, a.amount);
      current_bet = a.amount;
    } else if (a.action == "allin") {
      tracker.add(a.player, a.amount);
      // The amount is chips added, so the player's new total is what counts: after a bet of 10, an
      // all-in of 6 leaves 10 to match, while one of 25 lifts it to 25.
      current_bet = std::max(current_bet, tracker.get(a.player));
    } else if (a.action == "calls") {
      // A call never adds more than the bet it answers.
      tracker.add(a.player, current_bet != 0.0 ? std::min(current_bet, a.amount) : a.amount);
    } else if (a.action == "raises") {
      // A raise states the total reached: with 2 already in, a raise to 6 adds 4. A total not
      // above what is in changes nothing.
      const double added = a.amount - round2(tracker.get(a.player));
      if (added > 0) {
        tracker.add(a.player, added);
        current_bet = a.amount;
      }
    } else if (a.action == "checks" || a.action == "folds") {
      if (m_rules.zero_entry_on_check_fold) tracker.ensure(a.player);
    }
  }
  for (std::string_view line : raw_lines) {
    auto refund = m_config->extract_refund(line);
    if (!refund) continue;
    // The name is matched without regard to case, and the tracker's own spelling is used so the
    // chips come off the existing entry.
    const std::string* known = find_name_nocase(tracker.map(), refund->player);
    if (known) {
      tracker.subtract(*known, refund->amount);
    } else if (m_rules.refund_creates_entry) {
      tracker.ensure(refund->player);
    }
  }
  return tracker.result();
}

CommitmentMap calculate_flop_contributions(std::span<const std::string_view> lines,
                                           const PlatformConfig& config) {
  const FlopInfo flop = FlopParser(config).parse(joined(lines));
  return FlopContributionCalculator(config).calculate_contributions(flop.actions, lines);
}

CommitmentMap calculate_turn_contributions(std::span<const std::string_view> lines,
                                           const PlatformConfig& config) {
  const TurnInfo turn = TurnParser(config).parse(joined(lines));
  return TurnContributionCalculator(config).calculate_contributions(turn.actions, lines);
}

CommitmentMap calculate_river_contributions(std::span<const std::string_view> lines,
                                            const PlatformConfig& config) {
  const RiverInfo river = RiverParser(config).parse(joined(lines));
  return RiverContributionCalculator(config).calculate_contributions(river.actions, lines);
}

}  // namespace velmarn
