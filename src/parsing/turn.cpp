/*
 * Reads the turn through the shared street parser and moves out its card and actions.
 */
#include "parsing/turn.h"

namespace velmarn {

TurnInfo TurnParser::parse(std::string_view turn_text) const {
  auto street = parse_card_street(turn_text, "TURN", false);
  return TurnInfo{std::move(street.card), std::move(street.actions)};
}

}  // namespace velmarn
