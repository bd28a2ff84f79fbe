#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shared/ordered_map.h"

namespace re2 {
class RE2;
}

namespace velmarn {

// A hand of a game the program does not handle (a PokerStars/Sisal hand whose
// header has no button blind). The import counts it as unsupported, not failed,
// so it is deliberately not a ValueError: catch it before ValueError anyway.
class UnsupportedGameError : public std::runtime_error {
 public:
  explicit UnsupportedGameError(const std::string& hand_id);
  const std::string& hand_id() const { return m_hand_id; }

 private:
  std::string m_hand_id;
};

// An uncalled bet given back to a player.
struct Refund {
  std::string player;
  double amount = 0.0;
  bool operator==(const Refund&) const = default;
};

// Section marker lists: a section ends at a line holding any of its markers.
using SectionMarkers = OrderedMap<std::string, std::vector<std::string>>;

// What differs between the two hand-history formats. Only the two instances
// POKERSTARS and COINPOKER exist; everything takes them by reference or pointer
// (nullptr meaning: detect the format from the text).
struct PlatformConfig {
  std::string name;             // "pokerstars" | "coinpoker"
  std::string currency_symbol;  // "€" | "₮"
  std::string blind_action;     // "button blind" | "BTB"
  std::string ante_keyword;     // "posts the ante" | "posts ante"
  std::string showdown_marker;  // "SHOW DOWN" | "SHOWDOWN"
  bool supports_run_twice = false;
  bool allin_standalone = false;
  bool board_with_spaces = false;
  std::vector<std::string> hand_id_prefix;  // lead-ins of the header line

  PlatformConfig(std::string name, std::string currency_symbol, std::string blind_action,
                 std::string ante_keyword, std::string showdown_marker, bool supports_run_twice,
                 bool allin_standalone, bool board_with_spaces,
                 std::vector<std::string> hand_id_prefix);
  ~PlatformConfig();
  PlatformConfig(const PlatformConfig&) = delete;
  PlatformConfig& operator=(const PlatformConfig&) = delete;

  // (player, amount) of an uncalled-bet line of this format, else nullopt.
  std::optional<Refund> extract_refund(std::string_view line) const;
  // The summary board pattern; group 1 holds the cards.
  const re2::RE2& board_regex() const;
  // Keys "ante_end", "preflop_end", "flop_end", "turn_end", "river_end".
  const SectionMarkers& section_markers() const;

  bool is_coinpoker() const { return name == "coinpoker"; }

 private:
  std::unique_ptr<re2::RE2> m_refund_regex;
  std::unique_ptr<re2::RE2> m_board_regex;
  SectionMarkers m_section_markers;
};

extern const PlatformConfig POKERSTARS;  // PokerStars and Sisal (euro)
extern const PlatformConfig COINPOKER;   // CoinPoker (USDT, run it twice)

// COINPOKER when the text contains "CoinPoker Hand" anywhere, else POKERSTARS.
const PlatformConfig& detect_platform(std::string_view text);

}  // namespace velmarn
