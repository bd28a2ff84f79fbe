/*
 * Works out an expected value per player from the sections of one hand. The all-in calculators
 * take the cards from the summary, the chips from the contribution functions and the equity from
 * calculate_equity, then subtract a player's own chips from their share of the pot after rake. The
 * showdown and fold calculators use no equity: they book the actual result from commitments that
 * are passed in or, when null, computed here. Players are joined to their chips by name and to
 * their equity by position, so both the spelling and the list order must hold.
 */
#include "player_commit_ev/allin_ev.h"

#include <algorithm>
#include <cctype>

#include <re2/re2.h>

#include "oddsmill_binding/oddsmill_binding.h"
#include "parsing/hole_cards.h"
#include "parsing/text_util.h"
#include "player_commit/preflop_commit.h"
#include "player_commit/street_commit.h"
#include "player_commit_ev/multiway_allin_ev.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

re2::StringPiece piece(std::string_view s) {
  return {s.data(), s.size()};
}

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF, which bytes of non-ASCII names can be where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Puts a line feed between lines, also across section borders, but none at the end. Empty sections
// add nothing.
std::string joined(std::initializer_list<Lines> sections) {
  std::string text;
  for (Lines section : sections) {
    for (std::string_view line : section) {
      if (!text.empty()) text.push_back('\n');
      text.append(line);
    }
  }
  return text;
}

// Keeps the order of the players, which lets the callers read equities[i] as the equity of player
// i.
std::vector<HandInput> hands_of(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& players) {
  std::vector<HandInput> hands;
  hands.reserve(players.size());
  for (const auto& [player, cards] : players) hands.emplace_back(cards);
  return hands;
}

// The first n cards (or all there are).
std::vector<std::string> first_cards(std::vector<std::string> board, std::size_t n) {
  // Only shortens: a five-card board cut to 3 leaves the flop, while a board of two cards stays at
  // two.
  if (board.size() > n) board.resize(n);
  return board;
}

}  // namespace

std::vector<std::string> summary_board(std::string_view summary_text) {
  // The lazy group together with the blanks around it leaves the cards without outer spaces, and
  // the first board in the text is the one used.
  static const RE2 pattern(R"((?i)Board\s*\[\s*([^\]]*?)\s*\])");
  std::string cards;
  if (!RE2::PartialMatch(piece(summary_text), pattern, &cards)) return {};
  return split_words(cards);
}

// The format is kept by address here and handed to the summary reader as a pointer, so it must
// outlive the calculator.
AllInCalculatorBase::AllInCalculatorBase(const PlatformConfig& config)
    : m_config(&config), m_summary(std::make_unique<SummaryParser>(&config)) {}

AllInCalculatorBase::~AllInCalculatorBase() = default;

SummaryInfo AllInCalculatorBase::read_summary(std::string_view summary_text) const {
  return summary_base(m_summary->parse(summary_text));
}

std::vector<AllInEVResult> PreflopAllInEVCalculator::calculate_ev(Lines header_lines,
                                                                  Lines preflop_lines,
                                                                  std::string_view summary_text,
                                                                  int iterations) const {
  const auto carded = HoleCardsParser(std::string(summary_text)).parse();
  // Checked before the equity run, as there is nothing to compare with fewer than two known hands.
  if (carded.size() < 2) throw ValueError(MINIMUM_PLAYERS_ERROR);
  const auto equities = calculate_equity(hands_of(carded), iterations);

  const auto ante = calculate_ante_contributions(header_lines, config());
  // The 0.0 is the button-blind level. With it, a header blind is seeded at the amount posted,
  // even one posted all-in.
  const auto preflop = calculate_preflop_contributions(preflop_lines, header_lines, 0.0, config());
  const SummaryInfo summary = read_summary(summary_text);
  const double net_pot = summary.total_pot - summary.rake;

  std::vector<AllInEVResult> out;
  for (std::size_t i = 0; i < carded.size(); ++i) {
    const auto& player = carded[i].first;
    const double investment = ante.value(player, 0.0) + preflop.value(player, 0.0);
    const double equity = equities[i].equity;
    // With a pot of 20.5, a rake of 0.5, an equity of 0.6 and 10 invested, the value is 0.6 * 20 -
    // 10 = 2.
    out.push_back({player, equity * 100.0, investment, equity * net_pot - investment});
  }
  return out;
}

