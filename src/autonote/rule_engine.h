#pragma once

// Evaluates the note rules over one player's statistic breakdowns. Touches no
// database and keeps nothing between calls.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "autonote/note_hit.h"
#include "autonote/rule_loader.h"
#include "shared/ordered_map.h"

namespace velmarn {

// Minimum sample of a cell by depth 0 to 3.
inline constexpr std::array<std::int64_t, 4> NOTE_MIN_SAMPLE_BY_DEPTH = {10, 20, 30, 50};
inline constexpr int MAX_HITS_PER_STAT = 3;

// One cell of a breakdown: position "ALL" at depth 0.
struct NoteCell {
  std::string position;
  std::optional<int> player_count;
  std::optional<std::string> stack_range;
  int depth = 0;
  std::optional<double> value;
  std::int64_t sample = 0;
};

// A statistic's breakdown as the engine reads it: cells from the most specific
// to the least (depth 3, then the player-count cells and the stack cells of
// depth 2, then positions, then "ALL"), each map in its own order.
class NoteBreakdown {
 public:
  // Files the cell under its kind by the dimensions it sets (its depth
  // follows from them); cells of one kind keep the order they came in.
  void add(std::string position, std::optional<int> player_count,
           std::optional<std::string> stack_range, std::optional<double> value,
           std::int64_t sample);
  // Every cell in visiting order.
  std::vector<const NoteCell*> cells() const;
  // The cell with these dimensions, or nullptr.
  const NoteCell* find(const std::string& position, std::optional<int> player_count,
                       const std::optional<std::string>& stack_range) const;
  bool empty() const;

 private:
  // Depth 3; depth 2 with player count; depth 2 with stack range; depth 1; depth 0.
  std::array<std::vector<NoteCell>, 5> m_kinds;
};

using NoteBreakdowns = OrderedMap<std::string, NoteBreakdown>;

class RuleEngine {
 public:
  // Keeps the active rules, by priority descending, then name.
  explicit RuleEngine(std::vector<NoteRule> rules);

  // Raises NoteTemplateError for a template with another placeholder and
  // ValueError for a threshold that is not a number.
  NoteHits eval_player(const std::string& player_name, const NoteBreakdowns& breakdowns) const;

  const std::vector<NoteRule>& rules() const { return m_rules; }

 private:
  NoteHits eval_rule(const NoteRule& rule, const NoteBreakdowns& breakdowns) const;

  std::vector<NoteRule> m_rules;
};

}  // namespace velmarn
