#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parsing/platform_config.h"
#include "shared/ordered_map.h"

namespace velmarn {

struct WinnerEntry {
  std::string player;
  double amount = 0.0;  // total won, 2 decimals
  std::string hand;     // winning hand's description, or empty

  bool operator==(const WinnerEntry&) const = default;
};

struct LoserEntry {
  std::string player;
  std::string hand;  // description, or empty

  bool operator==(const LoserEntry&) const = default;
};

// A seat line of the summary ("Seat 3: Hero (button) showed ..."): its seat
// number and the text after "Seat 3: ", line end removed.
struct SummarySeatLine {
  int seat = 0;
  std::string text;

  bool operator==(const SummarySeatLine&) const = default;
};

struct SummaryInfo {
  double total_pot = 0.0;
  double rake = 0.0;
  std::vector<std::string> board;             // CoinPoker run twice: the first board
  double main_pot = 0.0;                      // PokerStars/Sisal
  OrderedMap<std::string, double> side_pots;  // "Side pot-1" -> amount (PokerStars/Sisal)
  std::vector<WinnerEntry> winners;
  std::vector<LoserEntry> losers;
  std::vector<SummarySeatLine> seat_lines;  // in text order
  // Whether "Total pot" and "Rake" carried an amount: a summary cut while the
  // client was writing it may hold the words without them.
  bool total_pot_read = false;
  bool rake_read = false;

  bool operator==(const SummaryInfo&) const = default;
};

struct CoinPokerSummaryInfo : SummaryInfo {
  int run_count = 1;
  std::vector<std::string> first_board;
  std::vector<std::string> second_board;
  std::string game_ended;

  bool operator==(const CoinPokerSummaryInfo&) const = default;
};

// SummaryInfo for PokerStars/Sisal, CoinPokerSummaryInfo for CoinPoker.
using SummaryRecord = std::variant<SummaryInfo, CoinPokerSummaryInfo>;

// The common part of either record.
inline const SummaryInfo& summary_base(const SummaryRecord& r) {
  return std::visit([](const auto& s) -> const SummaryInfo& { return s; }, r);
}
inline SummaryInfo& summary_base(SummaryRecord& r) {
  return std::visit([](auto& s) -> SummaryInfo& { return s; }, r);
}

class SummaryParser {
 public:
  // nullptr: the format is detected from each summary text.
  explicit SummaryParser(const PlatformConfig* config = nullptr);
  ~SummaryParser();
  SummaryParser(const SummaryParser&) = delete;
  SummaryParser& operator=(const SummaryParser&) = delete;

  // Throws ValueError for an amount that is no number.
  SummaryRecord parse(std::string_view summary_text) const;

 private:
  struct Patterns;
  const PlatformConfig* m_config;
  std::unique_ptr<Patterns> m_patterns;
};

}  // namespace velmarn
