/*
 * Checks the scan matchers against RE2 patterns for the same text forms. Constructing a
 * ScanReference compiles the patterns once, and both compare methods then share them without
 * changing them. Each method runs matcher and pattern on the same input, turns both results into
 * lists of strings and returns a description of the first difference, or an empty string when they
 * agree. compare_line takes a single line, while compare_text takes a larger text with headers,
 * boards and pots.
 */
#include "scan_reference.h"

#include <optional>
#include <tuple>
#include <vector>

#include <re2/re2.h>

#include "parsing/scan.h"
#include "parsing/scan_lines.h"

namespace velmarn::testing {

namespace {

using Groups = std::vector<std::string>;

// An invalid pattern throws here, which makes the ScanReference constructor fail instead of
// leaving a pattern that can never match.
std::unique_ptr<re2::RE2> compile(const char* pattern) {
  auto re = std::make_unique<re2::RE2>(pattern);
  if (!re->ok()) throw std::logic_error(std::string("bad reference pattern ") + pattern);
  return re;
}

// First match of re in text: its groups (an empty group when it did not take part).
std::optional<Groups> first(const re2::RE2& re, std::string_view text) {
  const int n = re.NumberOfCapturingGroups();
  // Slot 0 receives the whole match and the groups start at 1, hence one slot more than there are
  // groups.
  std::vector<re2::StringPiece> g(static_cast<std::size_t>(n) + 1);
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED,
                g.data(), n + 1))
    return std::nullopt;
  // Null data marks a group that took no part. Turning it into an empty string makes it equal to
  // an empty field from a matcher, so the comparison does not tell these two apart.
  Groups out;
  for (int i = 1; i <= n; ++i)
    out.emplace_back(g[static_cast<std::size_t>(i)].data()
                         ? std::string(g[static_cast<std::size_t>(i)].data(),
                                       g[static_cast<std::size_t>(i)].size())
                         : std::string());
  return out;
}

// Every match, as FindAndConsume finds them.
std::vector<Groups> all(const re2::RE2& re, std::string_view text) {
  std::vector<Groups> out;
  const int n = re.NumberOfCapturingGroups();
  std::size_t pos = 0;
  // The end position itself is allowed, since a pattern may match the empty string there.
  while (pos <= text.size()) {
    std::vector<re2::StringPiece> g(static_cast<std::size_t>(n) + 1);
    if (!re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(),
                  re2::RE2::UNANCHORED, g.data(), n + 1))
      break;
    Groups groups;
    for (int i = 1; i <= n; ++i)
      groups.emplace_back(g[static_cast<std::size_t>(i)].data(),
                          g[static_cast<std::size_t>(i)].size());
    out.push_back(groups);
    // The match points into text, so subtracting the two pointers gives an offset from the start
    // of text, not from pos.
    const std::size_t end = static_cast<std::size_t>(g[0].data() - text.data()) + g[0].size();
    // An empty match at pos leaves end equal to pos, and the search would repeat there forever;
    // stepping one byte, say from 3 to 4, keeps it moving.
    pos = end > pos ? end : pos + 1;
  }
  return out;
}

// Two groups print as "match [Ah] [Kd]". A match without groups prints as "match", which stays
// distinct from "no match".
std::string show(const std::optional<Groups>& g) {
  if (!g) return "no match";
  std::string s = "match";
  for (const auto& x : *g) s += " [" + x + "]";
  return s;
}

// The overloads bring each matcher's result type into the form that first returns. They copy the
// views into strings and keep an empty optional empty, so failing to match is compared too.
std::optional<Groups> groups(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return Groups{std::string(*v)};
}
std::optional<Groups> groups(std::optional<scan::Span> v) {
  if (!v) return std::nullopt;
  return Groups{std::string(v->a), std::string(v->b)};
}
// n is the number of fields to compare and must equal the number of strings on the reference side;
// lists of different length are unequal even if the shared fields agree. With n = 1 just the name
// is kept.
std::optional<Groups> groups(std::optional<scan::LineMatch> v, int n) {
  if (!v) return std::nullopt;
  Groups g{std::string(v->name)};
  if (n >= 2) g.emplace_back(v->second);
  if (n >= 3) g.emplace_back(v->third);
  return g;
}

