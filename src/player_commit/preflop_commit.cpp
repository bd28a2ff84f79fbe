#include "player_commit/preflop_commit.h"

#include <algorithm>

#include "parsing/header.h"
#include "parsing/text_util.h"

namespace velmarn {
namespace {

bool is_blind_word(const std::string& word, const PlatformConfig& config) {
  return word == "button blind" || word == "small blind" || word == "big blind" ||
         word == config.blind_action;
}

// Street words of later streets mean the same preflop.
std::string preflop_word(const std::string& word) {
  if (word == "calls") return "call";
  if (word == "raises") return "raise";
  if (word == "folds") return "fold";
  if (word == "checks") return "check";
  return word;
}

}  // namespace

CommitmentMap calculate_ante_contributions(std::span<const std::string_view> lines,
                                           const PlatformConfig& config) {
  const PreflopInfo posts = parse_preflop(lines, config);
  PlayerCommitmentTrackerAnte tracker;
  for (const auto* list : {&posts.antes, &posts.blinds}) {
    for (const auto& post : *list) {
      if (post.action == "ante" || is_blind_word(post.action, config)) {
        tracker.add(post.player, post.amount);
      }
    }
  }
  return tracker.result();
}

PreflopContributionCalculator::PreflopContributionCalculator(
    CommitmentMap blind_amounts, std::set<std::string> allin_blind_players,
    const PlatformConfig& config)
    : m_blinds(std::move(blind_amounts)),
      m_allin_blinds(std::move(allin_blind_players)),
      m_config(&config) {}

CommitmentMap PreflopContributionCalculator::calculate(
    const PreflopInfo& preflop, std::span<const std::string_view> raw_lines) const {
  PreflopCommitmentTracker tracker;
  // What each player has in front of them on this street, posts included.
  CommitmentMap already_in;

  // Posts among these lines themselves (only when they start before the cards).
  for (const auto* list : {&preflop.antes, &preflop.blinds}) {
    for (const auto& post : *list) {
      tracker.add(post.player, post.amount);
      already_in.insert_or_assign(std::string(trim(post.player)), post.amount);
    }
  }
  // The header blinds were counted with the posts; they only raise what the
  // player has in front of them, unless a smaller post stands here.
  for (const auto& [player, blind] : m_blinds) {
    double& in = already_in.insert_or_assign(player, already_in.value(player, blind));
    if (in < blind) {
      tracker.add(player, blind - in);
      in = blind;
    }
  }

  for (const auto& entry : preflop.actions) {
    const std::string word = preflop_word(entry.action);
    const std::string key(trim(entry.player));
    double& in = already_in[key];
    tracker.ensure(entry.player);
    if (word == "bet" || word == "call") {
      tracker.add(entry.player, entry.amount);
      in += entry.amount;
    } else if (word == "raise") {
      const double added = entry.amount - in;
      if (added > 0) {
        tracker.add(entry.player, added);
        in = entry.amount;
      }
    } else if (word == "allin") {
      // CoinPoker's all-in states what the player adds; a blind already in
      // front of them beyond what they put in here is not charged twice.
      const double seed = m_allin_blinds.count(key) ? 0.0 : m_blinds.value(key, 0.0);
      const double phantom = std::max(0.0, in - tracker.get(entry.player) - seed);
      const double added = std::max(0.0, entry.amount - phantom);
      if (added > 0) tracker.add(entry.player, added);
      in += entry.amount;
    }
  }

  for (std::string_view line : raw_lines) {
    if (auto refund = m_config->extract_refund(line)) {
      const std::string* known = find_name_nocase(tracker.map(), refund->player);
      tracker.subtract(known ? *known : refund->player, refund->amount);
    }
  }

  for (const auto* list : {&preflop.antes, &preflop.blinds, &preflop.actions}) {
    for (const auto& entry : *list) tracker.ensure(entry.player);
  }
  for (const auto& [player, blind] : m_blinds) tracker.ensure(player);
  return tracker.result();
}

CommitmentMap calculate_preflop_contributions(
    std::span<const std::string_view> preflop_lines,
    std::optional<std::span<const std::string_view>> header_lines, double btb_level,
    const PlatformConfig& config) {
  const PreflopInfo preflop = parse_preflop(preflop_lines, config);
  CommitmentMap blinds;
  std::set<std::string> allin_blinds;
  if (header_lines) {
    // Compiled once per format; reading posts keeps no state, so threads share them.
    static const HeaderParser pokerstars(&POKERSTARS);
    static const HeaderParser coinpoker(&COINPOKER);
    const HeaderParser& header = config.is_coinpoker() ? coinpoker : pokerstars;
    for (const auto& post : header.parse_actions(*header_lines)) {
      if (!is_blind_word(post.action, config)) continue;
      if (post.is_allin && btb_level > 0) {
        allin_blinds.insert(post.player);
        blinds.insert_or_assign(post.player, btb_level);
      } else {
        blinds.insert_or_assign(post.player, post.amount);
      }
    }
  }
  return PreflopContributionCalculator(std::move(blinds), std::move(allin_blinds), config)
      .calculate(preflop, preflop_lines);
}

}  // namespace velmarn
