/*
 * Cuts a hand's text into posts, preflop, flop, turn and river at its marker lines, has each
 * part's chips counted separately, and adds the results per player. The sections are views into
 * the line list, which in turn points into the hand text, so both must outlive them. Each
 * section's end markers are the next one's start markers, so neighbouring sections do not overlap.
 */
#include "player_commit/total_player_commit.h"

#include <re2/re2.h>

#include "parsing/text_util.h"
#include "player_commit/preflop_commit.h"
#include "player_commit/street_commit.h"

namespace velmarn {
namespace {

bool holds_any(std::string_view line, const std::vector<std::string>& markers) {
  for (const auto& m : markers) {
    if (line.find(m) != std::string_view::npos) return true;
  }
  return false;
}

struct Markers {
  std::vector<std::string> ante_start{"Table"};
  std::vector<std::string> ante_end{"*** HOLE CARDS ***"};
  // Both spellings are needed because matching is by substring, and "*** FIRST FLOP ***" does not
  // contain "*** FLOP ***".
  std::vector<std::string> preflop_end{"*** FLOP ***", "*** FIRST FLOP ***"};
  std::vector<std::string> flop_end{"*** TURN ***", "*** FIRST TURN ***"};
  std::vector<std::string> turn_end{"*** RIVER ***", "*** FIRST RIVER ***"};
  std::vector<std::string> river_end;

  explicit Markers(const std::string& showdown_word)
      : river_end{"*** " + showdown_word + " ***", "*** FIRST " + showdown_word + " ***"} {}
};

const Markers& markers_for(const PlatformConfig& config) {
  static const Markers pokerstars(POKERSTARS.showdown_marker);
  static const Markers coinpoker(COINPOKER.showdown_marker);
  return config.is_coinpoker() ? coinpoker : pokerstars;
}

}  // namespace

std::vector<std::string_view> hand_lines(std::string_view text) {
  auto lines = split_lines(text);
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return lines;
}

std::span<const std::string_view> TotalPlayerCommit::extract_section(
    std::span<const std::string_view> lines, const std::vector<std::string>& start_markers,
    const std::vector<std::string>& end_markers) {
  std::size_t start = 0;
  while (start < lines.size() && !holds_any(lines[start], start_markers)) ++start;
  if (start == lines.size()) return {};
  // The search for the end begins after the start line, so a start line that also holds an end
  // marker does not close its own section.
  std::size_t end = start + 1;
  while (end < lines.size() && !holds_any(lines[end], end_markers)) ++end;
  return lines.subspan(start, end - start);
}

double TotalPlayerCommit::btb_level(std::string_view first_line) {
  // The first number after "(" that stands before a "/" inside the parentheses.
  static const RE2 pattern(R"(\([^0-9,.)]*([0-9,.]+)[^/)]*/[^)]*\))");
  std::string number;
  // The match may begin at a later parenthesis, so one without a number and a slash is passed
  // over.
  if (!RE2::PartialMatch(re2::StringPiece(first_line.data(), first_line.size()), pattern,
                         &number)) {
    return 0.0;
  }
  return read_amount_text(number, true);
}

CommitmentMap TotalPlayerCommit::calculate(std::string_view hand_text) const {
  const PlatformConfig& config = m_config ? *m_config : detect_platform(hand_text);
  const Markers& m = markers_for(config);
  const auto lines = hand_lines(hand_text);

  const auto ante = extract_section(lines, m.ante_start, m.ante_end);
  const auto preflop = extract_section(lines, m.ante_end, m.preflop_end);
  const auto flop = extract_section(lines, m.preflop_end, m.flop_end);
  const auto turn = extract_section(lines, m.flop_end, m.turn_end);
  const auto river = extract_section(lines, m.turn_end, m.river_end);

  const double btb = config.is_coinpoker() && !lines.empty() ? btb_level(lines.front()) : 0.0;

  // The ante section is used twice: the first call counts its posts, the second only learns which
  // blinds already stand in front of players. With a blind of 2 posted there, a preflop raise to 6
  // adds 4, for a total of 6.
  const CommitmentMap maps[] = {
      calculate_ante_contributions(ante, config),
      calculate_preflop_contributions(preflop, ante, btb, config),
      calculate_flop_contributions(flop, config),
      calculate_turn_contributions(turn, config),
      calculate_river_contributions(river, config),
  };
  CommitmentMap total;
  for (const auto& map : maps) {
    for (const auto& [player, amount] : map) {
      double& t = total[player];
      // Rounding after each addition keeps binary fractions from piling up: 0.1 + 0.2 is stored as
      // 0.3.
      t = round2(t + amount);
    }
  }
  return total;
}

}  // namespace velmarn