// Writes to diff while it is still empty, so the first mismatch survives later calls. The
// arguments are worked out before the call regardless, so matchers and patterns still run after a
// mismatch.
void check(std::string& diff, const char* what, const std::optional<Groups>& mine,
           const std::optional<Groups>& ref) {
  if (diff.empty() && mine != ref)
    diff = std::string(what) + ": matcher " + show(mine) + ", pattern " + show(ref);
}

}  // namespace

// The members are compiled in order as the struct is built, and a failure in one abandons the
// whole object. A new matcher needs its pattern here and a comparison in one of the two methods
// below.
struct ScanReference::Patterns {
  std::unique_ptr<re2::RE2> ps_hand_id = compile(scan::PS_HAND_ID_PATTERN);
  std::unique_ptr<re2::RE2> cp_hand_id = compile(scan::CP_HAND_ID_PATTERN);
  std::unique_ptr<re2::RE2> ps_game = compile(scan::PS_GAME_PATTERN);
  std::unique_ptr<re2::RE2> ps_stakes = compile(scan::PS_STAKES_PATTERN);
  std::unique_ptr<re2::RE2> ps_time = compile(scan::PS_TIME_PATTERN);
  std::unique_ptr<re2::RE2> cp_stakes = compile(scan::CP_STAKES_PATTERN);
  std::unique_ptr<re2::RE2> table = compile(scan::TABLE_PATTERN);
  std::unique_ptr<re2::RE2> button = compile(scan::BUTTON_PATTERN);
  std::unique_ptr<re2::RE2> ps_seat = compile(scan::PS_SEAT_PATTERN);
  std::unique_ptr<re2::RE2> cp_seat = compile(scan::CP_SEAT_PATTERN);
  std::unique_ptr<re2::RE2> ps_total = compile(scan::PS_TOTAL_POT_PATTERN);
  std::unique_ptr<re2::RE2> cp_total = compile(scan::CP_TOTAL_POT_PATTERN);
  std::unique_ptr<re2::RE2> side_pots = compile(scan::SIDE_POTS_PATTERN);
  std::unique_ptr<re2::RE2> board = compile(scan::BOARD_PATTERN);
  std::unique_ptr<re2::RE2> ps_won = compile(scan::PS_WON_AMOUNT_PATTERN);
  std::unique_ptr<re2::RE2> cp_won = compile(scan::CP_WON_AMOUNT_PATTERN);
  std::unique_ptr<re2::RE2> won_with = compile(scan::WON_WITH_PATTERN);
  std::unique_ptr<re2::RE2> seat_collected = compile(scan::SEAT_COLLECTED_PATTERN);
  std::unique_ptr<re2::RE2> ps_from_pot = compile(scan::PS_FROM_POT_PATTERN);
  std::unique_ptr<re2::RE2> cp_from_pot = compile(scan::CP_FROM_POT_PATTERN);
  std::unique_ptr<re2::RE2> showed_won = compile(scan::SHOWED_WON_PATTERN);
  std::unique_ptr<re2::RE2> lost_with = compile(scan::LOST_WITH_PATTERN);
  std::unique_ptr<re2::RE2> role_lost = compile(scan::ROLE_LOST_PATTERN);
  std::unique_ptr<re2::RE2> mucked = compile(scan::MUCKED_PATTERN);
  std::unique_ptr<re2::RE2> shows = compile(scan::SHOWS_PATTERN);
  std::unique_ptr<re2::RE2> seat_showed = compile(scan::SEAT_SHOWED_PATTERN);
  std::unique_ptr<re2::RE2> cp_run = compile(scan::CP_RUN_PATTERN);
  std::unique_ptr<re2::RE2> cp_game_ended = compile(scan::CP_GAME_ENDED_PATTERN);
  std::unique_ptr<re2::RE2> cp_first_board = compile(scan::CP_FIRST_BOARD_PATTERN);
  std::unique_ptr<re2::RE2> cp_second_board = compile(scan::CP_SECOND_BOARD_PATTERN);
  std::unique_ptr<re2::RE2> cp_board = compile(scan::CP_BOARD_PATTERN);
  std::unique_ptr<re2::RE2> cp_showed = compile(scan::CP_SHOWED_PATTERN);
  std::unique_ptr<re2::RE2> cp_showed_any = compile(scan::CP_SHOWED_ANY_PATTERN);
  std::unique_ptr<re2::RE2> cp_won_line = compile(scan::CP_WON_PATTERN);
  std::unique_ptr<re2::RE2> cp_lost = compile(scan::CP_LOST_PATTERN);
  std::unique_ptr<re2::RE2> trailing_role = compile(scan::TRAILING_ROLE_PATTERN);
  std::unique_ptr<re2::RE2> cp_game = compile(scan::CP_GAME_PATTERN);
  std::unique_ptr<re2::RE2> cp_time = compile(scan::CP_TIME_PATTERN);
};

