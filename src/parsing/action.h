#pragma once

#include <string>

namespace velmarn {

// One post or betting action as the hand text states it. The streets' records
// (PreflopAction, FlopAction, TurnAction, RiverAction, HeaderPostAction) are this
// record. Words: preflop "ante", "button blind"/"BTB", "big blind", "call",
// "raise", "check", "fold", "allin"; later streets "bets", "calls", "raises",
// "checks", "folds", "allin". A raise's amount is its raise-to total.
struct ActionEntry {
  std::string player;
  std::string action;
  double amount = 0.0;
  bool is_allin = false;

  bool operator==(const ActionEntry&) const = default;
};

}  // namespace velmarn
