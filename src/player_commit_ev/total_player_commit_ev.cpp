/*
 * Chooses how one hand is valued and collects the EV of its players. calculate cuts the text into
 * street sections, reads shown cards, commitments and summary, and then takes one route: a sole
 * winner, pot layers, the calculator of the first all-in street, or the showdown. Fold values are
 * joined to the result on each route. Calculators are built once per format and kept, while m_seed
 * and m_last_type are rewritten by each call, so calls on one instance must not overlap.
 */
#include "player_commit_ev/total_player_commit_ev.h"

#include <span>
#include <string_view>
#include <vector>

#include "parsing/board.h"
#include "parsing/hole_cards.h"
#include "parsing/summary.h"
#include "player_commit/total_player_commit.h"
#include "player_commit_ev/allin_ev.h"

namespace velmarn {
namespace {

bool begins_with_any(std::string_view line, const std::vector<std::string>& markers) {
  for (const auto& m : markers) {
    if (line.starts_with(m)) return true;
  }
  return false;
}

// From the first line beginning with a start marker up to (not including) the
// first later line beginning with an end marker; empty without a start line.
Lines section(Lines lines, const std::vector<std::string>& start,
              const std::vector<std::string>& end) {
  std::size_t first = 0;
  while (first < lines.size() && !begins_with_any(lines[first], start)) ++first;
  if (first == lines.size()) return {};
  // The search starts after the opening line, so a line that matches both marker lists does not
  // close its own section. Without an end marker the section runs to the last line.
  std::size_t last = first + 1;
  while (last < lines.size() && !begins_with_any(lines[last], end)) ++last;
  return lines.subspan(first, last - first);
}

struct Sections {
  Lines header, preflop, flop, turn, river, summary;
  std::string summary_text;
};

// The end markers of one street are the start markers of the next, so the line that closes the
// preflop section opens the flop. A street whose start marker does not occur is left empty.
Sections cut_sections(Lines lines, const PlatformConfig& config) {
  static const std::vector<std::string> TABLE{"Table"}, TOTAL_POT{"Total pot"}, NONE;
  const auto& m = config.section_markers();
  Sections s;
  s.header = section(lines, TABLE, m.at("ante_end"));
  s.preflop = section(lines, m.at("ante_end"), m.at("preflop_end"));
  s.flop = section(lines, m.at("preflop_end"), m.at("flop_end"));
  s.turn = section(lines, m.at("flop_end"), m.at("turn_end"));
  s.river = section(lines, m.at("turn_end"), m.at("river_end"));
  // NONE holds no markers, so nothing ends the summary before the text does.
  s.summary = section(lines, TOTAL_POT, NONE);
  for (std::string_view line : s.summary) {
    // The first line begins with "Total pot", so an empty text here means the first line, and no
    // newline leads or trails.
    if (!s.summary_text.empty()) s.summary_text.push_back('\n');
    s.summary_text.append(line);
  }
  return s;
}

bool any_allin(const std::vector<ActionEntry>& actions) {
  for (const auto& a : actions) {
    if (a.is_allin) return true;
  }
  return false;
}

}  // namespace

struct TotalPlayerEV::CalculatorSet {
  explicit CalculatorSet(const PlatformConfig& config)
      : config(config),
        preflop(config),
        flop(config),
        turn(config),
        showdown(config),
        fold(config),
        summary(&config),
        commit(&config) {}