ScanReference::ScanReference() : m_patterns(std::make_unique<Patterns>()) {}
// Defined at this point because the unique_ptr can delete Patterns only where the struct is
// complete.
ScanReference::~ScanReference() = default;

std::string ScanReference::compare_line(std::string_view line) const {
  const Patterns& p = *m_patterns;
  std::string diff;
  // Seat lines: every match along the line.
  for (auto [cur, re] : {std::pair{"€", p.ps_seat.get()}, std::pair{"₮", p.cp_seat.get()}}) {
    // Collects the matches in the order and shape that all produces: one list per match, holding
    // seat, name and amount.
    std::vector<Groups> mine;
    std::size_t from = 0;
    // Each search resumes where the previous match ended, so matches do not overlap, just as in
    // all. The loop depends on end moving forward.
    while (auto m = scan::seat_stack(line, from, cur)) {
      mine.push_back({std::string(m->seat), std::string(m->name), std::string(m->amount)});
      from = m->end;
    }
    // Two empty lists are equal, so a line without seats passes.
    if (diff.empty() && mine != all(*re, line)) diff = std::string("seat_stack ") + cur;
  }
  check(diff, "seat_collected", groups(scan::seat_collected(line)), first(*p.seat_collected, line));
  check(diff, "ps from pot", groups(scan::collected_from_pot(line, "€", false)),
        first(*p.ps_from_pot, line));
  check(diff, "cp from pot", groups(scan::collected_from_pot(line, "₮", true)),
        first(*p.cp_from_pot, line));
  check(diff, "won_with", groups(scan::last_won_with(line)), first(*p.won_with, line));
  check(diff, "showed_won", groups(scan::showed_won(line), 2), first(*p.showed_won, line));
  check(diff, "lost_with", groups(scan::lost_with(line), 2), first(*p.lost_with, line));
  check(diff, "role_lost", groups(scan::role_lost(line), 2), first(*p.role_lost, line));
  check(diff, "mucked", groups(scan::mucked(line), 1), first(*p.mucked, line));
  check(diff, "shows", groups(scan::shows(line), 3), first(*p.shows, line));
  check(diff, "seat_showed", groups(scan::seat_showed(line), 2), first(*p.seat_showed, line));
  check(diff, "cp_showed", groups(scan::cp_showed(line), 2), first(*p.cp_showed, line));
  // This matcher answers yes or no, so just the existence of a pattern match is compared, not its
  // groups.
  if (diff.empty() && scan::cp_showed_any(line) != first(*p.cp_showed_any, line).has_value())
    diff = "cp_showed_any";
  {
    // Group 1 of the reference is "Seat N: "; the matcher gives the text after it.
    std::optional<Groups> ref;
    const int n = p.cp_won_line->NumberOfCapturingGroups();
    std::vector<re2::StringPiece> g(static_cast<std::size_t>(n) + 1);
    if (p.cp_won_line->Match(re2::StringPiece(line.data(), line.size()), 0, line.size(),
                             re2::RE2::UNANCHORED, g.data(), n + 1)) {
      // Offset just past group 1. If the line starts with "Seat 3: ", that is 8, and the third
      // string becomes the line from byte 8 on, in the order name, second, third that groups gives
      // for n = 3.
      const std::size_t after = static_cast<std::size_t>(g[1].data() - line.data()) + g[1].size();
      ref = Groups{std::string(g[2].data(), g[2].size()), std::string(g[3].data(), g[3].size()),
                   std::string(line.substr(after))};
    }
    check(diff, "cp_won", groups(scan::cp_won(line), 3), ref);
  }
  check(diff, "cp_lost", groups(scan::cp_lost(line), 2), first(*p.cp_lost, line));
  // Uses FullMatch where the other checks search anywhere: the pattern has to cover the line from
  // start to end. The string compared is its first group, set against the view returned by the
  // matcher.
  if (diff.empty()) {
    re2::StringPiece g;
    std::optional<Groups> ref;
    if (re2::RE2::FullMatch(re2::StringPiece(line.data(), line.size()), *p.trailing_role, &g))
      ref = Groups{std::string(g.data(), g.size())};
    check(diff, "trailing role", groups(scan::without_trailing_role(line)), ref);
  }
  if (diff.empty()) {
    // Each amount is wrapped in a list of its own, because all returns one list of groups per
    // match. Number and order of the amounts therefore count as well as their text.
    std::vector<Groups> mine;
    for (auto a : scan::won_amounts(line, "€", false, true)) mine.push_back({std::string(a)});
    if (mine != all(*p.ps_won, line)) diff = "won_amounts €";
  }
  if (diff.empty()) {
    std::vector<Groups> mine;
    for (auto a : scan::won_amounts(line, "₮", true, false)) mine.push_back({std::string(a)});
    if (mine != all(*p.cp_won, line)) diff = "won_amounts ₮";
  }
  return diff;
}

