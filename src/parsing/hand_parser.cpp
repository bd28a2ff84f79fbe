/*
 * Cuts the text of one hand into sections at its marker lines, hands them to the parsers and
 * merges the results into one HandHistoryInfo. The header is read first because the positions need
 * its seats and button. The summary board is applied last and overrules the street cards. Sections
 * are views into the caller's text or into buffers of the splitter, so they are used only while
 * parse runs. Sub-parsers are built on first use and kept between calls.
 */
#include "parsing/hand_parser.h"

#include <algorithm>

#include "config/logging_config.h"
#include "parsing/position_assigner.h"
#include "parsing/text_util.h"

namespace velmarn {

namespace {

// The values 0 to 13 index SECTION_KEYS and the section arrays, so the order here must match the
// order there. NONE is -1 and must be ruled out before a value is used as an index.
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

// Returns the section that a line opens, or NONE. Header markers win over all others, and "Total
// pot" counts only when no star marker matched.
Section marker_of(std::string_view line, const ShowdownMarkers& sd) {
  if (find_char(line, '#') != std::string_view::npos) {
    if (contains(line, "CoinPoker Hand #")) return HEADER;
    if (contains(line, "PokerStars Hand #") || contains(line, "Sisal Hand #")) return HEADER;
  }
  // Every other marker but "Total pot" starts with "*** ": look only where that
  // stands, and keep the first marker of the table's order that is present.
  // The letter after "*** " tells which markers can start there.
  int best = -1;  // 0..9 street markers, 10 first showdown, 11 second, 12 plain
  // Keeps the lowest order number, so the place in the table decides and not the place in the
  // line: "*** TURN ***" followed by "*** FIRST FLOP ***" on one line gives 8, then 1, and ends as
  // FIRST_FLOP.
  auto consider = [&best](int order) {
    if (best < 0 || order < best) best = order;
  };
  for (std::size_t p = find_text(line, "*** "); p != std::string_view::npos;
       p = find_text(line, "*** ", p + 1)) {
    const std::string_view rest = line.substr(p);
    const char c = rest.size() > 4 ? rest[4] : '\0';
    if (c == 'H' || c == 'F' || c == 'S' || c == 'T' || c == 'R') {
      // The 10 is the length of STREET_MARKERS. A longer table needs this bound, the showdown
      // orders 10 to 12 and the tests after the loop moved up with it.
      for (int i = 0; i < 10; ++i)
        if (STREET_MARKERS[i].text[4] == c && rest.starts_with(STREET_MARKERS[i].text)) consider(i);
    }
    if (c == 'F' && rest.starts_with(sd.first)) consider(10);
    if (c == 'S' && rest.starts_with(sd.second)) consider(11);
    if (c == sd.plain[4] && rest.starts_with(sd.plain)) consider(12);
  }
  if (best >= 0 && best < 10) return STREET_MARKERS[best].section;
  if (best == 10 || best == 12) return SHOWDOWN;
  if (best == 11) return SECOND_SHOWDOWN;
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

// Whether two card lists hold the same cards in any order.
bool same_cards(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  // Sorting views leaves the callers' lists as they are, so a flop that differs from the board
  // only in order keeps its own order.
  std::vector<std::string_view> x(a.begin(), a.end()), y(b.begin(), b.end());
  // A flop: three cards; insertion sort keeps this cheap.
  for (auto* v : {&x, &y})
    for (std::size_t i = 1; i < v->size(); ++i)
      for (std::size_t j = i; j > 0 && (*v)[j] < (*v)[j - 1]; --j) std::swap((*v)[j], (*v)[j - 1]);
  return x == y;
}

}  // namespace

// Tests each line and copies it into the open section. A marker line is the first line of its own
// section, lines before the first marker are dropped, and a section opened again is appended to.
SectionMap split_sections(std::string_view text, std::string_view showdown_marker) {
  const ShowdownMarkers sd(showdown_marker);
  SectionMap sections;
  Section current = NONE;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = find_char(text, '\n', start);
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

namespace {

// The sections of one hand as views into its text: a section is one stretch of
// lines unless it was opened twice, in which case its stretches are joined into
// an owned buffer. A view may lack the final line feed of its last line.
struct SectionViews {
  std::array<std::string_view, SECTION_KEYS.size()> text{};
  std::array<std::string, SECTION_KEYS.size()> owned;

  const std::string_view& operator[](int i) const { return text[static_cast<std::size_t>(i)]; }
};

// Makes the same cuts as split_sections but copies only sections opened more than once. With a
// header line at 0 and "*** HOLE CARDS ***" at 300, the header is the stretch from 0 to 300 and
// preflop runs from 300 to the next marker.
SectionViews split_section_views(std::string_view text, const ShowdownMarkers& sd) {
  // Only lines holding a "*", a "#" or "Total pot" can be marker lines: find
  // them over the whole text first, then test just those lines.
  std::vector<std::size_t> candidates;
  // Records the start of the line around each hit, then goes on after that line's end, so a line
  // gives one candidate per search however many hits it holds.
  auto add_lines_of = [&](auto&& next_hit) {
    for (std::size_t pos = next_hit(0); pos != std::string_view::npos;) {
      const std::size_t begin =
          text.rfind('\n', pos) == std::string_view::npos ? 0 : text.rfind('\n', pos) + 1;
      candidates.push_back(begin);
      const std::size_t nl = find_char(text, '\n', pos);
      if (nl == std::string_view::npos) break;
      pos = next_hit(nl + 1);
    }
  };
  add_lines_of([&](std::size_t from) { return find_char(text, '*', from); });
  add_lines_of([&](std::size_t from) { return find_char(text, '#', from); });
  add_lines_of([&](std::size_t from) { return find_text(text, "Total pot", from); });
  // Each search ran over the whole text, so the line starts must be brought into text order, and a
  // line found by several searches kept once.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  // Stretches of lines in text order: (section, begin, end).
  struct Stretch {
    Section section;
    std::size_t begin, end;
  };
  std::vector<Stretch> stretches;
  stretches.reserve(candidates.size());
  Section current = NONE;
  for (std::size_t begin : candidates) {
    const std::size_t nl = find_char(text, '\n', begin);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    const Section marker = marker_of(text.substr(begin, end - begin), sd);
    // A repeated marker of the open section starts no new stretch; its line stays inside the
    // current one.
    if (marker == NONE || marker == current) continue;
    if (current != NONE) stretches.back().end = begin;
    current = marker;
    // This end is provisional: the next stretch cuts it back to its own start, and the last one
    // keeps the end of the text.
    stretches.push_back({marker, begin, text.size()});
  }
  SectionViews out;
  std::array<int, SECTION_KEYS.size()> count{};
  for (const auto& st : stretches) ++count[static_cast<std::size_t>(st.section)];
  for (const auto& st : stretches) {
    const auto i = static_cast<std::size_t>(st.section);
    const std::string_view piece = text.substr(st.begin, st.end - st.begin);
    if (count[i] == 1) {
      out.text[i] = piece;
      continue;
    }
    out.owned[i].append(piece);
    // Only a stretch that reaches the end of the text can lack its line feed. back() has a
    // character to read because a stretch holds at least its marker.
    if (out.owned[i].back() != '\n') out.owned[i].push_back('\n');
    out.text[i] = out.owned[i];
  }
  return out;
}

}  // namespace

struct HandHistoryParser::SubParsers {
  ShowdownMarkers showdown_markers;
  HeaderParser header;
  FlopParser flop;
  TurnParser turn;
  RiverParser river;
  ShowdownParser showdown;
  SummaryParser summary;

  explicit SubParsers(const PlatformConfig& config)
      : showdown_markers(config.showdown_marker),
        header(&config),
        flop(config),
        turn(config),
        river(config),
        showdown(config),
        summary(&config) {}
};

HandHistoryParser::HandHistoryParser(const PlatformConfig* config) : m_config(config) {}

HandHistoryParser::~HandHistoryParser() = default;

// Builds the sub-parsers on the first hand that needs them. CoinPoker has one slot and the other
// formats share the second, which keeps the config it was first built with. HeaderParser stores
// that config's address, so the config must outlive this object.
HandHistoryParser::SubParsers& HandHistoryParser::sub_parsers(const PlatformConfig& config) {
  auto& slot = config.is_coinpoker() ? m_coinpoker : m_pokerstars;
  if (!slot) slot = std::make_unique<SubParsers>(config);
  return *slot;
}

namespace {

// Gives no value for an empty or whitespace-only section, which keeps a street without a section
// apart from one without actions.
template <class Parser>
auto parse_street(const Parser& parser, std::string_view text)
    -> std::optional<decltype(parser.parse(text))> {
  if (blank(text)) return std::nullopt;
  return parser.parse(text);
}

// Makes one run agree with the summary board. Cards 0 to 2 are the flop, 3 the turn and 4 the
// river, so a board of four leaves the river untouched. A missing street is created with the
// board's cards and no actions; existing actions are kept.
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
    } else if (!same_cards(flop->cards, three)) {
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
      // An empty card is filled in without a warning, since it contradicts nothing.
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
  const SectionViews sections = split_section_views(hand_text, parsers.showdown_markers);

  HandHistoryInfo info;
  info.header = parsers.header.parse(sections[HEADER]);
  info.player_positions = assign_positions(info.header.player_seats, info.header.button_seat);

  {
    // parse_preflop takes a single list: the header lines, an empty line between, then the preflop
    // lines.
    std::vector<std::string_view> lines;
    lines.reserve(48);
    for_each_line(sections[HEADER], [&](std::string_view l) { lines.push_back(l); });
    lines.push_back(std::string_view());
    for_each_line(sections[PREFLOP], [&](std::string_view l) { lines.push_back(l); });
    info.preflop_actions = parse_preflop(lines, config);
  }

  // The plain street section is preferred; the FIRST one is read only when the plain one is empty.
  auto first_run = [&](Section plain, Section first) -> std::string_view {
    return sections[plain].empty() ? sections[first] : sections[plain];
  };
  info.flop_info = parse_street(parsers.flop, first_run(FLOP, FIRST_FLOP));
  info.turn_info = parse_street(parsers.turn, first_run(TURN, FIRST_TURN));
  info.river_info = parse_street(parsers.river, first_run(RIVER, FIRST_RIVER));
  if (!blank(sections[SHOWDOWN])) info.showdown_info = parsers.showdown.parse(sections[SHOWDOWN]);
  if (!blank(sections[SUMMARY])) info.summary_info = parsers.summary.parse(sections[SUMMARY]);

  // Without this support the SECOND sections are not read and run_count stays 1.
  if (config.supports_run_twice) {
    info.second_flop_info = parse_street(parsers.flop, sections[SECOND_FLOP]);
    info.second_turn_info = parse_street(parsers.turn, sections[SECOND_TURN]);
    info.second_river_info = parse_street(parsers.river, sections[SECOND_RIVER]);
    if (!blank(sections[SECOND_SHOWDOWN]))
      info.second_showdown_info = parsers.showdown.parse(sections[SECOND_SHOWDOWN]);
    if (const auto* cp = info.coinpoker_summary()) info.run_count = cp->run_count;
  }

  // This must follow the reading of both streets and summary, since it corrects the former from
  // the latter. The board pointers refer to fields inside info, so summary_info must not be
  // replaced while they are in use.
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
