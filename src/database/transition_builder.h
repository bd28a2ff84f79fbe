#pragma once

// action_transitions: every sized bet or raise and every all-in action of the
// given hands, with the first answer to it by another player on the same
// street and the hand's flop texture key. Runs on the caller's transaction
// after the board texture step, whose rows it reads; never commits.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

namespace pg {
class Connection;
}
struct ActionRow;

// The set-based insert; $1 = the hand ids (text[]).
extern const std::string_view SQL_BUILD_TRANSITIONS;

// Rows inserted (rows already present are skipped); 0 without a query for no ids.
std::int64_t build_transitions(pg::Connection& cursor, const std::vector<std::string>& hand_ids);

// One action_transitions row without its board key.
struct TransitionRow {
  std::string hand_id;
  int trigger_order = 0;
  std::optional<int> response_order;
  std::string trigger_player;
  std::optional<std::string> response_player;
  std::string trigger_street;
  std::optional<std::string> response_street;
  std::optional<std::string> trigger_sizing;
  std::optional<std::string> response_action;
  std::optional<std::string> response_sizing;
  bool operator==(const TransitionRow&) const = default;
};

// The transitions of actions rows as the hand writer builds them (each hand's
// rows together, in action order): the rows build_transitions derives from
// the same rows once they are stored.
std::vector<TransitionRow> transition_rows_from_actions(std::span<const ActionRow> actions);

// build_transitions for a batch whose actions rows the caller still holds
// (the import, right after copying them): the triggers and answers come from
// those rows, the board keys from board_type_extended as stored. Same rows
// and count as build_transitions over the stored actions, without reading
// them back.
std::int64_t build_transitions_from_rows(pg::Connection& cursor,
                                         const std::vector<std::string>& hand_ids,
                                         std::span<const ActionRow> actions);

}  // namespace velmarn