std::vector<FlopAllInEVResult> FlopAllInEVCalculator::calculate_ev(Lines header_lines,
                                                                   Lines preflop_lines,
                                                                   Lines flop_lines,
                                                                   std::string_view summary_text,
                                                                   int iterations) const {
  const auto carded = HoleCardsParser(std::string(summary_text)).parse();
  const auto ante = calculate_ante_contributions(header_lines, config());
  const auto preflop = calculate_preflop_contributions(preflop_lines, header_lines, 0.0, config());
  const auto flop = calculate_flop_contributions(flop_lines, config());

  // Those who put chips in on the flop; when only one did (the all-in was
  // called with chips already in), everyone with chips in.
  std::vector<std::pair<std::string, std::vector<std::string>>> in_hand;
  for (const auto& c : carded) {
    // A player without a flop entry reads as 0 and is left out of this first choice.
    if (flop.value(c.first, 0.0) > 0) in_hand.push_back(c);
  }
  // The list is rebuilt from scratch, so a player found in the first pass is not entered twice.
  // Chips from the posts, preflop and flop all count here.
  if (in_hand.size() < 2) {
    in_hand.clear();
    for (const auto& c : carded) {
      const double total =
          ante.value(c.first, 0.0) + preflop.value(c.first, 0.0) + flop.value(c.first, 0.0);
      if (total > 0) in_hand.push_back(c);
    }
  }
  // The summary shows the board as it stood at the end, so later cards are cut off to get the
  // equity at the time of the flop.
  const auto board = first_cards(summary_board(summary_text), 3);
  // Tested only after the wider choice above, so a single flop contributor alone does not raise
  // the error.
  if (in_hand.size() < 2) throw ValueError(MINIMUM_PLAYERS_ERROR);
  const auto equities = calculate_equity(hands_of(in_hand), iterations, board);

  const SummaryInfo summary = read_summary(summary_text);
  const double net_pot = summary.total_pot - summary.rake;
  std::vector<FlopAllInEVResult> out;
  for (std::size_t i = 0; i < in_hand.size(); ++i) {
    const auto& player = in_hand[i].first;
    const double committed =
        ante.value(player, 0.0) + preflop.value(player, 0.0) + flop.value(player, 0.0);
    const double equity = equities[i].equity;
    out.push_back({player, committed, equity * net_pot - committed, equity * 100.0});
  }
  return out;
}

std::vector<TurnAllInEVResult> TurnAllInEVCalculator::calculate_ev(
    Lines header_lines, Lines preflop_lines, Lines flop_lines, Lines turn_lines,
    std::string_view summary_text, int iterations) const {
  auto carded = HoleCardsParser(std::string(summary_text)).parse();
  // Must come before the hands are built, because the equities follow this order. Results are
  // therefore listed by name, ignoring case, and names equal in that sense keep their summary
  // order.
  std::stable_sort(carded.begin(), carded.end(),
                   [](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });

  CommitmentMap contributions;
  const CommitmentMap maps[] = {
      calculate_ante_contributions(header_lines, config()),
      calculate_preflop_contributions(preflop_lines, header_lines, 0.0, config()),
      calculate_flop_contributions(flop_lines, config()),
      calculate_turn_contributions(turn_lines, config()),
  };
  for (const auto& map : maps) {
    // A player missing from a street simply gets nothing added, and one seen for the first time
    // starts at 0.
    for (const auto& [player, amount] : map) contributions[player] += amount;
  }
  const auto board = first_cards(summary_board(summary_text), 4);
  if (carded.size() < 2) throw ValueError(MINIMUM_PLAYERS_ERROR);
  const auto equities = calculate_equity(hands_of(carded), iterations, board);

  const SummaryInfo summary = read_summary(summary_text);
  // Chips of players who folded belong to the pot too, so the sum runs over all contributions and
  // not just the players with known cards: 10 + 10 + 2 with a rake of 1 gives 21.
  double net_pot = -summary.rake;
  for (const auto& [player, amount] : contributions) net_pot += amount;
  std::vector<TurnAllInEVResult> out;
  for (std::size_t i = 0; i < carded.size(); ++i) {
    const auto& player = carded[i].first;
    const double committed = contributions.value(player, 0.0);
    const double equity = equities[i].equity;
    out.push_back({player, committed, equity * net_pot - committed, equity * 100.0});
  }
  return out;
}