  // Held by reference, so the configuration must outlive the set, which is kept as long as its
  // TotalPlayerEV.
  const PlatformConfig& config;
  PreflopAllInEVCalculator preflop;
  FlopAllInEVCalculator flop;
  TurnAllInEVCalculator turn;
  ShowdownEVCalculator showdown;
  FoldEVCalculator fold;
  SummaryParser summary;
  TotalPlayerCommit commit;
};

TotalPlayerEV::TotalPlayerEV(const PlatformConfig* config) : m_config(config) {}

// Defined here because destroying the unique_ptr needs the complete CalculatorSet, which the
// header only declares.
TotalPlayerEV::~TotalPlayerEV() = default;

// Sets are keyed by name alone: a second configuration of the same name gets the set built for the
// first. Each set is on the heap, so its address does not depend on where the map keeps the
// pointer.
TotalPlayerEV::CalculatorSet& TotalPlayerEV::calculators(const PlatformConfig& config) {
  if (auto* set = m_sets.get(config.name)) return **set;
  return *m_sets.insert_or_assign(config.name, std::make_unique<CalculatorSet>(config));
}

EVMap TotalPlayerEV::calculate(const HandHistoryInfo& parsed, std::string_view hand_text,
                               const std::optional<std::string>& hand_id, std::optional<int> seed) {
  m_seed = seed;
  // Cleared before any work, so after an exception it is empty or names the route that failed, not
  // the previous hand's.
  m_last_type.clear();
  const PlatformConfig& config = m_config ? *m_config : detect_platform(hand_text);
  CalculatorSet& calc = calculators(config);

  // The sections are subspans of this list, so it has to outlive them.
  const auto lines = hand_lines(hand_text);
  const Sections s = cut_sections(lines, config);

  const auto carded = HoleCardsParser(s.summary_text).parse();
  const CommitmentMap commitments = calc.commit.calculate(parsed, hand_text);
  const SummaryInfo summary = summary_base(calc.summary.parse(s.summary_text));

  CardedPlayers active;
  for (const auto& [player, cards] : carded) {
    // Cards alone do not make a contender; a player must also have put chips in.
    if (commitments.value(player, 0.0) > 0) active.insert_or_assign(player, cards);
  }

  auto fold_evs = [&] {
    EVMap out;
    for (const auto& r : calc.fold.calculate_ev(s.header, s.preflop, s.flop, s.turn, s.river,
                                                s.summary, &commitments)) {
      out.insert_or_assign(r.player, r.expected_value);
    }
    return out;
  };
  // The pot went to one player without a contest.
  auto single_winner = [&] {
    m_last_type = "single_winner";
    EVMap out = fold_evs();
    if (!summary.winners.empty()) {
      const std::string& winner = summary.winners.front().player;
      out.erase(winner);
      // A pot of 30 with rake 1, of which the winner put in 10, gives 30 - 1 - 10 = 19. Without a
      // listed winner only the fold values are returned.
      out.insert_or_assign(winner,
                           summary.total_pot - summary.rake - commitments.value(winner, 0.0));
    }
    return out;
  };
  auto with_folders = [&](EVMap result) {
    for (const auto& [player, ev] : fold_evs()) result.insert(player, ev);
    return result;
  };

  if (active.size() < 2) return single_winner();

  // Posts are not actions: a button blind posted all-in does not count here.
  const bool preflop_allin = any_allin(parsed.preflop_actions.actions);
  // A street that was not reached has no info and counts as no all-in.
  const bool flop_allin = parsed.flop_info && any_allin(parsed.flop_info->actions);
  const bool turn_allin = parsed.turn_info && any_allin(parsed.turn_info->actions);
  const bool river_allin = parsed.river_info && any_allin(parsed.river_info->actions);

  // The two-way calculators value the whole pot as contested by the two
  // players who showed. When their commitments differ, others kept betting
  // after the all-in (a side pot, perhaps won by a fold): only pot layers
  // value that right.
  bool side_pot = false;
  for (const auto& [player, cards] : active) {
    // Each commitment is compared with the first active player's, and one difference is enough.
    // The comparison is exact, with no tolerance.
    side_pot = side_pot || commitments.value(player, 0.0) !=
                               commitments.value(active.items().front().first, 0.0);
  }
  const bool before_river = preflop_allin || flop_allin || turn_allin;

  EVMap result;
  // Three or more active players go to the layers after an all-in on any street, two only when it
  // came before the river and their commitments differ. Two players with 40 and 100 after a
  // preflop all-in are layered; with 100 each they go to the preflop calculator.
  if ((before_river || river_allin) && (active.size() >= 3 || (before_river && side_pot))) {
    CommitmentMap positive;
    for (const auto& [player, amount] : commitments) {
      // build_pot_layers takes only amounts above 0. Uncarded players stay in, since their chips
      // belong to the pot.
      if (amount > 0) positive.insert_or_assign(player, amount);
    }
    if (positive.size() < 2) return single_winner();
    m_last_type = "multiway_allin";
    // A hand run twice is valued on its first board.
    const auto board = BoardParser(std::string(hand_text)).parse().all;
    result = calculate_multiway_ev(parsed, active, positive, board, 500000, summary.rake, hand_id,
                                   m_seed);
  } else if (preflop_allin) {
    // The streets are tested in order, so with all-ins both preflop and on the flop the hand is
    // valued from the preflop one.
    m_last_type = "preflop_allin";
    for (const auto& r : calc.preflop.calculate_ev(s.header, s.preflop, s.summary_text)) {
      result.insert_or_assign(r.player, r.expected_value);
    }
  } else if (flop_allin) {
    m_last_type = "flop_allin";
    for (const auto& r : calc.flop.calculate_ev(s.header, s.preflop, s.flop, s.summary_text)) {
      result.insert_or_assign(r.player, r.expected_value);
    }
  } else if (turn_allin) {
    m_last_type = "turn_allin";
    for (const auto& r :
         calc.turn.calculate_ev(s.header, s.preflop, s.flop, s.turn, s.summary_text)) {
      result.insert_or_assign(r.player, r.expected_value);
    }
  } else {
    // Reached without an all-in, or with two active players whose only all-in was on the river,
    // when no card was left to come.
    m_last_type = "showdown";
    for (const auto& r : calc.showdown.calculate_ev(s.header, s.preflop, s.flop, s.turn, s.river,
                                                    s.summary, &commitments)) {
      result.insert_or_assign(r.player, r.expected_value);
    }
  }
  return with_folders(std::move(result));
}

}  // namespace velmarn
