#pragma once

// Checks that keep a hand out of the hand tables when it cannot be stored as
// it is, or when its money cannot be true (a hand cut while the client was
// still writing it, amounts no table can hold). Each returns the reason, for
// the log and the skipped-hand files, or nullopt when the hand passes.

#include <optional>
#include <string>

#include "player_commit/commitment_tracker.h"

namespace velmarn {

struct HandHistoryInfo;
struct ImportRows;

// Amounts beyond this are no table's money; the derived tables (float
// columns, ratios to the blind) would overflow or lose the cents long before
// the NUMERIC columns refuse them.
inline constexpr double MAX_HAND_AMOUNT = 1e12;

// Differences up to a cent are rounding of the client's own figures.
inline constexpr double MONEY_TOLERANCE = 0.01 + 1e-9;

// The hand's money adds up: the summary's pot and rake carry amounts, what
// the players put in equals the pot, what they collected equals the pot less
// the rake, every commitment is covered by the player's starting stack, no
// amount is negative or beyond MAX_HAND_AMOUNT, every seat line of the
// summary is a seated player, no two seats share a name and no name holds
// the ':' that ends the player's part of an action line.
std::optional<std::string> check_hand_money(const HandHistoryInfo& hand,
                                            const CommitmentMap& commit);

// Every value of the rows is one the tables accept: texts are UTF-8 without
// NUL bytes, numbers are finite and within MAX_HAND_AMOUNT.
std::optional<std::string> find_unstorable_value(const ImportRows& rows);

}  // namespace velmarn
