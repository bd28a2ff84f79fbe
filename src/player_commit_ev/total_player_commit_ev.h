#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parsing/hand_parser.h"
#include "parsing/platform_config.h"
#include "player_commit_ev/multiway_allin_ev.h"

namespace velmarn {

// Every player's all-in adjusted EV of one hand: equity share of the pot minus
// what they put in when chips went in all-in before the river, the actual
// result otherwise, minus what they put in for players who folded.
// One instance per worker thread; it keeps one set of calculators per format.
class TotalPlayerEV {
 public:
  // nullptr: the format is detected from each hand text.
  explicit TotalPlayerEV(const PlatformConfig* config = nullptr);
  ~TotalPlayerEV();
  TotalPlayerEV(const TotalPlayerEV&) = delete;
  TotalPlayerEV& operator=(const TotalPlayerEV&) = delete;

  // Catches nothing: "MINIMUM_PLAYERS_ERROR", card-format and parse errors
  // leave; the caller stores no EV for such a hand.
  EVMap calculate(const HandHistoryInfo& parsed, std::string_view hand_text,
                  const std::optional<std::string>& hand_id = std::nullopt,
                  std::optional<int> seed = std::nullopt);

  // How the last hand was valued: "single_winner", "multiway_allin",
  // "preflop_allin", "flop_allin", "turn_allin" or "showdown".
  const std::string& last_hand_type() const { return m_last_type; }

 private:
  struct CalculatorSet;
  CalculatorSet& calculators(const PlatformConfig& config);

  const PlatformConfig* m_config;
  OrderedMap<std::string, std::unique_ptr<CalculatorSet>> m_sets;
  std::optional<int> m_seed;
  std::string m_last_type;
};

}  // namespace velmarn
