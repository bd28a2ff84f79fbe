/*
 * Recounts what each player paid into a parsed hand and tests the result against the summary.
 * commitments adds the posts and then the actions of each street through run_street, and takes off
 * the refunds it finds in the raw text. check_chips compares those sums with the stacks, the pot,
 * the rake and the winnings, and returns the first mismatch as text. The hand and the text must
 * belong together.
 */
#include "chip_check.h"

#include <cmath>

#include "parsing/text_util.h"

namespace hhgen {

using velmarn::ActionEntry;
using velmarn::OrderedMap;

namespace {

// A raise's amount is the new street total, so what the player already has in the street is taken
// off: with 10 posted, a raise to 30 adds 20.
void run_street(const std::vector<ActionEntry>& actions, OrderedMap<std::string, double>& street,
                OrderedMap<std::string, double>& total) {
  for (const auto& a : actions) {
    double& s = street[a.player];
    double& t = total[a.player];
    double added = 0;
    if (a.action == "raise" || a.action == "raises")
      added = a.amount - s;
    else if (a.action == "call" || a.action == "calls" || a.action == "bets" || a.action == "allin")
      added = a.amount;
    s += added;
    t += added;
  }
}

}  // namespace

OrderedMap<std::string, double> commitments(const velmarn::HandHistoryInfo& hand,
                                            std::string_view text,
                                            const velmarn::PlatformConfig& config) {
  OrderedMap<std::string, double> total;
  OrderedMap<std::string, double> street;
  // Antes stay out of street, because raise totals do not include them; the blinds below count in
  // both.
  for (const auto& a : hand.preflop_actions.antes) total[a.player] += a.amount;
  for (const auto& b : hand.preflop_actions.blinds) {
    total[b.player] += b.amount;
    street[b.player] += b.amount;
  }
  run_street(hand.preflop_actions.actions, street, total);
  if (hand.flop_info) {
    // Raise totals restart on a new street, while total runs on.
    street.clear();
    run_street(hand.flop_info->actions, street, total);
  }
  if (hand.turn_info) {
    street.clear();
    run_street(hand.turn_info->actions, street, total);
  }
  if (hand.river_info) {
    street.clear();
    run_street(hand.river_info->actions, street, total);
  }
  for (std::string_view line : velmarn::split_lines(text))
    if (auto refund = config.extract_refund(line)) total[refund->player] -= refund->amount;
  for (auto& [player, amount] : total) amount = velmarn::round2(amount);
  return total;
}

std::optional<std::string> check_chips(const velmarn::HandHistoryInfo& hand, std::string_view text,
                                       const velmarn::PlatformConfig& config) {
  const velmarn::SummaryInfo* summary = hand.summary();
  if (!summary) return "no summary";
  double committed = 0;
  for (const auto& [player, amount] : commitments(hand, text, config)) {
    committed += amount;
    // The slack of 0.001 absorbs floating-point error and is far below a cent.
    if (amount < -0.001) return "negative commitment for " + player;
    const double* stack = hand.header.player_stacks.get(player);
    if (!stack) return "commitment of an unseated player " + player;
    if (amount > *stack + 0.001) return player + " put in more than the stack";
  }
  double won = 0;
  for (const auto& w : summary->winners) {
    won += w.amount;
    if (!hand.header.player_stacks.contains(w.player)) return "winner not seated: " + w.player;
  }
  // Half a cent of tolerance: rounding noise passes, one missing cent does not.
  if (std::fabs(committed - summary->total_pot) > 0.005)
    return "commitments " + std::to_string(committed) + " != total pot " +
           std::to_string(summary->total_pot);
  if (std::fabs(summary->total_pot - summary->rake - won) > 0.005)
    return "pot - rake " + std::to_string(summary->total_pot - summary->rake) + " != won " +
           std::to_string(won);
  return std::nullopt;
}

}  // namespace hhgen
