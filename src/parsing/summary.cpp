/*
 * Turns the summary text of a poker hand into a record of pots, rake, boards, winners, losers and
 * seat lines. The config, given or detected, picks the CoinPoker or the PokerStars/Sisal branch;
 * each reads its whole-text values first, then cuts the text into lines tagged with a keyword
 * mask. Several passes run over these lines, and their order matters, because a player stored by
 * one pass is skipped by the later ones. The compiled patterns back up the hand-written matchers
 * when a line is too long or a board scan stays undecided. A malformed amount ends the parse with
 * an exception, so no half-filled record is returned.
 */
#include "parsing/summary.h"

#include <algorithm>
#include <cctype>

#include "parsing/regex_util.h"
#include "parsing/scan.h"
#include "parsing/scan_lines.h"
#include "parsing/text_util.h"
#include "shared/errors.h"

namespace velmarn {

// Built once with the parser and only read by parse, so repeated calls don't compile the patterns
// again.
struct SummaryParser::Patterns {
  // PokerStars / Sisal: the reference patterns of the line matchers, for lines
  // too long for them.
  std::unique_ptr<re2::RE2> ps_showed_won = compile_pattern(scan::SHOWED_WON_PATTERN);
  std::unique_ptr<re2::RE2> ps_lost_with = compile_pattern(scan::LOST_WITH_PATTERN);
  std::unique_ptr<re2::RE2> ps_role_lost = compile_pattern(scan::ROLE_LOST_PATTERN);
  std::unique_ptr<re2::RE2> ps_mucked = compile_pattern(scan::MUCKED_PATTERN);

