#include "parsing/hand_parser.h"

#include <algorithm>

#include "config/logging_config.h"
#include "parsing/position_assigner.h"
#include "parsing/text_util.h"

namespace velmarn {

namespace {

enum Section : int {
  HEADER,
  PREFLOP,
  FLOP,
  TURN,
  RIVER,
  SHOWDOWN,
  SUMMARY,
  FIRST_FLOP,
  FIRST_TURN,
  FIRST_RIVER,
  SECOND_FLOP,
  SECOND_TURN,
  SECOND_RIVER,
  SECOND_SHOWDOWN,
  NONE = -1,
};

struct StarMarker {
  std::string_view text;
  Section section;
};

// Markers with "*** ", in the order they are tried (after the header markers).
constexpr StarMarker STREET_MARKERS[] = {
    {"*** HOLE CARDS ***", PREFLOP},
    {"*** FIRST FLOP ***", FIRST_FLOP},
    {"*** FIRST TURN ***", FIRST_TURN},
    {"*** FIRST RIVER ***", FIRST_RIVER},
    {"*** SECOND FLOP ***", SECOND_FLOP},
    {"*** SECOND TURN ***", SECOND_TURN},
    {"*** SECOND RIVER ***", SECOND_RIVER},
    {"*** FLOP ***", FLOP},
    {"*** TURN ***", TURN},
    {"*** RIVER ***", RIVER},
};

struct ShowdownMarkers {
  std::string first, second, plain;
  explicit ShowdownMarkers(std::string_view word)
      : first("*** FIRST " + std::string(word) + " ***"),
        second("*** SECOND " + std::string(word) + " ***"),
        plain("*** " + std::string(word) + " ***") {}
};

Section marker_of(std::string_view line, const ShowdownMarkers& sd) {
  // Most lines hold no marker: test for the characters every marker needs.
  const bool hand = contains(line, "Hand #");
  const bool stars = contains(line, "*** ");
  if (hand) {
    if (contains(line, "CoinPoker Hand #")) return HEADER;
    if (contains(line, "PokerStars Hand #") || contains(line, "Sisal Hand #")) return HEADER;
  }
  if (stars) {
    for (const auto& m : STREET_MARKERS)
      if (contains(line, m.text)) return m.section;
    if (contains(line, sd.first)) return SHOWDOWN;
    if (contains(line, sd.second)) return SECOND_SHOWDOWN;
    if (contains(line, sd.plain)) return SHOWDOWN;
  }
  if (contains(line, "Total pot")) return SUMMARY;
  return NONE;
}

bool blank(std::string_view s) {
  return trim(s).empty();
}

std::string cards_text(const std::vector<std::string>& cards) {
  std::string out = "[";
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i) out += ", ";
    out += cards[i];
  }
  return out + "]";
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

SectionMap split_sections(std::string_view text, std::string_view showdown_marker) {
  const ShowdownMarkers sd(showdown_marker);
  SectionMap sections;
  Section current = NONE;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::string_view line =
        nl == std::string_view::npos ? text.substr(start) : text.substr(start, nl - start);
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    Section marker = marker_of(line, sd);
    if (marker != NONE) current = marker;
    if (current != NONE) {
      std::string& out = sections[current];
      out.append(line);
      out.push_back('\n');
    }
  }
  return sections;
}

struct HandHistoryParser::SubParsers {
  HeaderParser header;
  FlopParser flop;
  TurnParser turn;
  RiverParser river;
  ShowdownParser showdown;
  SummaryParser summary;

  explicit SubParsers(const PlatformConfig& config)
      : header(&config),
        flop(config),
        turn(config),
        river(config),
        showdown(config),
        summary(&config) {}
};

HandHistoryParser::HandHistoryParser(const PlatformConfig* config) : m_config(config) {}

HandHistoryParser::~HandHistoryParser() = default;

HandHistoryParser::SubParsers& HandHistoryParser::sub_parsers(const PlatformConfig& config) {
  auto& slot = config.is_coinpoker() ? m_coinpoker : m_pokerstars;
  if (!slot) slot = std::make_unique<SubParsers>(config);
  return *slot;
}

