/*
 * Reads a hand's lines once, in order, up to the flop marker. Until the hole-cards marker only
 * posts are collected; after it only dealt cards and actions, so the started flag decides which
 * half of the loop a line reaches. In the second half the tests run from specific to general, and
 * the first that fits takes the line. Lines that fit nothing are skipped, but a recognised line
 * without a readable amount raises ValueError and ends the whole parse.
 */
#include "parsing/preflop.h"

#include "parsing/action_words.h"

#include "parsing/text_util.h"
#include "shared/errors.h"

namespace velmarn {

namespace {

// The player of a post or action line: the text before the first ": ", cut
// again at its first ":" and trimmed.
std::string player_of(std::string_view line, std::size_t sep) {
  // For "a:b: folds" sep is 3, the head is "a:b", and the second cut leaves "a".
  std::string_view head = line.substr(0, sep);
  auto colon = find_char(head, ':');
  if (colon != std::string_view::npos) head = head.substr(0, colon);
  return std::string(trim(head));
}

double amount_after(std::string_view text, std::string_view marker, bool strip_commas) {
  auto token = token_after(text, marker);
  if (!token) throw ValueError("Unable to parse amount from '" + std::string(text) + "'");
  return read_leading_amount(*token, strip_commas);
}

// Whether the word right after the first amount token is "ALLIN".
bool allin_after_amount(std::string_view line, std::string_view currency) {
  auto token = token_after(line, currency);
  if (!token) return false;
  // token is a view into line, so the pointer difference is its offset; adding its size gives the
  // first byte after the amount.
  std::size_t end = static_cast<std::size_t>(token->data() - line.data()) + token->size();
  auto words = split_words(line.substr(end));
  // Length 5 plus the prefix test means the whole word equals "ALLIN" in any case; "ALLIN," does
  // not count.
  return !words.empty() && words[0].size() == 5 && starts_with_nocase(words[0], "ALLIN");
}

}  // namespace

PreflopInfo parse_preflop(std::span<const std::string_view> lines, const PlatformConfig& config) {
  const std::string& cur = config.currency_symbol;
  const bool commas = true;  // "," is a thousands separator in both formats
  const std::string allin_prefix = "ALLIN " + cur;
  const std::string to_marker = "to " + cur;

  PreflopInfo info;
  info.actions.reserve(12);
  info.antes.reserve(6);
  bool started = false;
  for (std::string_view line : lines) {
    if (find_char(line, '*') != std::string_view::npos && contains(line, "*** ")) {
      if (contains(line, "*** HOLE CARDS ***")) {
        started = true;
        continue;
      }
      // Checked whether or not the hole-cards marker was seen, so a flop marker ends the parse
      // either way.
      if (contains(line, "*** FLOP ***") || contains(line, "*** FIRST FLOP ***")) break;
    }

    if (!started) {
      auto sep = find_text(line, ": ");
      if (sep == std::string_view::npos) continue;
      // Posts usually carry their words right after the player: test there first.
      const std::string_view after = line.substr(sep + 2);
      if (after.starts_with(config.ante_keyword) || contains(line, config.ante_keyword)) {
        info.antes.push_back(
            {player_of(line, sep), "ante", amount_after(line, cur, commas), false});
      } else if (((after.starts_with("posts ") &&
                   after.substr(6).starts_with(config.blind_action)) ||
                  contains_seq(line, "posts ", config.blind_action)) &&
                 contains(line, cur)) {
        // The currency test in the condition lets a blind post without it fall through instead of
        // throwing in amount_after().
        info.blinds.push_back({player_of(line, sep), config.blind_action,
                               amount_after(line, cur, commas), allin_after_amount(line, cur)});
      } else if (contains(line, "posts big blind")) {
        info.blinds.push_back(
            {player_of(line, sep), "big blind", amount_after(line, cur, commas), false});
      }
      continue;
    }

    // Comes before the ": " test, because a dealt line need not contain that separator and would
    // be dropped there.
    if (line.starts_with("Dealt to ") && contains(line, " [")) {
      std::string_view rest = line.substr(9);
      std::string player(trim(rest.substr(0, find_text(rest, " ["))));
      auto open = find_char(line, '[');
      auto close = find_char(line, ']', open + 1);
      // Without a closing bracket the cards run to the end of the line.
      std::string_view cards = close == std::string_view::npos
                                   ? line.substr(open + 1)
                                   : line.substr(open + 1, close - open - 1);
      // A second dealt line for the same player replaces the first cards.
      info.hole_cards.insert_or_assign(player, split_words(cards));
      continue;
    }

    auto sep = find_text(line, ": ");
    if (sep == std::string_view::npos) continue;
    // A RETURN line also has the "player: words" shape, so refunds are taken out before the action
    // tests see them.
    if (config.extract_refund(line)) continue;
    std::string_view text = line.substr(sep + 2);

    // The usual lines first; each shortcut gives what the full chain below gives.
    const std::string_view bare = text.ends_with('\r') ? text.substr(0, text.size() - 1) : text;
    if (bare == "folds") {
      info.actions.push_back({player_of(line, sep), "fold", 0.0, false});
      continue;
    }
    if (bare == "checks") {
      info.actions.push_back({player_of(line, sep), "check", 0.0, false});
      continue;
    }
    // Here the amount follows the word ALLIN itself: "ALLIN ₮12.50" is stored as "allin" with
    // 12.5.
    if (config.allin_standalone && text.starts_with(allin_prefix)) {
      info.actions.push_back(
          {player_of(line, sep), "allin", amount_after(text, cur, commas), true});
      continue;
    }
    // Calls are tested before raises, then checks, then folds, so a text with several of these
    // words gets the first kind in that order.
    const ActionWords w = scan_action_words(text, cur);
    if (w.calls_cur || (w.calls && w.cur)) {
      info.actions.push_back(
          {player_of(line, sep), "call", amount_after(text, cur, commas), w.all_in});
    } else if (w.raises_cur && w.to_cur) {
      // Stores the total raised to, not the increment: "raises €2 to €6" gives 6.
      info.actions.push_back(
          {player_of(line, sep), "raise", amount_after(text, to_marker, commas), w.all_in});
    } else if (w.checks) {
      info.actions.push_back({player_of(line, sep), "check", 0.0, false});
    } else if (w.folds) {
      info.actions.push_back({player_of(line, sep), "fold", 0.0, false});
    }
  }
  return info;
}

}  // namespace velmarn
