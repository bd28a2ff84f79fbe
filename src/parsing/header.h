#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/action.h"
#include "parsing/platform_config.h"
#include "shared/ordered_map.h"

namespace velmarn {

// Post lines of the header, for the chip accounting. Words: "ante",
// "button blind", "big blind" (PokerStars/Sisal); "ante", "BTB" (CoinPoker).
using HeaderPostAction = ActionEntry;

struct HeaderInfo {
  std::string hand_id;      // digits after "Hand #"
  std::string game_type;    // game words; CoinPoker "SHORT DECK" when none
  double button_blind = 0;  // the hand's big blind for every bb figure
  double ante = 0;
  std::string table_name;
  int max_players = 0;
  int button_seat = 0;
  std::string timestamp;                          // empty when absent
  OrderedMap<std::string, double> player_stacks;  // seat-line order
  OrderedMap<std::string, int> player_seats;      // same players, same order
  // Names that two seats share once trimmed: the later seat line replaced
  // the earlier one in the maps above, so the hand cannot be stored as it is.
  std::vector<std::string> repeated_seat_names;

  bool operator==(const HeaderInfo&) const = default;
};

// Reads the header section (first line up to "*** HOLE CARDS ***").
class HeaderParser {
 public:
  // nullptr: the format is detected from each text.
  explicit HeaderParser(const PlatformConfig* config = nullptr);
  ~HeaderParser();
  HeaderParser(const HeaderParser&) = delete;
  HeaderParser& operator=(const HeaderParser&) = delete;

  // Throws UnsupportedGameError (PokerStars/Sisal without "(Button Blind") or
  // ValueError with the format's messages.
  HeaderInfo parse(std::string_view header_text) const;

  // Ante and blind posts of the header lines, in line order.
  std::vector<HeaderPostAction> parse_actions(std::span<const std::string_view> lines) const;

 private:
  struct Patterns;
  const PlatformConfig* m_config;
  std::unique_ptr<Patterns> m_patterns;
};

}  // namespace velmarn