// Follows the same contract as compare_line: an empty result means agreement, otherwise the first
// mismatch is described.
std::string ScanReference::compare_text(std::string_view text) const {
  const Patterns& p = *m_patterns;
  std::string diff;
  check(diff, "ps hand id", groups(scan::pokerstars_hand_id(text)), first(*p.ps_hand_id, text));
  check(diff, "cp hand id", groups(scan::coinpoker_hand_id(text)), first(*p.cp_hand_id, text));
  check(diff, "ps game", groups(scan::pokerstars_game(text)), first(*p.ps_game, text));
  check(diff, "ps stakes", groups(scan::pokerstars_stakes(text)), first(*p.ps_stakes, text));
  check(diff, "ps time", groups(scan::pokerstars_time(text)), first(*p.ps_time, text));
  check(diff, "cp stakes", groups(scan::coinpoker_stakes(text)), first(*p.cp_stakes, text));
  check(diff, "table", groups(scan::table(text)), first(*p.table, text));
  check(diff, "button", groups(scan::button(text)), first(*p.button, text));
  check(diff, "ps total", groups(scan::amount_after(text, "Total pot ", "€", false)),
        first(*p.ps_total, text));
  check(diff, "cp total", groups(scan::amount_after(text, "Total pot ", "₮", true)),
        first(*p.cp_total, text));
  check(diff, "board", groups(scan::bracket_after(text, "Board [")), first(*p.board, text));
  check(diff, "cp run", groups(scan::cp_run_word(text)), first(*p.cp_run, text));
  check(diff, "cp time", groups(scan::cp_time(text)), first(*p.cp_time, text));
  // The result has two layers. An empty outer optional means the matcher left the question
  // undecided, and nothing is compared; a filled one holds its answer, which may itself be "no
  // match" and is checked like the others.
  if (auto decided = scan::cp_game(text))
    check(diff, "cp game", groups(*decided), first(*p.cp_game, text));
  check(diff, "cp game ended", groups(scan::cp_game_ended(text)), first(*p.cp_game_ended, text));
  // The flag is true for the plain "Board [" lead, which is also the tail of the other two leads.
  // All three cases go through the same matcher, each with its own pattern.
  for (auto [lead, line_start, re] : {std::tuple{"FIRST Board [", false, p.cp_first_board.get()},
                                      std::tuple{"SECOND Board [", false, p.cp_second_board.get()},
                                      std::tuple{"Board [", true, p.cp_board.get()}}) {
    // As with the game name, an undecided result skips the comparison for this lead and the loop
    // goes on to the next.
    if (auto decided = scan::cp_board(text, lead, line_start))
      check(diff, lead, groups(*decided), first(*re, text));
  }
  // Compares the complete list of pairs, so a side pot that is skipped, repeated or out of order
  // counts as a difference.
  if (diff.empty()) {
    std::vector<Groups> mine;
    for (const auto& s : scan::numbered_side_pots(text))
      mine.push_back({std::string(s.a), std::string(s.b)});
    if (mine != all(*p.side_pots, text)) diff = "side pots";
  }
  return diff;
}

}  // namespace velmarn::testing
