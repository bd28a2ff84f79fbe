#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/action.h"
#include "parsing/platform_config.h"
#include "shared/ordered_map.h"

namespace velmarn {

using PreflopAction = ActionEntry;

struct PreflopInfo {
  OrderedMap<std::string, std::vector<std::string>> hole_cards;  // "Dealt to" lines
  std::vector<PreflopAction> actions;  // after "*** HOLE CARDS ***", text order
  std::vector<PreflopAction> antes;    // ante posts before it
  std::vector<PreflopAction> blinds;   // button-blind and big-blind posts before it

  bool operator==(const PreflopInfo&) const = default;
};

// Posts before "*** HOLE CARDS ***", cards and actions after it, up to the flop.
PreflopInfo parse_preflop(std::span<const std::string_view> lines,
                          const PlatformConfig& config = POKERSTARS);

class PreflopParser {
 public:
  explicit PreflopParser(const PlatformConfig& config = POKERSTARS) : m_config(&config) {}
  PreflopInfo parse(std::span<const std::string_view> lines) const {
    return parse_preflop(lines, *m_config);
  }

 private:
  const PlatformConfig* m_config;
};

}  // namespace velmarn
