#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/flop.h"
#include "parsing/header.h"
#include "parsing/platform_config.h"
#include "parsing/preflop.h"
#include "parsing/river.h"
#include "parsing/showdown.h"
#include "parsing/summary.h"
#include "parsing/turn.h"
#include "shared/ordered_map.h"

namespace velmarn {

// One parsed hand; made only by HandHistoryParser.
struct HandHistoryInfo {
  HeaderInfo header;
  PreflopInfo preflop_actions;
  std::optional<FlopInfo> flop_info;          // first run
  std::optional<TurnInfo> turn_info;          // first run
  std::optional<RiverInfo> river_info;        // first run
  std::vector<ShowdownInfo> showdown_info;    // first (or only) showdown
  std::optional<SummaryRecord> summary_info;  // none without a "Total pot" line
  OrderedMap<std::string, std::string> player_positions;
  int run_count = 1;
  std::optional<FlopInfo> second_flop_info;  // CoinPoker second run
  std::optional<TurnInfo> second_turn_info;
  std::optional<RiverInfo> second_river_info;
  std::vector<ShowdownInfo> second_showdown_info;

  // The summary's common fields, or nullptr without a summary.
  const SummaryInfo* summary() const {
    return summary_info ? &summary_base(*summary_info) : nullptr;
  }
  // The CoinPoker summary, or nullptr (no summary, or a PokerStars/Sisal one).
  const CoinPokerSummaryInfo* coinpoker_summary() const {
    return summary_info ? std::get_if<CoinPokerSummaryInfo>(&*summary_info) : nullptr;
  }

  bool operator==(const HandHistoryInfo&) const = default;
};

// The 14 section names, in order.
inline constexpr std::array<std::string_view, 14> SECTION_KEYS = {
    "header",      "preflop",     "flop",         "turn",           "river",
    "showdown",    "summary",     "first_flop",   "first_turn",     "first_river",
    "second_flop", "second_turn", "second_river", "second_showdown"};

// Section name -> its lines joined by line feeds with one at the end (empty
// when the section got no line). Indexed like SECTION_KEYS.
using SectionMap = std::array<std::string, 14>;

// Cuts one hand's text into sections at the marker lines, in one pass.
// showdown_marker: "SHOW DOWN" or "SHOWDOWN".
SectionMap split_sections(std::string_view text, std::string_view showdown_marker);

// Turns the text of one hand into a HandHistoryInfo. One parser per thread.
class HandHistoryParser {
 public:
  // nullptr: every call detects the format from the hand text.
  explicit HandHistoryParser(const PlatformConfig* config = nullptr);
  ~HandHistoryParser();
  HandHistoryParser(const HandHistoryParser&) = delete;
  HandHistoryParser& operator=(const HandHistoryParser&) = delete;

  // Throws UnsupportedGameError or ValueError; catches nothing.
  HandHistoryInfo parse(std::string_view hand_text);

 private:
  struct SubParsers;
  SubParsers& sub_parsers(const PlatformConfig& config);

  const PlatformConfig* m_config;
  std::unique_ptr<SubParsers> m_pokerstars;
  std::unique_ptr<SubParsers> m_coinpoker;
};

}  // namespace velmarn
