#pragma once

// SQL over the action words stored in actions: what a stored all-in line
// was. CoinPoker writes an all-in as its own word ("allin", the chips it
// adds), which says neither whether it bet, raised or only called; queries
// that count bets, raises and calls place it by the street's totals.

#include <string>
#include <string_view>

namespace velmarn {

// An SQL expression over the actions row named `alias` (its own SQL text,
// never outside input): "bet", "raise" or "call" for the all-in it is. The
// player's street total after it (a blind or a raise sets the total, a bet, a
// call or an all-in adds its amount, antes are dead money) is compared with
// the highest total before it on the street: not above it is a call; above
// it a raise, or a bet when nobody had put chips in on the street yet.
std::string allin_kind_sql(std::string_view alias);

// The row's word in one spelling ("bet", "raise", "call", "check", "fold"),
// an "allin" placed by allin_kind_sql; any other word as stored.
std::string action_verb_sql(std::string_view alias);

}  // namespace velmarn