  // CoinPoker: the reference patterns, for long lines and odd boards.
  std::unique_ptr<re2::RE2> cp_first_board = compile_pattern(scan::CP_FIRST_BOARD_PATTERN);
  std::unique_ptr<re2::RE2> cp_second_board = compile_pattern(scan::CP_SECOND_BOARD_PATTERN);
  std::unique_ptr<re2::RE2> cp_board = compile_pattern(scan::CP_BOARD_PATTERN);
  std::unique_ptr<re2::RE2> cp_showed = compile_pattern(scan::CP_SHOWED_PATTERN);
  std::unique_ptr<re2::RE2> cp_won = compile_pattern(scan::CP_WON_PATTERN);
  std::unique_ptr<re2::RE2> cp_lost = compile_pattern(scan::CP_LOST_PATTERN);
};

namespace {

// Sums repeated wins of one player: 10.10 and then 5.05 leave a single entry of 15.15. The hand of
// the first entry stays and a later one is dropped. Names are compared with letter case, so
// callers must pass them trimmed.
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

// An empty list gives 0, which the callers' `won <= 0` test treats as no win. Commas count as
// thousands separators, and a piece that is no number throws.
double sum_of(const std::vector<std::string_view>& amounts) {
  double total = 0.0;
  for (auto a : amounts) total += read_amount_text(a, true);
  return round2(total);
}

// A pot or rake amount (`run`, a view into `text`), read whole: a letter
// right after its digits ("€12e5") makes it no amount the clients write.
std::optional<double> amount(std::string_view text, std::optional<std::string_view> run) {
  if (!run) return std::nullopt;
  // The pointer difference is an offset only because `run` views the same buffer as `text`; a view
  // into a copy would break it.
  const auto start = static_cast<std::size_t>(run->data() - text.data());
  const std::size_t end = start + run->size();
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (end < text.size() && letter(text[end])) {
    // Extends to the next space or line end so that the message quotes the whole token: for the
    // run "12" in "12e5 " it shows "12e5".
    std::size_t stop = end;
    while (stop < text.size() && text[stop] != ' ' && text[stop] != '\n' && text[stop] != '\r')
      ++stop;
    throw ValueError("Unable to parse amount from '" + std::string(text.substr(start, stop - start)) +
                     "'");
  }
  return read_amount_text(*run, true);
}

void read_pot_and_rake(SummaryInfo& info, std::string_view text, std::string_view sign,
                       bool sign_required) {
  // The flag is set only along with a value, so a written pot of 0.00 stays distinct from a
  // missing one, where total_pot is 0.0 as well.
  if (auto v = amount(text, scan::amount_after(text, "Total pot ", sign, sign_required))) {
    info.total_pot = *v;
    info.total_pot_read = true;
  }
  if (auto v = amount(text, scan::amount_after(text, "Rake ", sign, sign_required))) {
    info.rake = *v;
    info.rake_read = true;
  }
}

// Keywords that let a line reach a pass's pattern, found in one scan of the
// line (any letter case).
enum : unsigned {
  KW_AND_WON = 1u << 0,        // "and won ("
  KW_COLLECTED = 1u << 1,      // "collected"
  // Set only together with KW_AND_LOST, whose text it extends.
  KW_AND_LOST_WITH = 1u << 2,  // "and lost with"
  KW_AND_LOST = 1u << 3,       // "and lost"
  KW_MUCKED = 1u << 4,         // "mucked ["
  KW_PAREN = 1u << 5,          // "("
};

// Only `s` is folded to lower case, so `lit` must be given in lower case. The first test also
// keeps `s.size() - i` from wrapping around.
bool at_nocase(std::string_view s, std::size_t i, std::string_view lit) {
  if (i > s.size() || s.size() - i < lit.size()) return false;
  for (std::size_t j = 0; j < lit.size(); ++j) {
    char c = s[i + j];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lit[j]) return false;
  }
  return true;
}

// Every keyword but " won (" holds a "d": look around each "d" of the line.
unsigned keywords(std::string_view line) {
  unsigned mask = 0;
  if (find_char(line, '(') != std::string_view::npos) mask |= KW_PAREN;
  {
    for (std::size_t p = find_either(line, 'd', 'D'); p != std::string_view::npos;
         p = find_either(line, 'd', 'D', p + 1)) {
      // Each offset is the index of a "d" inside the keyword: 2 in "and", 5 in "mucked", 8 in
      // "collected". The test on `p` keeps the subtraction from going below 0. A set bit only lets
      // the line reach a matcher, which still decides.
      if (p >= 2 && at_nocase(line, p - 2, "and won (")) mask |= KW_AND_WON;
      if (p >= 2 && at_nocase(line, p - 2, "and lost")) {
        mask |= KW_AND_LOST;
        if (at_nocase(line, p - 2, "and lost with")) mask |= KW_AND_LOST_WITH;
      }
      if (p >= 8 && at_nocase(line, p - 8, "collected")) mask |= KW_COLLECTED;
      if (p >= 5 && at_nocase(line, p - 5, "mucked [")) mask |= KW_MUCKED;
    }
  }
  return mask;
}

// `text` is a view into the summary text (or its repaired copy), so that buffer must outlive the
// lines.
struct Line {
  std::string_view text;
  unsigned mask;
};

// A line matcher, or its reference pattern for long lines.
std::optional<scan::LineMatch> match(std::optional<scan::LineMatch> (*matcher)(std::string_view),
                                     const re2::RE2& reference, std::string_view line) {
  if (line.size() <= scan::MANUAL_LINE_LIMIT) return matcher(line);
  re2::StringPiece a, b;
  // RE2 fails a match that is given more outputs than the pattern has groups, so the count must be
  // right. With one group `b` stays empty, and so does the result's second part.
  const bool two = reference.NumberOfCapturingGroups() >= 2;
  if (two ? !re2::RE2::PartialMatch(piece(line), reference, &a, &b)
          : !re2::RE2::PartialMatch(piece(line), reference, &a))
    return std::nullopt;
  return scan::LineMatch{view(a), view(b), {}};
}

// The mask is computed once per line here, so the passes can reject a line with a bit test instead
// of searching it again.
std::vector<Line> summary_lines(std::string_view text) {
  std::vector<Line> lines;
  lines.reserve(12);
  for_each_line(text, [&](std::string_view l) { lines.push_back({l, keywords(l)}); });
  return lines;
}

// Every line that begins with "Seat ", digits and ": ".
std::vector<SummarySeatLine> seat_lines(const std::vector<Line>& lines) {
  std::vector<SummarySeatLine> seats;
  for (const auto& [line, mask] : lines) {
    if (!line.starts_with("Seat ")) continue;
    std::size_t i = 5;
    // Before the cap is applied the value can reach 10 * 1000000000 + 9, too much for 32 bits; the
    // capped value fits the int it is stored in.
    long long seat = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      // Absurd lengths saturate, as the header's seat numbers do.
      seat = std::min(seat * 10 + (line[i] - '0'), 1000000000LL);
      ++i;
    }
    // `i == 5` means no digit followed "Seat ". For "Seat 3: Hero" `i` is 6 and the kept text
    // starts at 8, with "Hero".
    if (i == 5 || line.substr(i, 2) != ": ") continue;
    std::string_view text = line.substr(i + 2);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    // The text is copied, so the record doesn't depend on the buffer the lines point into.
    seats.push_back({static_cast<int>(seat), std::string(text)});
  }
  return seats;
}

}  // namespace

