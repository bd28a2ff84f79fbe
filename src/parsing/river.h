#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parsing/_street_parser_base.h"

namespace velmarn {

using RiverAction = ActionEntry;

struct RiverInfo {
  std::string card;  // the new card; empty when the marker line has none
  std::vector<RiverAction> actions;

  bool operator==(const RiverInfo&) const = default;
};

class RiverParser : public StreetParserBase {
 public:
  explicit RiverParser(const PlatformConfig& config = POKERSTARS) : StreetParserBase(config) {}
  RiverInfo parse(std::string_view river_text) const;
};

}  // namespace velmarn
