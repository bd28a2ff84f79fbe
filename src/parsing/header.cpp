/*
 * Reads the header of a hand into a HeaderInfo and, as a separate step, its ante and blind posts
 * into actions. parse follows one of two paths, CoinPoker or PokerStars/Sisal, each using its own
 * scans for the hand id, stakes and time but sharing those for the table and button. Any missing
 * required field throws, while a missing time leaves the timestamp empty. read_seats then fills
 * the stacks and seats for both paths.
 */
#include "parsing/header.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "parsing/regex_util.h"
#include "parsing/scan.h"
#include "parsing/scan_lines.h"
#include "parsing/text_util.h"
#include "shared/errors.h"

namespace velmarn {

struct HeaderParser::Patterns {
  // The reference of the CoinPoker game scan, for text it leaves undecided.
  std::unique_ptr<re2::RE2> cp_game = compile_pattern(scan::CP_GAME_PATTERN);
};

namespace {

// Expects digits only, and an empty run gives 0. For "12345678901" the value reaches 1234567890 at
// the tenth digit, passes the limit, and 1000000000 is returned.
int to_int(std::string_view digits) {
  // Digit runs from the patterns; absurd lengths saturate instead of overflowing.
  long long v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > 1000000000) return 1000000000;
  }
  return static_cast<int>(v);
}

void read_seats(std::string_view text, std::string_view cur, bool skip_sitting_out,
                HeaderInfo& info) {
  info.player_stacks.reserve(9);
  info.player_seats.reserve(9);
  for_each_line(text, [&](std::string_view line) {
    if (find_char(line, '(') == std::string_view::npos) return;
    // "is sitting out" holds a "g": without one the line cannot hold it.
    if (skip_sitting_out &&
        (find_char(line, 'g') != std::string_view::npos ||
         find_char(line, 'G') != std::string_view::npos) &&
        contains_nocase(line, "is sitting out"))
      return;
    std::size_t from = 0;
    // Each search resumes where the last match ended, so several seats on one line are all read.
    while (auto m = scan::seat_stack(line, from, cur)) {
      std::string player(trim(m->name));
      const int seat = to_int(m->seat);
      // The earlier seat must be looked up before the maps are overwritten below. If "Bob" has
      // seat 2 and then seat 5, the maps end with seat 5 and "Bob" is listed once as repeated; the
      // same seat read twice is not a repeat.
      if (const int* earlier = info.player_seats.get(player); earlier && *earlier != seat) {
        auto& repeated = info.repeated_seat_names;
        if (std::find(repeated.begin(), repeated.end(), player) == repeated.end())
          repeated.push_back(player);
      }
      info.player_stacks.insert_or_assign(player, read_amount_text(m->amount, true));
      info.player_seats.insert_or_assign(player, seat);
      from = m->end;
    }
  });
}

}  // namespace

HeaderParser::HeaderParser(const PlatformConfig* config)
    : m_config(config), m_patterns(std::make_unique<Patterns>()) {}

HeaderParser::~HeaderParser() = default;

