#pragma once

// action_transitions: every sized bet or raise and every all-in action of the
// given hands, with the first answer to it by another player on the same
// street and the hand's flop texture key. Runs on the caller's transaction
// after the board texture step, whose rows it reads; never commits.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmarn {

namespace pg {
class Connection;
}

// The set-based insert; $1 = the hand ids (text[]).
extern const std::string_view SQL_BUILD_TRANSITIONS;

// Rows inserted (rows already present are skipped); 0 without a query for no ids.
std::int64_t build_transitions(pg::Connection& cursor, const std::vector<std::string>& hand_ids);

}  // namespace velmarn