// The config is kept as a pointer, not copied, so a non-null one must outlive the parser.
SummaryParser::SummaryParser(const PlatformConfig* config)
    : m_config(config), m_patterns(std::make_unique<Patterns>()) {}

// Defined here, where Patterns is complete: unique_ptr needs the full type to delete it.
SummaryParser::~SummaryParser() = default;

SummaryRecord SummaryParser::parse(std::string_view summary_text) const {
  const PlatformConfig& config = m_config ? *m_config : detect_platform(summary_text);
  const Patterns& p = *m_patterns;

  if (config.is_coinpoker()) {
    CoinPokerSummaryInfo info;
    const re2::StringPiece text = piece(summary_text);
    re2::StringPiece g;
    read_pot_and_rake(info, summary_text, "₮", true);
    if (auto word_view = scan::cp_run_word(summary_text)) {
      std::string word(*word_view);
      // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
      // char.
      for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A word other than "two" or "three" counts as one run.
      info.run_count = word == "two" ? 2 : word == "three" ? 3 : 1;
    }
    if (auto ended = scan::cp_game_ended(summary_text)) info.game_ended = std::string(trim(*ended));
    // A board scan that would take too long on odd text leaves it to the pattern.
    auto board = [&](std::string_view lead, bool line_start,
                     const re2::RE2& reference) -> std::optional<std::string_view> {
      // A scan that reached a decision is final. Only an undecided one goes on to the reference
      // pattern.
      if (auto decided = scan::cp_board(summary_text, lead, line_start)) return *decided;
      if (re2::RE2::PartialMatch(text, reference, &g)) return view(g);
      return std::nullopt;
    };
    if (auto b = board("FIRST Board [", false, *p.cp_first_board)) {
      // Also stored as the common `board`, so code that reads just the SummaryInfo part sees the
      // first run.
      info.first_board = split_words(*b);
      info.board = info.first_board;
    }
    if (auto b = board("SECOND Board [", false, *p.cp_second_board))
      info.second_board = split_words(*b);
    // Without this test, a plain board match could overwrite the first board stored above.
    if (info.first_board.empty()) {
      if (auto b = board("Board [", true, *p.cp_board)) info.board = split_words(*b);
    }

    const auto lines = summary_lines(summary_text);
    // Winners: showed-and-won seat lines, won seat lines, collected lines.
    for (const auto& [line, mask] : lines) {
      if (!contains(line, "showed [")) continue;
      auto m = match(scan::cp_showed, *p.cp_showed, line);
      if (!m) continue;
      // One line may carry several won amounts; they count as one win, so 10.50 and 4.25 give
      // 14.75. A sum of 0 adds no winner here.
      double won = sum_of(scan::won_amounts(m->second, "₮", true, false));
      if (won <= 0) continue;
      std::string player(trim(m->name));
      // The role is cut off so that the later passes, which look players up by name, find this
      // entry. `bare` may view `player` itself, so a separate string is built before the
      // assignment.
      if (auto bare = scan::without_trailing_role(player)) player = std::string(*bare);
      add_winner(info.winners, std::move(player), won, {});
    }
    for (const auto& [line, mask] : lines) {
      // This text holds no "d", so the mask has no bit for it and the line is searched directly.
      if (!contains_nocase(line, " won (")) continue;
      std::optional<scan::LineMatch> m;
      if (line.size() <= scan::MANUAL_LINE_LIMIT) {
        m = scan::cp_won(line);
      } else {
        // match() fills two groups at most, so the three-group pattern is run here. The third part
        // is the rest of the line after `lead`: the offset of `lead` in the line plus its length.
        re2::StringPiece lead, name, amount;
        if (re2::RE2::PartialMatch(piece(line), *p.cp_won, &lead, &name, &amount))
          m = scan::LineMatch{
              view(name), view(amount),
              line.substr(static_cast<std::size_t>(lead.data() - line.data()) + lead.size())};
      }
      if (!m) continue;
      // A seat line that shows cards belongs to the first pass.
      if (scan::cp_showed_any(m->third)) continue;
      std::string player(trim(m->name));
      if (!has_winner(info.winners, player))
        info.winners.push_back({std::move(player), round2(read_amount_text(m->second, true)), {}});
    }
    // Collected lines come last and only add players not yet stored. A player stored with 5.00 who
    // also has a collected line of 5.00 stays at 5.00 instead of rising to 10.00.
    for (const auto& [line, mask] : lines) {
      if (!(mask & KW_COLLECTED)) continue;
      auto m = scan::collected_from_pot(line, "₮", true);
      if (!m) continue;
      std::string player(trim(m->a));
      if (!has_winner(info.winners, player))
        info.winners.push_back({std::move(player), round2(read_amount_text(m->b, true)), {}});
    }
    // Losers.
    for (const auto& [line, mask] : lines) {
      if (!(mask & KW_AND_LOST)) continue;
      auto m = match(scan::cp_lost, *p.cp_lost, line);
      if (!m) continue;
      std::string player(trim(m->name));
      if (has_loser(info.losers, player)) continue;
      std::string_view hand = trim(m->second);
      // The second trim removes blanks that stood before the comma: "a pair of Kings ," becomes "a
      // pair of Kings".
      if (!hand.empty() && hand.back() == ',') hand = trim(hand.substr(0, hand.size() - 1));
      info.losers.push_back({std::move(player), std::string(hand)});
    }
    info.seat_lines = seat_lines(lines);
    // The variant takes the CoinPokerSummaryInfo alternative as the exact type, so the run count
    // and both boards are kept.
    return info;
  }

  // PokerStars / Sisal. The euro sign may come as its UTF-8 bytes read as
  // Windows-1252 text.
  std::string repaired;
  if (contains(summary_text, "â‚¬")) {
    // In UTF-8 each replacement turns 7 bytes into 3, so the result never outgrows this
    // reservation.
    repaired.reserve(summary_text.size());
    std::size_t start = 0;
    for (auto pos = find_text(summary_text, "â‚¬"); pos != std::string_view::npos;
         pos = find_text(summary_text, "â‚¬", start)) {
      repaired.append(summary_text.substr(start, pos - start));
      repaired.append("€");
      start = pos + std::string_view("â‚¬").size();
    }
    repaired.append(summary_text.substr(start));
    // Views taken from here on point into `repaired`, which is therefore declared outside this
    // block and lives until the return.
    summary_text = repaired;
  }

  SummaryInfo info;
  re2::StringPiece g;
  read_pot_and_rake(info, summary_text, "€", false);
  if (auto b = scan::bracket_after(summary_text, "Board [")) info.board = split_words(*b);
  if (auto v = amount(summary_text, scan::amount_after(summary_text, "Main pot ", "€", false)))
    info.main_pot = *v;
  // A repeated number keeps its last amount. amount() returns nullopt only when it is given no
  // run, so the dereference relies on `pot.b` holding one.
  for (const auto& pot : scan::numbered_side_pots(summary_text))
    info.side_pots.insert_or_assign("Side pot-" + std::string(pot.a), *amount(summary_text, pot.b));
  // A single side pot is written without a number.
  if (info.side_pots.empty()) {
    // Stored under the same key as a numbered first side pot, so readers need just one lookup.
    // Numbered pots must be read before this, since they rule it out.
    if (auto v = amount(summary_text, scan::amount_after(summary_text, "Side pot ", "€", false)))
      info.side_pots.insert_or_assign("Side pot-1", *v);
  }

  const auto lines = summary_lines(summary_text);
  for (const auto& [line, mask] : lines) {
    if (!(mask & KW_AND_WON)) continue;
    auto m = match(scan::showed_won, *p.ps_showed_won, line);
    if (!m) continue;
    double won = sum_of(scan::won_amounts(m->second, "€", false, true));
    if (won <= 0) continue;
    std::string hand;
    if (auto with = scan::last_won_with(m->second)) hand = std::string(trim(*with));
    add_winner(info.winners, std::string(trim(m->name)), won, std::move(hand));
  }
  // The first pass reads seat lines, the second "collected" lines. They are separate passes so
  // that the seat line's amount stands wherever the two lines are in the text; a single loop would
  // keep whichever came first.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [line, mask] : lines) {
      if (!(mask & KW_COLLECTED)) continue;
      auto m = pass == 0 ? scan::seat_collected(line) : scan::collected_from_pot(line, "€", false);
      if (!m) continue;
      std::string player(trim(m->a));
      if (!has_winner(info.winners, player))
        info.winners.push_back({std::move(player), round2(read_amount_text(m->b, true)), {}});
    }
  }

  // Loser passes that can supply a hand description run before the mucked pass, which stores none.
  // The first entry for a player stays.
  for (const auto& [line, mask] : lines) {
    if (!(mask & KW_AND_LOST_WITH)) continue;
    auto m = match(scan::lost_with, *p.ps_lost_with, line);
    if (!m) continue;
    std::string player(trim(m->name));
    if (!has_loser(info.losers, player))
      info.losers.push_back({std::move(player), std::string(trim(m->second))});
  }
  // Lines of the pass above carry KW_AND_LOST too, so has_loser is what keeps their players from
  // being stored twice.
  for (const auto& [line, mask] : lines) {
    // The pattern needs a part in parentheses.
    if ((mask & (KW_PAREN | KW_AND_LOST)) != (KW_PAREN | KW_AND_LOST)) continue;
    auto m = match(scan::role_lost, *p.ps_role_lost, line);
    if (!m) continue;
    std::string player(trim(m->name));
    if (!has_loser(info.losers, player))
      info.losers.push_back({std::move(player), std::string(trim(m->second))});
  }
  // Must stay last: run earlier, it would store players with an empty hand and block the entries
  // that describe one.
  for (const auto& [line, mask] : lines) {
    if (!(mask & KW_MUCKED)) continue;
    auto m = match(scan::mucked, *p.ps_mucked, line);
    if (!m) continue;
    std::string player(trim(m->name));
    if (!has_loser(info.losers, player)) info.losers.push_back({std::move(player), {}});
  }
  info.seat_lines = seat_lines(lines);
  return info;
}

}  // namespace velmarn
