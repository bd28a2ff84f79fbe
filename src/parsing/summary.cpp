#include "parsing/summary.h"

#include <cctype>

#include "parsing/regex_util.h"
#include "parsing/text_util.h"

namespace velmarn {

struct SummaryParser::Patterns {
  // PokerStars / Sisal
  std::unique_ptr<re2::RE2> ps_total = compile_pattern(R"(Total pot €?([0-9.,]+))");
  std::unique_ptr<re2::RE2> ps_rake = compile_pattern(R"(Rake €?([0-9.,]+))");
  std::unique_ptr<re2::RE2> ps_board = compile_pattern(R"(Board \[([^\]]+)\])");
  std::unique_ptr<re2::RE2> ps_main = compile_pattern(R"(Main pot €?([0-9.,]+))");
  std::unique_ptr<re2::RE2> ps_side = compile_pattern(R"(Side pot-(\d+) €?([0-9.,]+))");
  // A single side pot is written without a number.
  std::unique_ptr<re2::RE2> ps_lone_side = compile_pattern(R"(Side pot €?([0-9.,]+))");
  std::unique_ptr<re2::RE2> ps_showed_won = compile_pattern(
      R"(Seat \d+: (.+?)(?: ?\([^)]*\))? showed \[[^\]]*\](.*and won \(.*)$)", true);
  std::unique_ptr<re2::RE2> ps_won_amount = compile_pattern(R"(and won \(€?([0-9.,]+)\))", true);
  std::unique_ptr<re2::RE2> ps_won_with =
      compile_pattern(R"(.*and won \(€?[0-9.,]+\) with (.*)$)", true);
  std::unique_ptr<re2::RE2> ps_collected =
      compile_pattern(R"(Seat \d+: ([^()\n]+?)(?: ?\([^)]*\))? collected \(€?([0-9.,]+)\))", true);
  std::unique_ptr<re2::RE2> ps_from_pot =
      compile_pattern(R"(^([^:\n]+?) collected €?([0-9.,]+) from pot)", true);
  std::unique_ptr<re2::RE2> ps_lost_with =
      compile_pattern(R"(Seat \d+: ([^(:]+) showed ?\[?([^\]]*)\]? and lost with (.*)$)", true);
  std::unique_ptr<re2::RE2> ps_role_lost = compile_pattern(
      R"(Seat \d+: ([^(]+?)\s*\([^)]*\)\s*showed \[([^\]]*)\] and lost(?: with (.*))?)", true);
  std::unique_ptr<re2::RE2> ps_mucked =
      compile_pattern(R"(Seat \d+: (.+?)\s*(?:\([^)]*\)\s*)?mucked \[([^\]]*)\])", true);

