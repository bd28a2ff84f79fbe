#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parsing/_street_parser_base.h"

namespace velmarn {

using TurnAction = ActionEntry;

struct TurnInfo {
  std::string card;  // the new card; empty when the marker line has none
  std::vector<TurnAction> actions;

  bool operator==(const TurnInfo&) const = default;
};

class TurnParser : public StreetParserBase {
 public:
  explicit TurnParser(const PlatformConfig& config = POKERSTARS) : StreetParserBase(config) {}
  TurnInfo parse(std::string_view turn_text) const;
};

}  // namespace velmarn
