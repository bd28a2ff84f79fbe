/*
 * Reads summary and showdown text by plain scanning and hands back views into the caller's buffer,
 * which must outlive them. The seat matchers take the start of a name from next_seat and settle on
 * the ending the pattern would prefer: the shortest for a lazy name, the longest for a greedy one,
 * provided that the tail fits behind it. The tails are probed with at and at_nocase, which check
 * their own bounds. The bracket and game searches go through lazy_between, which spends a budget
 * across all starts and can leave the answer undecided.
 */
#include "parsing/scan_lines.h"

#include "parsing/scan.h"
#include "parsing/text_util.h"

namespace velmarn::scan {

namespace {

// Folds ASCII letters only, so the bytes of "€" and "₮" in a literal compare exactly even in the
// nocase matchers.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bound comes first because substr throws when i lies past the end; i equal to the size is
// fine and gives an empty piece.
bool at(std::string_view s, std::size_t i, std::string_view lit) {
  return i <= s.size() && s.substr(i, lit.size()) == lit;
}

bool at_nocase(std::string_view s, std::size_t i, std::string_view lit) {
  // The first test keeps the unsigned subtraction in the second from wrapping.
  if (i > s.size() || s.size() - i < lit.size()) return false;
  for (std::size_t j = 0; j < lit.size(); ++j)
    if (lower(s[i + j]) != lower(lit[j])) return false;
  return true;
}

bool is_word(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::size_t skip_spaces(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

// The next "Seat \d+: " at or after from (letter case ignored or not); the
// position after it goes to *name.
std::size_t next_seat(std::string_view line, std::size_t from, bool nocase, std::size_t* name) {
  // "seat " is five bytes, so the number starts at q + 5, and d > q + 5 demands at least one
  // digit. In "Seat 3: Bob" q is 0, d is 6 and *name becomes 8. When nothing is found *name keeps
  // its old value, so callers must test the result first.
  for (std::size_t q = nocase ? find_nocase(line, "seat ", from) : find_text(line, "Seat ", from);
       q != NPOS;
       q = nocase ? find_nocase(line, "seat ", q + 1) : find_text(line, "Seat ", q + 1)) {
    const std::size_t d = digits_end(line, q + 5);
    if (d > q + 5 && at(line, d, ": ")) {
      *name = d + 2;
      return q;
    }
  }
  return NPOS;
}

}  // namespace

// For the patterns whose name is ".+?" or "[^(]+?" with a tail that does not
// look back at the name, whether a name ending works depends on the ending
// alone; a later "Seat" start only tries later endings, so the first start
// decides.

std::optional<LineMatch> showed_won(std::string_view line) {
  std::size_t ns = 0;
  if (next_seat(line, 0, true, &ns) == NPOS) return std::nullopt;
  // The pattern's greedy ".*" accepts an "and won (" anywhere in the rest, so knowing the last one
  // is enough: if even that stands before the rest, none lies inside it.
  std::size_t last_won = NPOS;
  for (std::size_t p = find_nocase(line, "and won (", 0); p != NPOS;
       p = find_nocase(line, "and won (", p + 1))
    last_won = p;
  if (last_won == NPOS) return std::nullopt;
  // " showed [" [^\]]* "]", then the rest must hold "and won (".
  auto tail = [&](std::size_t i) -> std::size_t {
    if (!at_nocase(line, i, " showed [")) return NPOS;
    const std::size_t close = find_char(line, ']', i + 9);
    if (close == NPOS || last_won < close + 1) return NPOS;
    return close + 1;
  };
  // In "Seat 3: Bob (button) showed [Ah Kd] and won (€5)" ns is 8; at e = 11 the group opens at 12
  // and closes at 19, tail(20) fits, and the name is "Bob". Starting at ns + 1 keeps the name from
  // being empty.
  for (std::size_t e = ns + 1; e <= line.size(); ++e) {
    std::size_t g = NPOS;
    if (e + 1 < line.size() && line[e] == ' ' && line[e + 1] == '(')
      g = e + 1;
    else if (e < line.size() && line[e] == '(')
      g = e;
    // The optional group is greedy, so the ending is tried with the parentheses consumed first and
    // without them only afterwards.
    if (g != NPOS) {
      const std::size_t close = find_char(line, ')', g + 1);
      if (close != NPOS) {
        const std::size_t rest = tail(close + 1);
        if (rest != NPOS) return LineMatch{line.substr(ns, e - ns), line.substr(rest), {}};
      }
    }
    const std::size_t rest = tail(e);
    if (rest != NPOS) return LineMatch{line.substr(ns, e - ns), line.substr(rest), {}};
  }
  return std::nullopt;
}

std::optional<LineMatch> lost_with(std::string_view line) {
  constexpr std::string_view lit = " and lost with ";
  const std::size_t n = line.size();
  std::size_t ns = 0;
  // The name may not hold a colon, so a later "Seat N: " lies beyond the run of an earlier one
  // unless "(" ended that run sooner. Either way it can open new endings, and the search goes on
  // after a failed start.
  for (std::size_t q = next_seat(line, 0, true, &ns); q != NPOS;
       q = next_seat(line, q + 1, true, &ns)) {
    std::size_t run_end = line.find_first_of("(:", ns);
    if (run_end == NPOS) run_end = n;
    // The name is greedy: the longest ending first.
    for (std::size_t e = run_end; e > ns; --e) {
      if (!at_nocase(line, e, " showed")) continue;
      const std::size_t x = e + 7;
      // The optional blank and the optional "[" are greedy too: each loop tries the character as
      // consumed first, then as left for the part behind it.
      for (int sp = (x < n && line[x] == ' ') ? 1 : 0; sp >= 0; --sp) {
        const std::size_t y = x + static_cast<std::size_t>(sp);
        for (int br = (y < n && line[y] == '[') ? 1 : 0; br >= 0; --br) {
          const std::size_t c0 = y + static_cast<std::size_t>(br);
          // The card part cannot cross a "]", so j is the furthest it reaches. With the bracket
          // consumed the literal must follow at j + 1; otherwise the part shrinks from j - 1 down
          // to c0, which finds the last " and lost with " before j. Position j itself holds "]" or
          // the end and cannot start the literal.
          std::size_t j = find_char(line, ']', c0);
          if (j == NPOS) j = n;
          if (j < n && at_nocase(line, j + 1, lit))
            return LineMatch{line.substr(ns, e - ns), line.substr(j + 1 + lit.size()), {}};
          for (std::size_t k = j; k-- > c0;)
            if (at_nocase(line, k, lit))
              return LineMatch{line.substr(ns, e - ns), line.substr(k + lit.size()), {}};
        }
      }
    }
  }
  return std::nullopt;
}

std::optional<LineMatch> role_lost(std::string_view line) {
  std::size_t ns = 0;
  for (std::size_t q = next_seat(line, 0, true, &ns); q != NPOS;
       q = next_seat(line, q + 1, true, &ns)) {
    const std::size_t paren = find_char(line, '(', ns);
    if (paren == NPOS) return std::nullopt;  // no later start finds one either
    // A "(" right at ns would leave the name empty.
    if (paren < ns + 1) continue;
    // The shortest name after which only blanks stand before the "(".
    std::size_t e = paren;
    while (e > ns + 1 && is_space(line[e - 1])) --e;
    const std::size_t close = find_char(line, ')', paren + 1);
    // A later start would look for ")" even further right, so giving up here loses no match.
    if (close == NPOS) return std::nullopt;
    const std::size_t s = skip_spaces(line, close + 1);
    if (!at_nocase(line, s, "showed [")) continue;
    const std::size_t j = find_char(line, ']', s + 8);
    if (j == NPOS || !at_nocase(line, j + 1, " and lost")) continue;
    // 9 is the length of " and lost". The " with " part is optional: without it the line still
    // matches and the description is empty.
    const std::size_t w = j + 1 + 9;
    std::string_view description;
    if (at_nocase(line, w, " with ")) description = line.substr(w + 6);
    return LineMatch{line.substr(ns, e - ns), description, {}};
  }
  return std::nullopt;
}

std::optional<LineMatch> mucked(std::string_view line) {
  std::size_t ns = 0;
  if (next_seat(line, 0, true, &ns) == NPOS) return std::nullopt;
  auto tail = [&](std::size_t i) {
    return at_nocase(line, i, "mucked [") && find_char(line, ']', i + 8) != NPOS;
  };
  // Every ending inside one blank run skips to the same place, so the run is walked once and its
  // end reused. Without this a long run of blanks would cost quadratic time.
  std::size_t blanks_until = 0;  // end of the blank run last skipped
  for (std::size_t e = ns + 1; e <= line.size(); ++e) {
    const std::size_t s1 = e < blanks_until ? blanks_until : skip_spaces(line, e);
    blanks_until = s1;
    // In "Seat 5: Zoe (button) mucked [2c 7d]" the ending e = 11 skips to the "(" at 12, the group
    // closes at 19, and "mucked [" is found at 21, giving "Zoe".
    if (s1 < line.size() && line[s1] == '(') {
      const std::size_t close = find_char(line, ')', s1 + 1);
      if (close != NPOS && tail(skip_spaces(line, close + 1)))
        return LineMatch{line.substr(ns, e - ns), {}, {}};
    }
    if (tail(s1)) return LineMatch{line.substr(ns, e - ns), {}, {}};
  }
  return std::nullopt;
}

std::optional<LineMatch> shows(std::string_view line) {
  // run is the first position after the previous colon, since the name cannot hold one. "Ann:
  // shows [Ah Kd] (a pair)" gives run 0, c 3 and cards from 12; with a colon earlier in the line
  // the name may begin with a blank, which stays in.
  std::size_t run = 0;
  for (std::size_t c = find_char(line, ':'); c != NPOS;
       run = c + 1, c = find_char(line, ':', c + 1)) {
    if (c == run || !at(line, c, ": show")) continue;
    std::size_t p = c + 6;
    if (p < line.size() && line[p] == 's') ++p;
    if (!at(line, p, " [")) continue;
    const std::size_t close = find_char(line, ']', p + 2);
    if (close == NPOS) continue;
    LineMatch m{line.substr(run, c - run), line.substr(p + 2, close - p - 2), {}};
    const std::size_t open = skip_spaces(line, close + 1);
    // The description is optional: a missing or unclosed "(" leaves third empty and the match
    // stands.
    if (open < line.size() && line[open] == '(') {
      const std::size_t end = find_char(line, ')', open + 1);
      if (end != NPOS) m.third = line.substr(open + 1, end - open - 1);
    }
    return m;
  }
  return std::nullopt;
}

std::optional<LineMatch> seat_showed(std::string_view line) {
  std::size_t ns = 0;
  if (next_seat(line, 0, false, &ns) == NPOS) return std::nullopt;
  // The name is lazy, so the first " showed [" that leaves it at least one character ends it.
  // Empty brackets are accepted and give empty cards.
  for (std::size_t e = find_text(line, " showed [", ns + 1); e != NPOS;
       e = find_text(line, " showed [", e + 1)) {
    const std::size_t close = find_char(line, ']', e + 9);
    if (close == NPOS) return std::nullopt;  // later endings find no "]" either
    return LineMatch{line.substr(ns, e - ns), line.substr(e + 9, close - e - 9), {}};
  }
  return std::nullopt;
}

std::optional<std::string_view> cp_run_word(std::string_view text) {
  constexpr std::string_view lead = "Hand was run ";
  for (std::size_t q = text.find(lead); q != NPOS; q = text.find(lead, q + 1)) {
    std::size_t i = q + lead.size();
    const std::size_t w = i;
    while (i < text.size() && is_word(text[i])) ++i;
    // The blank before "time" is no word character, so only the full run of word characters can
    // precede it and shorter words need no try. The optional "s" at the end cannot change the
    // result and is not looked at.
    if (i > w && at(text, i, " time")) return text.substr(w, i - w);
  }
  return std::nullopt;
}

std::optional<std::string_view> cp_game_ended(std::string_view text) {
  constexpr std::string_view lead = "Game ended: ";
  const std::size_t q = text.find(lead);
  if (q == NPOS) return std::nullopt;
  const std::size_t start = q + lead.size();
  // Only a line feed ends the value, so a carriage return before it stays in, and a lead at the
  // very end gives an empty view rather than no match.
  const std::size_t end = text.find('\n', start);
  return text.substr(start, (end == NPOS ? text.size() : end) - start);
}

namespace {

// "\s*(.+?)\s*<tail>" from p: the group, nothing when no such group, or
// undecided when the budget runs out.
Decided lazy_between(std::string_view text, std::size_t p, std::string_view tail,
                     std::size_t& budget) {
  const std::size_t n = text.size();
  const std::size_t w = skip_spaces(text, p);
  // The leading blanks are greedy: give them back one by one only when needed.
  for (std::size_t g = w + 1; g-- > p;) {
    std::size_t nonspace = 0;
    for (std::size_t e = g + 1; e <= n; ++e) {
      if (text[e - 1] == '\n') break;  // the group cannot hold a line feed
      if (--budget == 0) return std::nullopt;
      // nonspace is the end of the blank run last skipped and is recomputed only once e reaches
      // it. These blanks may cross a line feed although the group may not.
      if (e >= nonspace) nonspace = skip_spaces(text, e);
      if (at(text, nonspace, tail)) return std::optional<std::string_view>(text.substr(g, e - g));
    }
  }
  // A filled outer optional with an empty inner one: decided, and there is no match here.
  return std::optional<std::string_view>();
}

}  // namespace

Decided cp_board(std::string_view text, std::string_view lead, bool line_start) {
  std::size_t budget = 4 * MANUAL_LINE_LIMIT;
  for (std::size_t q = text.find(lead); q != NPOS; q = text.find(lead, q + 1)) {
    if (line_start && q > 0 && text[q - 1] != '\n') continue;
    const Decided found = lazy_between(text, q + lead.size(), "]", budget);
    // Undecided must end the search as well, because a match at a later lead might not be the
    // leftmost one. Only a decided "no match" moves on.
    if (!found || *found) return found;
  }
  return std::optional<std::string_view>();
}

Decided cp_game(std::string_view text) {
  constexpr std::string_view lead = "CoinPoker Hand #";
  std::size_t budget = 4 * MANUAL_LINE_LIMIT;
  for (std::size_t q = text.find(lead); q != NPOS; q = text.find(lead, q + 1)) {
    const std::size_t d = digits_end(text, q + lead.size());
    // At least one digit and the colon are required before the group search may spend any of the
    // budget.
    if (d == q + lead.size() || !at(text, d, ":")) continue;
    const Decided found = lazy_between(text, d + 1, "(₮", budget);
    if (!found || *found) return found;
  }
  return std::optional<std::string_view>();
}

std::optional<std::string_view> cp_time(std::string_view text) {
  // dddd/dd/dd dd:dd:dd then a blank, an optional sign and a word.
  constexpr std::string_view shape = "0000/00/00 00:00:00 ";
  // Written as a sum so that a text shorter than the shape ends the loop at once instead of
  // wrapping an unsigned difference. In the shape "0" stands for any digit and other characters
  // for themselves.
  for (std::size_t i = 0; i + shape.size() < text.size() + 1; ++i) {
    std::size_t k = 0;
    while (k < shape.size() && (shape[k] == '0' ? is_digit(text[i + k]) : text[i + k] == shape[k]))
      ++k;
    if (k < shape.size()) continue;
    std::size_t j = i + shape.size();
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t w = j;
    while (j < text.size() && is_word(text[j])) ++j;
    // The view includes the sign and the word but stops at the first other character, so a zone
    // written "+02:00" yields only "+02".
    if (j > w) return text.substr(i, j - i);
  }
  return std::nullopt;
}

std::optional<LineMatch> cp_showed(std::string_view line) {
  std::size_t ns = 0;
  if (next_seat(line, 0, false, &ns) == NPOS) return std::nullopt;
  for (std::size_t e = line.find(" showed [", ns + 1); e != NPOS;
       e = line.find(" showed [", e + 1)) {
    const std::size_t close = line.find(']', e + 9);
    if (close == NPOS) return std::nullopt;
    return LineMatch{line.substr(ns, e - ns), line.substr(close + 1), {}};
  }
  return std::nullopt;
}

bool cp_showed_any(std::string_view text) {
  for (std::size_t q = find_nocase(text, "showed", 0); q != NPOS;
       q = find_nocase(text, "showed", q + 1)) {
    // Blanks between the word and "[" may be absent, and over a whole text they may include line
    // feeds.
    const std::size_t i = skip_spaces(text, q + 6);
    if (i < text.size() && text[i] == '[') return true;
  }
  return false;
}

std::optional<LineMatch> cp_won(std::string_view line) {
  constexpr std::string_view lead = " won (₮";
  auto tail = [&](std::size_t i) -> std::optional<std::string_view> {
    if (!at_nocase(line, i, lead)) return std::nullopt;
    const std::size_t a = i + lead.size();
    std::size_t k = a;
    while (k < line.size() && (is_digit(line[k]) || line[k] == '.' || line[k] == ',')) ++k;
    // The amount must run right up to ")", so "(₮5 each)" is refused.
    if (k == a || !at(line, k, ")")) return std::nullopt;
    return line.substr(a, k - a);
  };
  std::size_t ns = 0;
  std::size_t skip_until = 0;
  for (std::size_t q = next_seat(line, 0, true, &ns); q != NPOS;
       q = next_seat(line, q + 1, true, &ns)) {
    if (ns < skip_until) continue;
    std::size_t barrier = line.find_first_of("(\n", ns);
    if (barrier == NPOS) barrier = line.size();
    if (barrier == ns) continue;
    for (std::size_t e = ns + 1; e <= barrier; ++e) {
      // Both a group and the tail begin with a blank or "(", so an ending before any other
      // character cannot match. In "Seat 4: Kim (button) won (₮1,250.50)" the endings 9 and 10 are
      // passed over and 11 gives "Kim" with "1,250.50".
      if (e < line.size() && line[e] != ' ' && line[e] != '(') continue;
      std::size_t g = NPOS;
      if (e + 1 < line.size() && line[e] == ' ' && line[e + 1] == '(')
        g = e + 1;
      else if (e < line.size() && line[e] == '(')
        g = e;
      if (g != NPOS) {
        const std::size_t close = line.find(')', g + 1);
        if (close != NPOS)
          if (auto amount = tail(close + 1))
            return LineMatch{line.substr(ns, e - ns), *amount, line.substr(ns)};
      }
      if (auto amount = tail(e))
        return LineMatch{line.substr(ns, e - ns), *amount, line.substr(ns)};
    }
    // Starts before the barrier would try a subset of the same endings.
    skip_until = barrier;
  }
  return std::nullopt;
}

std::optional<LineMatch> cp_lost(std::string_view line) {
  std::size_t ns = 0;
  std::size_t skip_until = 0;
  for (std::size_t q = next_seat(line, 0, true, &ns); q != NPOS;
       q = next_seat(line, q + 1, true, &ns)) {
    if (ns < skip_until) continue;
    std::size_t barrier = line.find('(', ns);
    if (barrier == NPOS) barrier = line.size();
    std::size_t next_close = 0;
    std::size_t close_at = NPOS;
    for (std::size_t e = ns + 1; e <= barrier; ++e) {
      if (!at_nocase(line, e, " showed")) continue;
      std::size_t x = e + 7;
      if (x < line.size() && line[x] == ' ') ++x;
      if (x >= line.size() || line[x] != '[') continue;
      // close_at stays the first "]" for later endings until they pass it, so the line is not
      // searched again for each. When there is none, next_close goes beyond the line and no
      // further search runs.
      if (x + 1 > next_close) {
        close_at = line.find(']', x + 1);
        next_close = close_at == NPOS ? line.size() + 1 : close_at;
      }
      if (close_at == NPOS || !at_nocase(line, close_at + 1, " and lost")) continue;
      std::string_view description;
      const std::size_t w = close_at + 1 + 9;
      if (at_nocase(line, w, " with ")) {
        // The description stops at a comma: "with a pair of tens, more" gives "a pair of tens".
        std::size_t end = line.find_first_of(",\n", w + 6);
        if (end == NPOS) end = line.size();
        description = line.substr(w + 6, end - w - 6);
      }
      return LineMatch{line.substr(ns, e - ns), description, {}};
    }
    // A start before this barrier shares it and would only retry endings that have already failed.
    skip_until = barrier;
  }
  return std::nullopt;
}

std::optional<std::string_view> without_trailing_role(std::string_view name) {
  if (name.empty() || name.back() != ')' || name.find('\n') != NPOS) return std::nullopt;
  // Only the last group is cut: "Kim (x) (button)" gives "Kim (x)". A name that is nothing but a
  // group gives an empty view, which differs from nullopt for no group.
  const std::size_t open = name.rfind('(');
  if (open == NPOS) return std::nullopt;
  const std::string_view inside = name.substr(open + 1, name.size() - open - 2);
  if (inside.find_first_of("()") != NPOS) return std::nullopt;
  std::size_t w = open;
  while (w > 0 && is_space(name[w - 1])) --w;
  return name.substr(0, w);
}

}  // namespace velmarn::scan
