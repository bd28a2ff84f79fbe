/*
 * Declares the record of a flop and its parser, which hands its config to the base class once and
 * returns a fresh record from each call to parse.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parsing/_street_parser_base.h"

namespace velmarn {

using FlopAction = ActionEntry;

struct FlopInfo {
  std::vector<std::string> cards;  // the three flop cards; empty without a bracket
  std::vector<FlopAction> actions;

  bool operator==(const FlopInfo&) const = default;
};

class FlopParser : public StreetParserBase {
 public:
  explicit FlopParser(const PlatformConfig& config = POKERSTARS) : StreetParserBase(config) {}
  FlopInfo parse(std::string_view flop_text) const;
};

}  // namespace velmarn
