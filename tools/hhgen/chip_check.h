#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "parsing/hand_parser.h"

namespace hhgen {

// Chips put in per player, read back from a parsed hand and the refund lines
// of its text: posts, then each street's actions (a raise's amount is its
// raise-to total; a CoinPoker "allin" adds its amount), less uncalled bets.
velmarn::OrderedMap<std::string, double> commitments(const velmarn::HandHistoryInfo& hand,
                                                     std::string_view text,
                                                     const velmarn::PlatformConfig& config);

// Whether a parsed hand adds up: the commitments sum to the total pot, and the
// pot less the rake is what the winners took. An explanation when not.
std::optional<std::string> check_chips(const velmarn::HandHistoryInfo& hand, std::string_view text,
                                       const velmarn::PlatformConfig& config);

}  // namespace hhgen
