#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/action.h"
#include "parsing/platform_config.h"

namespace velmarn {

// What the flop, turn and river parsers share: how an action line is cut and
// which recognisers are tried in which order.
class StreetParserBase {
 public:
  explicit StreetParserBase(const PlatformConfig& config) : m_config(&config) {}
  const PlatformConfig& config() const { return *m_config; }

 protected:
  // The action of one line, or nullopt for blank lines, lines without ": ",
  // refunds and lines no recogniser accepts. Words "bets", "calls", "raises",
  // "checks", "folds", "allin". Throws ValueError on an unreadable amount.
  std::optional<ActionEntry> parse_action_line(std::string_view line) const;

  // The turn and the river: word is "TURN" or "RIVER". trim_section: whether
  // the section text is trimmed before it is tested for emptiness.
  struct CardStreet {
    std::string card;
    std::vector<ActionEntry> actions;
  };
  CardStreet parse_card_street(std::string_view text, std::string_view word,
                               bool trim_section) const;

 private:
  const PlatformConfig* m_config;
};

}  // namespace velmarn
