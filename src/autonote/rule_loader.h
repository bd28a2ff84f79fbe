#pragma once

// The note rules of note_rules as records, read and checked.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/errors.h"

namespace velmarn {

inline const std::vector<std::string> SUPPORTED_OPS = {">=", "<=", "between", "sum_of"};

// A rule whose conditions are malformed.
class RuleLoadError : public ValueError {
 public:
  using ValueError::ValueError;
};

struct NoteRule {
  std::optional<int> rule_id;
  std::string rule_name;
  std::string category;
  bool active = true;
  int priority = 0;
  // Each none = any cell.
  std::optional<std::string> filter_position;
  std::optional<std::string> filter_stack_range;
  std::optional<int> filter_player_count;
  nlohmann::json conditions = nlohmann::json::object();
  std::string template_text;
  int min_sample_size = 5;

  // The statistics the rule reads: "stat_ids" for "sum_of", else "stat_id"
  // (empty when the conditions name none).
  std::vector<std::string> stat_ids() const;
  std::string op() const;
};

// Raises RuleLoadError with the message of the first fault of the rule's
// conditions.
void validate_rule(const NoteRule& rule);

// Sorts by priority descending, then rule name in code-point order.
void sort_rules(std::vector<NoteRule>& rules);

// The rules ordered by priority descending, then name. A malformed row raises
// RuleLoadError (no partial list); any other failure, a database error
// included, raises too.
std::vector<NoteRule> read_note_rules(bool active_only = true);

// As read_note_rules, but a database error is logged as a warning and gives
// an empty list (a malformed rule still raises).
std::vector<NoteRule> load_rules(bool active_only = true);

}  // namespace velmarn
