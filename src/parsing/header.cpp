#include "parsing/header.h"

#include <string>

#include "parsing/regex_util.h"
#include "parsing/text_util.h"
#include "shared/errors.h"

namespace velmarn {

struct HeaderParser::Patterns {
  // PokerStars / Sisal
  std::unique_ptr<re2::RE2> ps_hand_id;
  std::unique_ptr<re2::RE2> ps_game;
  std::unique_ptr<re2::RE2> ps_stakes;
  std::unique_ptr<re2::RE2> ps_time;
  std::unique_ptr<re2::RE2> ps_seat;
  // CoinPoker
  std::unique_ptr<re2::RE2> cp_hand_id;
  std::unique_ptr<re2::RE2> cp_game;
  std::unique_ptr<re2::RE2> cp_stakes;
  std::unique_ptr<re2::RE2> cp_time;
  std::unique_ptr<re2::RE2> cp_seat;
  // both
  std::unique_ptr<re2::RE2> table;
  std::unique_ptr<re2::RE2> button;

  Patterns() {
    const std::string amount = AMOUNT;
    const std::string blanks = BLANKS;
    ps_hand_id = compile_pattern(R"((?:PokerStars|Sisal) Hand #(\d+):)");
    ps_game = compile_pattern(R"(:\s*([^(]+)\(Button Blind)");
    ps_stakes = compile_pattern("Button Blind" + blanks + "€" + amount + blanks + "-" + blanks +
                                "Ante" + blanks + "€" + amount);
    ps_time = compile_pattern(R"(-\s*([0-9/]+ [0-9:]+\s+[A-Z]{2,5}))");
    ps_seat = compile_pattern(R"(Seat (\d+): (.+?) \(€)" + amount + R"( in chips\))", true);
    cp_hand_id = compile_pattern(R"(CoinPoker Hand #(\d+):)");
    cp_game = compile_pattern(R"(CoinPoker Hand #\d+:\s*(.+?)\s*\(₮)");
    cp_stakes = compile_pattern(R"(\(₮)" + amount + "/₮" + amount + R"(\))");
    cp_time = compile_pattern(R"((\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [+-]?\w+))");
    cp_seat = compile_pattern(R"(Seat (\d+): (.+?) \(₮)" + amount + R"( in chips\))", true);
    table = compile_pattern(R"(Table '(.+?)' (\d+)-max)");
    button = compile_pattern(R"(Seat #(\d+) is the button)");
  }
};

namespace {

int to_int(const re2::StringPiece& p) {
  // Digit runs from the patterns; absurd lengths saturate instead of overflowing.
  long long v = 0;
  for (char c : view(p)) {
    v = v * 10 + (c - '0');
    if (v > 1000000000) return 1000000000;
  }
  return static_cast<int>(v);
}

void read_seats(const re2::RE2& seat_re, std::string_view text, bool skip_sitting_out,
                HeaderInfo& info) {
  for (std::string_view line : split_lines(text)) {
    if (!contains_nocase(line, "in chips")) continue;
    if (skip_sitting_out && contains_nocase(line, "is sitting out")) continue;
    re2::StringPiece input = piece(line);
    re2::StringPiece seat, name, stack;
    while (re2::RE2::FindAndConsume(&input, seat_re, &seat, &name, &stack)) {
      std::string player(trim(view(name)));
      info.player_stacks.insert_or_assign(player, amount_of(stack));
      info.player_seats.insert_or_assign(player, to_int(seat));
    }
  }
}

}  // namespace

HeaderParser::HeaderParser(const PlatformConfig* config)
    : m_config(config), m_patterns(std::make_unique<Patterns>()) {}

HeaderParser::~HeaderParser() = default;

HeaderInfo HeaderParser::parse(std::string_view header_text) const {
  const PlatformConfig& config = m_config ? *m_config : detect_platform(header_text);
  const Patterns& p = *m_patterns;
  const re2::StringPiece text = piece(header_text);
  HeaderInfo info;
  re2::StringPiece a, b;

  if (config.is_coinpoker()) {
    if (!re2::RE2::PartialMatch(text, *p.cp_hand_id, &a))
      throw ValueError("CoinPoker hand_id not found in header text.");
    info.hand_id = std::string(view(a));
    if (re2::RE2::PartialMatch(text, *p.cp_game, &a))
      info.game_type = std::string(trim(view(a)));
    else
      info.game_type = "SHORT DECK";
    if (!re2::RE2::PartialMatch(text, *p.cp_stakes, &a, &b))
      throw ValueError("Blinds not found in CoinPoker header.");
    info.button_blind = amount_of(a);
    info.ante = amount_of(b);
    if (!re2::RE2::PartialMatch(text, *p.table, &a, &b))
      throw ValueError("Table info not found in CoinPoker header.");
    info.table_name = std::string(view(a));
    info.max_players = to_int(b);
    if (!re2::RE2::PartialMatch(text, *p.button, &a))
      throw ValueError("Button seat not found in CoinPoker header.");
    info.button_seat = to_int(a);
    if (re2::RE2::PartialMatch(text, *p.cp_time, &a)) info.timestamp = std::string(view(a));
    read_seats(*p.cp_seat, header_text, false, info);
    return info;
  }

  if (!re2::RE2::PartialMatch(text, *p.ps_hand_id, &a))
    throw ValueError("PokerStars hand_id not found in header text.");
  info.hand_id = std::string(view(a));
  if (!re2::RE2::PartialMatch(text, *p.ps_game, &a)) throw UnsupportedGameError(info.hand_id);
  info.game_type = std::string(trim(view(a)));
  if (!re2::RE2::PartialMatch(text, *p.ps_stakes, &a, &b))
    throw ValueError("Blinds information not found in PokerStars header.");
  info.button_blind = amount_of(a);
  info.ante = amount_of(b);
  if (!re2::RE2::PartialMatch(text, *p.table, &a, &b))
    throw ValueError("Table info not found in PokerStars header.");
  info.table_name = std::string(view(a));
  info.max_players = to_int(b);
  if (!re2::RE2::PartialMatch(text, *p.button, &a))
    throw ValueError("Button seat not found in PokerStars header.");
  info.button_seat = to_int(a);
  if (re2::RE2::PartialMatch(text, *p.ps_time, &a)) info.timestamp = std::string(view(a));
  read_seats(*p.ps_seat, header_text, true, info);
  return info;
}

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
    auto colon = line.find(':');
    std::string player(trim(colon == std::string_view::npos ? line : line.substr(0, colon)));
    auto token = token_after(line, currency);
    if (!token) throw ValueError("Unable to parse amount from '" + std::string(line) + "'");
    HeaderPostAction post{std::move(player), std::move(action), read_leading_amount(*token, true),
                          false};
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