HeaderInfo HeaderParser::parse(std::string_view header_text) const {
  const PlatformConfig& config = m_config ? *m_config : detect_platform(header_text);
  HeaderInfo info;

  if (config.is_coinpoker()) {
    auto id = scan::coinpoker_hand_id(header_text);
    if (!id) throw ValueError("CoinPoker hand_id not found in header text.");
    info.hand_id = std::string(*id);
    re2::StringPiece g;
    std::optional<std::string_view> game;
    // The regular expression runs only when the scan returns no decision. If no game is found
    // either way, the type falls back to "SHORT DECK".
    if (auto decided = scan::cp_game(header_text))
      game = *decided;
    else if (re2::RE2::PartialMatch(piece(header_text), *m_patterns->cp_game, &g))
      game = view(g);
    info.game_type = game ? std::string(trim(*game)) : std::string("SHORT DECK");
    auto stakes = scan::coinpoker_stakes(header_text);
    if (!stakes) throw ValueError("Blinds not found in CoinPoker header.");
    info.button_blind = read_amount_text(stakes->a, true);
    info.ante = read_amount_text(stakes->b, true);
    auto table = scan::table(header_text);
    if (!table) throw ValueError("Table info not found in CoinPoker header.");
    info.table_name = std::string(table->a);
    info.max_players = to_int(table->b);
    auto button = scan::button(header_text);
    if (!button) throw ValueError("Button seat not found in CoinPoker header.");
    info.button_seat = to_int(*button);
    if (auto time = scan::cp_time(header_text)) info.timestamp = std::string(*time);
    read_seats(header_text, "₮", false, info);
    return info;
  }

  // The id is read before the game because UnsupportedGameError carries it.
  auto id = scan::pokerstars_hand_id(header_text);
  if (!id) throw ValueError("PokerStars hand_id not found in header text.");
  info.hand_id = std::string(*id);
  auto game = scan::pokerstars_game(header_text);
  if (!game) throw UnsupportedGameError(info.hand_id);
  info.game_type = std::string(trim(*game));
  auto stakes = scan::pokerstars_stakes(header_text);
  if (!stakes) throw ValueError("Blinds information not found in PokerStars header.");
  info.button_blind = read_amount_text(stakes->a, true);
  info.ante = read_amount_text(stakes->b, true);
  auto table = scan::table(header_text);
  if (!table) throw ValueError("Table info not found in PokerStars header.");
  info.table_name = std::string(table->a);
  info.max_players = to_int(table->b);
  auto button = scan::button(header_text);
  if (!button) throw ValueError("Button seat not found in PokerStars header.");
  info.button_seat = to_int(*button);
  if (auto time = scan::pokerstars_time(header_text)) info.timestamp = std::string(*time);
  // Here players marked as sitting out are left out of the stacks and seats, whereas the CoinPoker
  // path passes false and keeps them.
  read_seats(header_text, "€", true, info);
  return info;
}

// Picks out post lines by their wording and skips the rest, so the whole header can be passed in.
// Without a fixed config, the lines are first joined again to detect the format from all of them.
std::vector<HeaderPostAction> HeaderParser::parse_actions(
    std::span<const std::string_view> lines) const {
  const PlatformConfig* config = m_config;
  if (!config) {
    std::string joined;
    for (auto line : lines) {
      joined.append(line);
      joined.push_back('\n');
    }
    config = &detect_platform(joined);
  }
  const bool coinpoker = config->is_coinpoker();
  const std::string_view currency = config->currency_symbol;
  std::vector<HeaderPostAction> posts;
  for (std::string_view line : lines) {
    std::string action;
    if (coinpoker) {
      if (!contains(line, ": ")) continue;
      if (contains(line, "posts ante ₮"))
        action = "ante";
      else if (contains(line, "posts BTB ₮"))
        action = "BTB";
      else
        continue;
    } else {
      if (contains(line, "posts the ante"))
        action = "ante";
      else if (contains(line, "posts button blind"))
        action = "button blind";
      else if (contains(line, "posts big blind"))
        action = "big blind";
      else
        continue;
    }
    auto colon = find_char(line, ':');
    std::string player(trim(colon == std::string_view::npos ? line : line.substr(0, colon)));
    // A line that was recognised as a post must have an amount after the currency sign; without
    // one the call throws and returns none of the posts already collected.
    auto token = token_after(line, currency);
    if (!token) throw ValueError("Unable to parse amount from '" + std::string(line) + "'");
    HeaderPostAction post{std::move(player), std::move(action), read_leading_amount(*token, true),
                          false};
    // Only a CoinPoker BTB post can be marked all-in. The rest of the line is found by pointer
    // distance, so the token must be a view into line. The prefix and length tests together accept
    // exactly "ALLIN" in any letter case: "allin" passes, "ALLINS" does not.
    if (coinpoker && post.action == "BTB") {
      // The word after the amount token.
      std::string_view rest =
          line.substr(static_cast<std::size_t>(token->data() - line.data()) + token->size());
      auto words = split_words(rest);
      post.is_allin =
          !words.empty() && starts_with_nocase(words[0], "ALLIN") && words[0].size() == 5;
    }
    posts.push_back(std::move(post));
  }
  return posts;
}

}  // namespace velmarn