std::vector<ShowdownEVResult> ShowdownEVCalculator::calculate_ev(
    Lines header_lines, Lines preflop_lines, Lines flop_lines, Lines turn_lines, Lines river_lines,
    Lines summary_lines, const CommitmentMap* commitments) const {
  CommitmentMap computed;
  // The pointer may end up aimed at the local map, which is declared outside this block so that it
  // lives until the function returns.
  if (!commitments) {
    computed = TotalPlayerCommit(m_config).calculate(
        joined({header_lines, preflop_lines, flop_lines, turn_lines, river_lines, summary_lines}));
    commitments = &computed;
  }
  const std::string summary_text = joined({summary_lines});
  OrderedMap<std::string, double> winnings;
  for (const auto& w : read_summary(summary_text).winners) {
    winnings.insert_or_assign(w.player, w.amount);
  }

  // The name is matched lazily and a parenthesised part after it is skipped, so "Seat 3: Ann
  // (button) showed" yields "Ann".
  static const RE2 showed(R"(Seat \d+: (.+?)(?:\s*\([^)]*\))?\s+showed)");
  static const RE2 mucked(R"(Seat \d+: ([^:]+?)(?:\s*\([^)]*\))?\s+mucked)");
  std::vector<std::string> players;
  for (std::string_view line : summary_lines) {
    std::string name;
    if (RE2::PartialMatch(piece(line), showed, &name) ||
        RE2::PartialMatch(piece(line), mucked, &name)) {
      std::string trimmed(trim(name));
      // Keeps a player once, at the place of their first matching line.
      if (std::find(players.begin(), players.end(), trimmed) == players.end()) {
        players.push_back(std::move(trimmed));
      }
    }
  }

  std::vector<ShowdownEVResult> out;
  for (const auto& player : players) {
    const double committed = commitments->value(player, 0.0);
    const double won = winnings.value(player, 0.0);
    // Someone who won 30 after putting in 12 gets 18. A player without a recorded win loses the
    // full 12.
    out.push_back({player, 0.0, won > 0 ? won - committed : -committed, committed});
  }
  return out;
}

std::vector<FoldEVResult> FoldEVCalculator::calculate_ev(Lines header_lines, Lines preflop_lines,
                                                         Lines flop_lines, Lines turn_lines,
                                                         Lines river_lines, Lines summary_lines,
                                                         const CommitmentMap* commitments) const {
  CommitmentMap computed;
  if (!commitments) {
    computed = TotalPlayerCommit(m_config).calculate(
        joined({header_lines, preflop_lines, flop_lines, turn_lines, river_lines}));
    commitments = &computed;
  }
  std::vector<std::string> fold_lines;  // lower-cased
  for (Lines section : {header_lines, preflop_lines, flop_lines, turn_lines, river_lines}) {
    for (std::string_view line : section) {
      std::string l = lower(line);
      // Lines are stored in lower case because the names below are lowered the same way before
      // comparing.
      if (l.find(": folds") != std::string::npos) fold_lines.push_back(std::move(l));
    }
  }
  std::vector<FoldEVResult> out;
  // Going through the commitments gives at most one result per entry, in their order. A player who
  // folded but has no entry is not reported, while one with an entry of 0 is.
  for (const auto& [player, committed] : *commitments) {
    // The name must be the line's whole player part: "Bob" did not fold
    // because "Bobby: folds".
    const std::string name = lower(trim(player)) + ":";
    const bool folded = std::any_of(fold_lines.begin(), fold_lines.end(),
                                    [&](const std::string& l) { return l.starts_with(name); });
    // Chips put in before the fold are lost whole: 5 committed gives an expected value of -5.
    if (folded) out.push_back({player, committed, -committed});
  }
  return out;
}

}  // namespace velmarn
