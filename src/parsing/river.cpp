/*
 * Reads the river through the base class's parse_card_street() and repacks the result as
 * RiverInfo.
 */
#include "parsing/river.h"

namespace velmarn {

RiverInfo RiverParser::parse(std::string_view river_text) const {
  auto street = parse_card_street(river_text, "RIVER", true);
  return RiverInfo{std::move(street.card), std::move(street.actions)};
}

}  // namespace velmarn