  // CoinPoker
  std::unique_ptr<re2::RE2> cp_total = compile_pattern(R"(Total pot ₮([0-9.,]+))");
  std::unique_ptr<re2::RE2> cp_rake = compile_pattern(R"(Rake ₮([0-9.,]+))");
  std::unique_ptr<re2::RE2> cp_run = compile_pattern(R"(Hand was run (\w+) times?)");
  std::unique_ptr<re2::RE2> cp_game_ended = compile_pattern(R"(Game ended: ([^\n]*))");
  std::unique_ptr<re2::RE2> cp_first_board = compile_pattern(R"(FIRST Board \[\s*(.+?)\s*\])");
  std::unique_ptr<re2::RE2> cp_second_board = compile_pattern(R"(SECOND Board \[\s*(.+?)\s*\])");
  std::unique_ptr<re2::RE2> cp_board = compile_pattern(R"((?m)^Board \[\s*(.+?)\s*\])");
  std::unique_ptr<re2::RE2> cp_showed =
      compile_pattern(R"(Seat \d+: (.+?) showed \[[^\]]*\](.*)$)");
  std::unique_ptr<re2::RE2> cp_won_amount = compile_pattern(R"(and won \(₮([0-9.,]+)\))");
  std::unique_ptr<re2::RE2> cp_showed_any = compile_pattern(R"(showed\s*\[)", true);
  std::unique_ptr<re2::RE2> cp_won =
      compile_pattern(R"((Seat \d+: )([^(\n]+?)(?: ?\([^)]*\))? won \(₮([0-9.,]+)\))", true);
  std::unique_ptr<re2::RE2> cp_from_pot =
      compile_pattern(R"(^([^:\n]+?) collected ₮([0-9.,]+) from pot)", true);
  std::unique_ptr<re2::RE2> cp_lost = compile_pattern(
      R"(Seat \d+: ([^(]+?) showed ?\[([^\]]*)\] and lost(?: with ([^,\n]*))?)", true);
  // A role in parentheses after a name ("(button)"): not part of the name.
  std::unique_ptr<re2::RE2> trailing_role = compile_pattern(R"(^(.*?)\s*\([^()]*\)$)");
};

namespace {

void add_winner(std::vector<WinnerEntry>& winners, std::string player, double amount,
                std::string hand) {
  for (auto& w : winners) {
    if (w.player == player) {
      w.amount = round2(w.amount + amount);
      return;
    }
  }
  winners.push_back({std::move(player), round2(amount), std::move(hand)});
}

bool has_winner(const std::vector<WinnerEntry>& winners, std::string_view player) {
  for (const auto& w : winners)
    if (w.player == player) return true;
  return false;
}

bool has_loser(const std::vector<LoserEntry>& losers, std::string_view player) {
  for (const auto& l : losers)
    if (l.player == player) return true;
  return false;
}

double sum_of(const re2::RE2& re, std::string_view text) {
  double total = 0.0;
  re2::StringPiece input = piece(text);
  re2::StringPiece amount;
  while (re2::RE2::FindAndConsume(&input, re, &amount)) total += amount_of(amount);
  return round2(total);
}

std::optional<double> first_amount(const re2::RE2& re, const re2::StringPiece& text) {
  re2::StringPiece g;
  if (!re2::RE2::PartialMatch(text, re, &g)) return std::nullopt;
  return amount_of(g);
}

}  // namespace

SummaryParser::SummaryParser(const PlatformConfig* config)
    : m_config(config), m_patterns(std::make_unique<Patterns>()) {}

SummaryParser::~SummaryParser() = default;

SummaryRecord SummaryParser::parse(std::string_view summary_text) const {
  const PlatformConfig& config = m_config ? *m_config : detect_platform(summary_text);
  const Patterns& p = *m_patterns;

  if (config.is_coinpoker()) {
    CoinPokerSummaryInfo info;
    const re2::StringPiece text = piece(summary_text);
    re2::StringPiece g;
    if (auto v = first_amount(*p.cp_total, text)) info.total_pot = *v;
    if (auto v = first_amount(*p.cp_rake, text)) info.rake = *v;
    if (re2::RE2::PartialMatch(text, *p.cp_run, &g)) {
      std::string word(view(g));
      for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      info.run_count = word == "two" ? 2 : word == "three" ? 3 : 1;
    }
    if (re2::RE2::PartialMatch(text, *p.cp_game_ended, &g))
      info.game_ended = std::string(trim(view(g)));
    if (re2::RE2::PartialMatch(text, *p.cp_first_board, &g)) {
      info.first_board = split_words(view(g));
      info.board = info.first_board;
    }
    if (re2::RE2::PartialMatch(text, *p.cp_second_board, &g))
      info.second_board = split_words(view(g));
    if (info.first_board.empty() && re2::RE2::PartialMatch(text, *p.cp_board, &g))
      info.board = split_words(view(g));

    auto lines = split_lines(summary_text);
    // Winners: showed-and-won seat lines, won seat lines, collected lines.
    for (std::string_view line : lines) {
      if (!contains(line, "showed [")) continue;
      re2::StringPiece name, rest;
      if (!re2::RE2::PartialMatch(piece(line), *p.cp_showed, &name, &rest)) continue;
      double won = sum_of(*p.cp_won_amount, view(rest));
      if (won <= 0) continue;
      std::string player(trim(view(name)));
      if (re2::RE2::FullMatch(player, *p.trailing_role, &g)) player = std::string(view(g));
      add_winner(info.winners, std::move(player), won, {});
    }
    for (std::string_view line : lines) {
      if (!contains_nocase(line, " won (")) continue;
      re2::StringPiece lead, name, amount;
      if (!re2::RE2::PartialMatch(piece(line), *p.cp_won, &lead, &name, &amount)) continue;
      // A seat line that shows cards belongs to the first pass.
      std::string_view after_seat =
          line.substr(static_cast<std::size_t>(lead.data() - line.data()) + lead.size());
      if (re2::RE2::PartialMatch(piece(after_seat), *p.cp_showed_any)) continue;
      std::string player(trim(view(name)));
      if (!has_winner(info.winners, player))
        info.winners.push_back({std::move(player), round2(amount_of(amount)), {}});
    }
    for (std::string_view line : lines) {
      if (!contains_nocase(line, "collected")) continue;
      re2::StringPiece name, amount;
      if (!re2::RE2::PartialMatch(piece(line), *p.cp_from_pot, &name, &amount)) continue;
      std::string player(trim(view(name)));
      if (!has_winner(info.winners, player))
        info.winners.push_back({std::move(player), round2(amount_of(amount)), {}});
    }
    // Losers.
    for (std::string_view line : lines) {
      if (!contains_nocase(line, "and lost")) continue;
      re2::StringPiece name, cards, description;
      if (!re2::RE2::PartialMatch(piece(line), *p.cp_lost, &name, &cards, &description)) continue;
      std::string player(trim(view(name)));
      if (has_loser(info.losers, player)) continue;
      std::string_view hand = trim(view(description));
      if (!hand.empty() && hand.back() == ',') hand = trim(hand.substr(0, hand.size() - 1));
      info.losers.push_back({std::move(player), std::string(hand)});
    }
    return info;
  }

  // PokerStars / Sisal. The euro sign may come as its UTF-8 bytes read as
  // Windows-1252 text.
  std::string repaired;
  if (contains(summary_text, "â‚¬")) {
    repaired.reserve(summary_text.size());
    std::size_t start = 0;
    for (auto pos = summary_text.find("â‚¬"); pos != std::string_view::npos;
         pos = summary_text.find("â‚¬", start)) {
      repaired.append(summary_text.substr(start, pos - start));
      repaired.append("€");
      start = pos + std::string_view("â‚¬").size();
    }
    repaired.append(summary_text.substr(start));
    summary_text = repaired;
  }

  SummaryInfo info;
  const re2::StringPiece text = piece(summary_text);
  re2::StringPiece g, h;
  if (auto v = first_amount(*p.ps_total, text)) info.total_pot = *v;
  if (auto v = first_amount(*p.ps_rake, text)) info.rake = *v;
  if (re2::RE2::PartialMatch(text, *p.ps_board, &g)) info.board = split_words(view(g));
  if (auto v = first_amount(*p.ps_main, text)) info.main_pot = *v;
  {
    re2::StringPiece input = text;
    while (re2::RE2::FindAndConsume(&input, *p.ps_side, &g, &h))
      info.side_pots.insert_or_assign("Side pot-" + std::string(view(g)), amount_of(h));
    if (info.side_pots.empty()) {
      if (auto v = first_amount(*p.ps_lone_side, text))
        info.side_pots.insert_or_assign("Side pot-1", *v);
    }
  }

  auto lines = split_lines(summary_text);
  for (std::string_view line : lines) {
    if (!contains_nocase(line, "and won (")) continue;
    re2::StringPiece name, rest;
    if (!re2::RE2::PartialMatch(piece(line), *p.ps_showed_won, &name, &rest)) continue;
    double won = sum_of(*p.ps_won_amount, view(rest));
    if (won <= 0) continue;
    std::string hand;
    if (re2::RE2::PartialMatch(rest, *p.ps_won_with, &g)) hand = std::string(trim(view(g)));
    add_winner(info.winners, std::string(trim(view(name))), won, std::move(hand));
  }
  for (const re2::RE2* re : {p.ps_collected.get(), p.ps_from_pot.get()}) {
    for (std::string_view line : lines) {
      if (!contains_nocase(line, "collected")) continue;
      re2::StringPiece name, amount;
      if (!re2::RE2::PartialMatch(piece(line), *re, &name, &amount)) continue;
      std::string player(trim(view(name)));
      if (!has_winner(info.winners, player))
        info.winners.push_back({std::move(player), round2(amount_of(amount)), {}});
    }
  }

  for (std::string_view line : lines) {
    if (!contains_nocase(line, "and lost with")) continue;
    re2::StringPiece name, cards, description;
    if (!re2::RE2::PartialMatch(piece(line), *p.ps_lost_with, &name, &cards, &description))
      continue;
    std::string player(trim(view(name)));
    if (!has_loser(info.losers, player))
      info.losers.push_back({std::move(player), std::string(trim(view(description)))});
  }
  for (std::string_view line : lines) {
    if (!contains_nocase(line, "and lost")) continue;
    re2::StringPiece name, cards, description;
    if (!re2::RE2::PartialMatch(piece(line), *p.ps_role_lost, &name, &cards, &description))
      continue;
    std::string player(trim(view(name)));
    if (!has_loser(info.losers, player))
      info.losers.push_back({std::move(player), std::string(trim(view(description)))});
  }
  for (std::string_view line : lines) {
    if (!contains_nocase(line, "mucked [")) continue;
    re2::StringPiece name, cards;
    if (!re2::RE2::PartialMatch(piece(line), *p.ps_mucked, &name, &cards)) continue;
    std::string player(trim(view(name)));
    if (!has_loser(info.losers, player)) info.losers.push_back({std::move(player), {}});
  }
  return info;
}

}  // namespace velmarn
