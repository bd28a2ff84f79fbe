#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/platform_config.h"
#include "parsing/summary.h"
#include "player_commit/commitment_tracker.h"
#include "player_commit/total_player_commit.h"

namespace velmarn {

using Lines = std::span<const std::string_view>;

struct AllInEVResult {
  std::string player;
  double equity_percentage = 0.0;  // equity x 100
  double total_investment = 0.0;
  double expected_value = 0.0;
};

struct FlopAllInEVResult {
  std::string player;
  double committed_amount = 0.0;
  double expected_value = 0.0;
  double equity_percentage = 0.0;
};

struct TurnAllInEVResult {
  std::string player;
  double committed_amount = 0.0;
  double expected_value = 0.0;
  double equity_percentage = 0.0;
};

struct ShowdownEVResult {
  std::string player;
  double equity_percentage = 0.0;  // always 0: the actual result
  double expected_value = 0.0;
  double committed_amount = 0.0;
};

struct FoldEVResult {
  std::string player;
  double committed_amount = 0.0;
  double expected_value = 0.0;
};

// The board of a summary: "Board [ ... ]" in any letter case, split at blanks;
// empty without one.
std::vector<std::string> summary_board(std::string_view summary_text);

// Shared by the all-in calculators: the format and its summary reader.
class AllInCalculatorBase {
 public:
  explicit AllInCalculatorBase(const PlatformConfig& config = POKERSTARS);
  virtual ~AllInCalculatorBase();
  const PlatformConfig& config() const { return *m_config; }

 protected:
  SummaryInfo read_summary(std::string_view summary_text) const;

  const PlatformConfig* m_config;
  std::unique_ptr<SummaryParser> m_summary;
};

// Two players all-in preflop: equity on an empty board times the net pot,
// minus the posts and preflop chips.
class PreflopAllInEVCalculator : public AllInCalculatorBase {
 public:
  using AllInCalculatorBase::AllInCalculatorBase;
  std::vector<AllInEVResult> calculate_ev(Lines header_lines, Lines preflop_lines,
                                          std::string_view summary_text,
                                          int iterations = 100000) const;
};

// All-in on the flop with fewer than three players: equity on the flop cards.
class FlopAllInEVCalculator : public AllInCalculatorBase {
 public:
  using AllInCalculatorBase::AllInCalculatorBase;
  std::vector<FlopAllInEVResult> calculate_ev(Lines header_lines, Lines preflop_lines,
                                              Lines flop_lines, std::string_view summary_text,
                                              int iterations = 100000) const;
};

// All-in on the turn: equity on four cards; the net pot is every player's
// contribution minus the rake.
class TurnAllInEVCalculator : public AllInCalculatorBase {
 public:
  using AllInCalculatorBase::AllInCalculatorBase;
  std::vector<TurnAllInEVResult> calculate_ev(Lines header_lines, Lines preflop_lines,
                                              Lines flop_lines, Lines turn_lines,
                                              std::string_view summary_text,
                                              int iterations = 100000) const;
};

// A showdown without an earlier all-in: the actual result of every player who
// showed or mucked.
class ShowdownEVCalculator : public AllInCalculatorBase {
 public:
  using AllInCalculatorBase::AllInCalculatorBase;
  std::vector<ShowdownEVResult> calculate_ev(Lines header_lines, Lines preflop_lines,
                                             Lines flop_lines, Lines turn_lines, Lines river_lines,
                                             Lines summary_lines,
                                             const CommitmentMap* commitments = nullptr) const;
};

// Every player who folded loses what they put in.
class FoldEVCalculator {
 public:
  explicit FoldEVCalculator(const PlatformConfig& config = POKERSTARS) : m_config(&config) {}
  std::vector<FoldEVResult> calculate_ev(Lines header_lines, Lines preflop_lines, Lines flop_lines,
                                         Lines turn_lines, Lines river_lines, Lines summary_lines,
                                         const CommitmentMap* commitments = nullptr) const;

 private:
  const PlatformConfig* m_config;
};

}  // namespace velmarn
