/*
 * Reads betting actions and the dealt card from the turn or river part of a hand history.
 * parse_card_street locates the street's markers, cuts out the section that belongs to it, takes
 * the card from the marker line and hands each line of the section to parse_action_line. That
 * method splits a line at its first ": " into player and action, tries exact matches before the
 * wider word scan, and returns nullopt for lines that are no action. Both work on views into the
 * caller's text and copy only the player name and the card.
 */
#include "parsing/_street_parser_base.h"

#include "parsing/action_words.h"

#include "parsing/text_util.h"
#include "shared/errors.h"

namespace velmarn {

namespace {

// Fails with the whole action text in the message when no token follows the marker, so an action
// is never reported with a made-up amount.
double amount_after(std::string_view text, std::string_view marker) {
  auto token = token_after(text, marker);
  if (!token) throw ValueError("Unable to parse amount from '" + std::string(text) + "'");
  return read_leading_amount(*token, true);
}

}  // namespace

std::optional<ActionEntry> StreetParserBase::parse_action_line(std::string_view line) const {
  if (trim(line).empty()) return std::nullopt;
  auto sep = find_text(line, ": ");
  if (sep == std::string_view::npos) return std::nullopt;
  const PlatformConfig& config = *m_config;
  // Refunds are dropped before any action word is looked for.
  if (config.extract_refund(line)) return std::nullopt;

  std::string_view head = line.substr(0, sep);
  // The name ends at the first colon even when no space follows it: in "Bob:x: folds" sep stands
  // after the x, and the player is "Bob".
  auto colon = find_char(head, ':');
  if (colon != std::string_view::npos) head = head.substr(0, colon);
  std::string_view text = line.substr(sep + 2);
  const std::string_view cur = config.currency_symbol;

  ActionEntry entry;
  // The usual lines first; each shortcut gives what the full chain below gives.
  const std::string_view bare = text.ends_with('\r') ? text.substr(0, text.size() - 1) : text;
  // Lines from files with CRLF endings keep their '\r', so the exact comparisons use the shortened
  // view.
  if (bare == "folds") {
    entry = {{}, "folds", 0.0, false};
  } else if (bare == "checks") {
    entry = {{}, "checks", 0.0, false};
  } else if (config.allin_standalone && text.starts_with("ALLIN ") &&
             text.substr(6).starts_with(cur)) {
    entry = {{}, "allin", amount_after(text, cur), true};
  } else {
    // The order of the tests decides when a line holds several action words. Bets, calls and
    // raises also need the currency sign; without it the line falls through to checks, folds or
    // nullopt.
    const ActionWords w = scan_action_words(text, cur);
    if (w.cur && w.bets_sp) {
      entry = {{}, "bets", amount_after(text, cur), w.all_in};
    } else if (w.cur && w.calls_sp) {
      entry = {{}, "calls", amount_after(text, cur), w.all_in};
    } else if (w.raises_cur && w.to_cur) {
      // A raise is recorded by its total: "raises €2 to €6" is read after "to €", so the 6 counts
      // and not the 2.
      const std::string_view to_marker =
          cur == "€" ? std::string_view("to €") : std::string_view("to ₮");
      entry = {{}, "raises", amount_after(text, to_marker), w.all_in};
    } else if (w.checks) {
      entry = {{}, "checks", 0.0, false};
    } else if (w.folds) {
      entry = {{}, "folds", 0.0, false};
    } else {
      return std::nullopt;
    }
  }
  // Set last because each branch above replaces the whole entry, player included.
  entry.player = std::string(trim(head));
  return entry;
}

}  // namespace velmarn

namespace velmarn {

namespace {

struct CardMarkers {
  std::string_view plain;   // "TURN ***"
  std::string_view first;   // "*** FIRST TURN ***"
  std::string_view second;  // "*** SECOND TURN ***"
  std::string_view bare;    // "*** TURN ***"
};

constexpr CardMarkers TURN_MARKERS{"TURN ***", "*** FIRST TURN ***", "*** SECOND TURN ***",
                                   "*** TURN ***"};
constexpr CardMarkers RIVER_MARKERS{"RIVER ***", "*** FIRST RIVER ***", "*** SECOND RIVER ***",
                                    "*** RIVER ***"};

}  // namespace

StreetParserBase::CardStreet StreetParserBase::parse_card_street(std::string_view text,
                                                                 std::string_view word,
                                                                 bool trim_section) const {
  CardStreet out;
  out.actions.reserve(4);
  // Any word other than "TURN" selects the river markers.
  const CardMarkers& mk = word == "TURN" ? TURN_MARKERS : RIVER_MARKERS;
  // Each marker holds "<WORD> ***", so a text without any of them gives nothing,
  // as does a text without "<WORD> ***" or a blank one.
  const std::size_t at_first = find_text(text, mk.first);
  const std::size_t at_second = find_text(text, mk.second);
  const std::size_t at_bare = find_text(text, mk.bare);

  // Section text: what follows the first marker present, in this order of
  // preference, cut before the next "***".
  std::size_t start = std::string_view::npos;
  // The choice goes by kind, not by position: with a first and a second run in the text, only the
  // first run's section is read.
  if (at_first != std::string_view::npos)
    start = at_first + mk.first.size();
  else if (at_second != std::string_view::npos)
    start = at_second + mk.second.size();
  else if (at_bare != std::string_view::npos)
    start = at_bare + mk.bare.size();
  if (start == std::string_view::npos) return out;
  std::string_view section = text.substr(start);
  // Stops before the following marker, so actions of a second run or a later street are not
  // counted here.
  if (auto next = find_text(section, "***"); next != std::string_view::npos)
    section = section.substr(0, next);
  if ((trim_section ? trim(section) : section).empty()) return out;

  // The card: the last bracket pair on the marker line, the first line of
  // the text that holds "*** [FIRST |SECOND ]<WORD> ***".
  std::size_t line_pos = std::string_view::npos;
  // line_pos starts at npos, the largest value, so any marker found replaces it and the earliest
  // one remains.
  std::size_t after = 0;
  for (auto [pos, size] : {std::pair{at_bare, mk.bare.size()}, std::pair{at_first, mk.first.size()},
                           std::pair{at_second, mk.second.size()}}) {
    if (pos != std::string_view::npos && pos < line_pos) {
      line_pos = pos;
      after = pos + size;
    }
  }
  if (line_pos != std::string_view::npos) {
    std::string_view rest = text.substr(after);
    // Without a newline find_char gives npos, and the rest of the text is taken as the line.
    rest = rest.substr(0, find_char(rest, '\n'));
    // Searching from the right skips the earlier board: " [6c 7d 8h] [9s]" gives "9s". If either
    // bracket is missing the card stays empty, and the actions are still read.
    auto close = rest.rfind(']');
    if (close != std::string_view::npos) {
      auto open = rest.rfind('[', close);
      if (open != std::string_view::npos)
        out.card = std::string(rest.substr(open + 1, close - open - 1));
    }
  }

  // The section begins with the rest of the marker line, which yields no action as long as it
  // holds no ": ".
  for_each_line(section, [&](std::string_view line) {
    if (auto action = parse_action_line(line)) out.actions.push_back(std::move(*action));
  });
  return out;
}

}  // namespace velmarn
