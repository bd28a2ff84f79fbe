#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/hand_parser.h"
#include "parsing/platform_config.h"
#include "player_commit/commitment_tracker.h"

namespace velmarn {

// How much each player put into a hand, from the hand's text: posts, preflop
// and the three streets, uncalled bets taken off. The import stores it as the
// player's total and the EV calculators subtract it.
class TotalPlayerCommit {
 public:
  // nullptr: each call detects the format from the hand text.
  explicit TotalPlayerCommit(const PlatformConfig* config = nullptr) : m_config(config) {}

  // Player -> amount (2 decimals), in the order the sections first meet them.
  // Only the hand text is read; parser errors (an unreadable amount) pass out.
  CommitmentMap calculate(const HandHistoryInfo& parsed, std::string_view hand_text) const {
    return calculate(hand_text);
  }
  CommitmentMap calculate(std::string_view hand_text) const;

  // The lines from the first one containing a start marker (included) up to
  // the first later one containing an end marker (excluded), or to the end.
  // Empty without a start line. Markers match as substrings.
  static std::span<const std::string_view> extract_section(
      std::span<const std::string_view> lines, const std::vector<std::string>& start_markers,
      const std::vector<std::string>& end_markers = {});

  // The CoinPoker button-blind size from the hand's first line, e.g.
  // "(₮0.50/₮0.25)" -> 0.5; 0.0 when the line has no such part.
  static double btb_level(std::string_view first_line);

 private:
  const PlatformConfig* m_config;
};

// The hand's lines, cut at line feeds, without carriage returns.
std::vector<std::string_view> hand_lines(std::string_view text);

}  // namespace velmarn