namespace {

template <class Parser>
auto parse_street(const Parser& parser, const std::string& text)
    -> std::optional<decltype(parser.parse(text))> {
  if (blank(text)) return std::nullopt;
  return parser.parse(text);
}

void reconcile_run(const std::vector<std::string>& board, std::optional<FlopInfo>& flop,
                   std::optional<TurnInfo>& turn, std::optional<RiverInfo>& river,
                   const std::string& hand_id) {
  static const auto log = get_logger("HandHistoryParser");
  if (board.size() >= 3) {
    std::vector<std::string> three(board.begin(), board.begin() + 3);
    if (!flop) {
      flop = FlopInfo{three, {}};
    } else if (flop->cards.empty()) {
      flop->cards = three;
    } else if (sorted(flop->cards) != sorted(three)) {
      VLOG_WARNING(log, "hand {}: flop cards mismatch {} -> {} (using summary board)", hand_id,
                   cards_text(flop->cards), cards_text(three));
      flop->cards = three;
    }
  }
  auto reconcile_card = [&](auto& street, const std::string& board_card, const char* name) {
    using Info = typename std::decay_t<decltype(street)>::value_type;
    if (!street) {
      street = Info{board_card, {}};
      return;
    }
    if (trim(street->card) != trim(board_card)) {
      if (!street->card.empty())
        VLOG_WARNING(log, "hand {}: {} card mismatch '{}' -> '{}' (using summary board)", hand_id,
                     name, street->card, board_card);
      street->card = board_card;
    }
  };
  if (board.size() >= 4) reconcile_card(turn, board[3], "turn");
  if (board.size() >= 5) reconcile_card(river, board[4], "river");
}

}  // namespace

HandHistoryInfo HandHistoryParser::parse(std::string_view hand_text) {
  const PlatformConfig& config = m_config ? *m_config : detect_platform(hand_text);
  SubParsers& parsers = sub_parsers(config);
  const SectionMap sections = split_sections(hand_text, config.showdown_marker);

  HandHistoryInfo info;
  info.header = parsers.header.parse(sections[HEADER]);
  info.player_positions = assign_positions(info.header.player_seats, info.header.button_seat);

  {
    auto lines = split_lines(sections[HEADER]);
    auto preflop_lines = split_lines(sections[PREFLOP]);
    lines.push_back(std::string_view());
    lines.insert(lines.end(), preflop_lines.begin(), preflop_lines.end());
    info.preflop_actions = parse_preflop(lines, config);
  }

  auto first_run = [&](Section plain, Section first) -> const std::string& {
    return sections[plain].empty() ? sections[first] : sections[plain];
  };
  info.flop_info = parse_street(parsers.flop, first_run(FLOP, FIRST_FLOP));
  info.turn_info = parse_street(parsers.turn, first_run(TURN, FIRST_TURN));
  info.river_info = parse_street(parsers.river, first_run(RIVER, FIRST_RIVER));
  if (!blank(sections[SHOWDOWN])) info.showdown_info = parsers.showdown.parse(sections[SHOWDOWN]);
  if (!blank(sections[SUMMARY])) info.summary_info = parsers.summary.parse(sections[SUMMARY]);

  if (config.supports_run_twice) {
    info.second_flop_info = parse_street(parsers.flop, sections[SECOND_FLOP]);
    info.second_turn_info = parse_street(parsers.turn, sections[SECOND_TURN]);
    info.second_river_info = parse_street(parsers.river, sections[SECOND_RIVER]);
    if (!blank(sections[SECOND_SHOWDOWN]))
      info.second_showdown_info = parsers.showdown.parse(sections[SECOND_SHOWDOWN]);
    if (const auto* cp = info.coinpoker_summary()) info.run_count = cp->run_count;
  }

  if (info.summary_info) {
    const std::vector<std::string>* first_board = nullptr;
    const std::vector<std::string>* second_board = nullptr;
    if (const auto* cp = info.coinpoker_summary()) {
      first_board = cp->first_board.empty() ? &cp->board : &cp->first_board;
      second_board = &cp->second_board;
    } else {
      first_board = &info.summary()->board;
    }
    const std::string& hand_id = info.header.hand_id;
    if (first_board && !first_board->empty())
      reconcile_run(*first_board, info.flop_info, info.turn_info, info.river_info, hand_id);
    if (second_board && !second_board->empty())
      reconcile_run(*second_board, info.second_flop_info, info.second_turn_info,
                    info.second_river_info, hand_id);
  }
  return info;
}

}  // namespace velmarn
