#include "parsing/_street_parser_base.h"

#include "parsing/text_util.h"
#include "shared/errors.h"

namespace velmarn {

namespace {

double amount_after(std::string_view text, std::string_view marker) {
  auto token = token_after(text, marker);
  if (!token) throw ValueError("Unable to parse amount from '" + std::string(text) + "'");
  return read_leading_amount(*token, true);
}

bool contains_seq(std::string_view text, std::string_view a, std::string_view b) {
  auto pos = text.find(a);
  while (pos != std::string_view::npos) {
    if (text.substr(pos + a.size()).starts_with(b)) return true;
    pos = text.find(a, pos + 1);
  }
  return false;
}

}  // namespace

std::optional<ActionEntry> StreetParserBase::parse_action_line(std::string_view line) const {
  if (trim(line).empty()) return std::nullopt;
  auto sep = line.find(": ");
  if (sep == std::string_view::npos) return std::nullopt;
  const PlatformConfig& config = *m_config;
  if (config.extract_refund(line)) return std::nullopt;

  std::string_view head = line.substr(0, sep);
  auto colon = head.find(':');
  if (colon != std::string_view::npos) head = head.substr(0, colon);
  std::string_view text = line.substr(sep + 2);
  const std::string_view cur = config.currency_symbol;

  ActionEntry entry;
  // The usual lines first; each shortcut gives what the full chain below gives.
  const std::string_view bare = text.ends_with('\r') ? text.substr(0, text.size() - 1) : text;
  if (bare == "folds") {
    entry = {{}, "folds", 0.0, false};
  } else if (bare == "checks") {
    entry = {{}, "checks", 0.0, false};
  } else if (text.starts_with("bets ") && text.substr(5).starts_with(cur)) {
    entry = {{}, "bets", amount_after(text, cur), contains_nocase(text, "all-in")};
  } else if (config.allin_standalone && text.starts_with("ALLIN ") &&
             text.substr(6).starts_with(cur)) {
    entry = {{}, "allin", amount_after(text, cur), true};
  } else if (contains(text, cur) && contains(text, "bets ")) {
    entry = {{}, "bets", amount_after(text, cur), contains_nocase(text, "all-in")};
  } else if (contains(text, cur) && contains(text, "calls ")) {
    entry = {{}, "calls", amount_after(text, cur), contains_nocase(text, "all-in")};
  } else if (contains_seq(text, "raises ", cur) && contains_seq(text, " to ", cur)) {
    std::string to_marker = "to ";
    to_marker += cur;
    entry = {{}, "raises", amount_after(text, to_marker), contains_nocase(text, "all-in")};
  } else if (contains(text, "checks")) {
    entry = {{}, "checks", 0.0, false};
  } else if (contains(text, "folds")) {
    entry = {{}, "folds", 0.0, false};
  } else {
    return std::nullopt;
  }
  entry.player = std::string(trim(head));
  return entry;
}

}  // namespace velmarn

namespace velmarn {

StreetParserBase::CardStreet StreetParserBase::parse_card_street(std::string_view text,
                                                                 std::string_view word,
                                                                 bool trim_section) const {
  CardStreet out;
  const std::string plain_marker = std::string(word) + " ***";  // "TURN ***"
  if (trim(text).empty() || !contains(text, plain_marker)) return out;

  // Section text: what follows the first marker present, in this order of
  // preference, cut before the next "***".
  const std::string markers[] = {"*** FIRST " + plain_marker, "*** SECOND " + plain_marker,
                                 "*** " + plain_marker};
  std::string_view section;
  bool found = false;
  for (const auto& m : markers) {
    auto pos = text.find(m);
    if (pos == std::string_view::npos) continue;
    section = text.substr(pos + m.size());
    auto next = section.find("***");
    if (next != std::string_view::npos) section = section.substr(0, next);
    found = true;
    break;
  }
  if (!found) return out;
  if ((trim_section ? trim(section) : section).empty()) return out;

  // The card: the last bracket pair on the marker line, the first line of
  // the text that holds "*** [FIRST |SECOND ]<WORD> ***".
  std::size_t line_pos = std::string_view::npos;
  std::size_t after = 0;
  for (const auto& m :
       {"*** " + plain_marker, "*** FIRST " + plain_marker, "*** SECOND " + plain_marker}) {
    auto pos = text.find(m);
    if (pos != std::string_view::npos && pos < line_pos) {
      line_pos = pos;
      after = pos + m.size();
    }
  }
  if (line_pos != std::string_view::npos) {
    std::string_view rest = text.substr(after);
    rest = rest.substr(0, rest.find('\n'));
    auto close = rest.rfind(']');
    if (close != std::string_view::npos) {
      auto open = rest.rfind('[', close);
      if (open != std::string_view::npos)
        out.card = std::string(rest.substr(open + 1, close - open - 1));
    }
  }

  for (std::string_view line : split_lines(section)) {
    if (auto action = parse_action_line(line)) out.actions.push_back(std::move(*action));
  }
  return out;
}

}  // namespace velmarn
