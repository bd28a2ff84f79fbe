/*
 * Picks fields out of hand-history text by direct scanning, without regexes. A typical finder
 * searches for a fixed lead-in, checks what follows piece by piece, and moves on to the next
 * occurrence when a piece is missing. The small helpers take a position and return the one after
 * what they matched, so their results chain from step to step. Found fields are views into the
 * caller's text, which must outlive them. No state is kept between calls.
 */
#include "parsing/scan.h"

#include "parsing/text_util.h"

namespace velmarn::scan {

namespace {

char lower(char c) {
  // Changes ASCII capitals only; the bytes of UTF-8 characters pass through, so "€" or accented
  // letters must match exactly.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Position of the first byte after a U+00A0 or \s at i, or i.
std::size_t blank_at(std::string_view s, std::size_t i) {
  if (i < s.size() && is_space(s[i])) return i + 1;
  // In UTF-8 a no-break space is the two bytes C2 A0, so both must be present and the position
  // moves by two.
  if (i + 1 < s.size() && static_cast<unsigned char>(s[i]) == 0xC2 &&
      static_cast<unsigned char>(s[i + 1]) == 0xA0)
    return i + 2;
  // An unchanged position means "no blank here"; blanks_end() stops on it.
  return i;
}

bool at(std::string_view s, std::size_t i, std::string_view lit) {
  // The range test keeps substr() from throwing. i == size() is allowed and leaves an empty rest,
  // which equals only an empty literal.
  return i <= s.size() && s.substr(i, lit.size()) == lit;
}

bool at_nocase(std::string_view s, std::size_t i, std::string_view lit) {
  // The order matters: with i past the end, the unsigned subtraction would wrap to a huge value.
  if (i > s.size() || s.size() - i < lit.size()) return false;
  for (std::size_t j = 0; j < lit.size(); ++j)
    if (lower(s[i + j]) != lower(lit[j])) return false;
  return true;
}

}  // namespace

// Gives i back when no digit stands there; callers compare the two to demand at least one digit.
std::size_t digits_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

// Needs a digit first, then takes digits and commas. A point counts only with a digit behind it:
// "1,250.50)" ends at 8, while "12." ends at 2, before the point. NPOS means there is no amount.
std::size_t amount_end(std::string_view s, std::size_t i) {
  if (i >= s.size() || !is_digit(s[i])) return NPOS;
  ++i;
  while (i < s.size() && (is_digit(s[i]) || s[i] == ',')) ++i;
  if (i + 1 < s.size() && s[i] == '.' && is_digit(s[i + 1])) i = digits_end(s, i + 1);
  return i;
}

std::size_t blanks_end(std::string_view s, std::size_t i) {
  for (std::size_t next = blank_at(s, i); next != i; next = blank_at(s, i)) i = next;
  return i;
}

std::size_t find_nocase(std::string_view haystack, std::string_view needle, std::size_t from) {
  // The qualified name reaches the function of the outer namespace; unqualified, this would call
  // itself.
  return velmarn::find_nocase(haystack, needle, from);
}

std::optional<SeatStack> seat_stack(std::string_view line, std::size_t from, std::string_view cur) {
  // Any currency other than "€" is read as "₮".
  const std::string_view open = cur == "€" ? std::string_view(" (€") : std::string_view(" (₮");
  // Seat lines begin with "Seat ": try there before searching.
  const std::size_t first =
      at_nocase(line, from, "seat ") ? from : find_nocase(line, "seat ", from + 1);
  for (std::size_t i = first; i != NPOS; i = find_nocase(line, "seat ", i + 1)) {
    std::size_t j = i + 5;
    const std::size_t digits = j;
    j = digits_end(line, j);
    // Requires at least one digit and then ": "; otherwise the next "seat " is tried.
    if (j == digits || line.substr(j, 2) != ": ") continue;
    const std::size_t name_start = j + 2;
    // Searching from name_start + 1 forces a name of at least one byte. Further openings are tried
    // because a name may hold one itself: in "Seat 3: Al (€5) (€20 in chips)" the first lacks the
    // tail, so the name is "Al (€5)" and the amount "20".
    for (std::size_t k = find_text(line, open, name_start + 1); k != NPOS;
         k = find_text(line, open, k + 1)) {
      const std::size_t amount_start = k + open.size();
      const std::size_t a = amount_end(line, amount_start);
      if (a == NPOS) continue;
      constexpr std::string_view tail = " in chips)";
      if (!at_nocase(line, a, tail)) continue;
      // The last field is the position just after the tail, from which a caller can go on reading
      // the line.
      return SeatStack{line.substr(digits, j - digits), line.substr(name_start, k - name_start),
                       line.substr(amount_start, a - amount_start), a + tail.size()};
    }
    // Whether a name ending works depends only on the ending, and a later start
    // tries a subset of them: nothing further in this line can match.
    return std::nullopt;
  }
  return std::nullopt;
}

namespace {

std::optional<std::string_view> hand_id_after(std::string_view text, std::size_t digits) {
  const std::size_t end = digits_end(text, digits);
  // An id needs at least one digit and a ":" directly behind it: "123:" gives "123", "123 :" gives
  // nothing.
  if (end == digits || !at(text, end, ":")) return std::nullopt;
  return text.substr(digits, end - digits);
}

}  // namespace

std::optional<std::string_view> pokerstars_hand_id(std::string_view text) {
  // Starts are ordered like the " Hand #" they contain.
  for (std::size_t q = find_text(text, " Hand #"); q != NPOS;
       q = find_text(text, " Hand #", q + 1)) {
    // The search is for the part both lead-ins share, and the site name is checked by looking
    // back. One pass thus finds whichever valid header comes first.
    const std::string_view before = text.substr(0, q);
    if (!before.ends_with("PokerStars") && !before.ends_with("Sisal")) continue;
    // 7 is the length of " Hand #".
    if (auto id = hand_id_after(text, q + 7)) return id;
  }
  return std::nullopt;
}

std::optional<std::string_view> coinpoker_hand_id(std::string_view text) {
  constexpr std::string_view lead = "CoinPoker Hand #";
  for (std::size_t q = find_text(text, lead); q != NPOS; q = find_text(text, lead, q + 1))
    if (auto id = hand_id_after(text, q + lead.size())) return id;
  return std::nullopt;
}

// Returns the text between a ":" and the "(Button Blind" that follows it. Leading blanks are
// skipped but trailing ones stay: "#12: Hold'em (Button Blind" gives "Hold'em " with its blank.
std::optional<std::string_view> pokerstars_game(std::string_view text) {
  for (std::size_t i = find_char(text, ':'); i != NPOS; i = find_char(text, ':', i + 1)) {
    std::size_t start = i + 1;
    std::size_t k = start;
    while (k < text.size() && is_space(text[k])) ++k;
    // [^(]+ needs one character: give one blank back when a "(" follows them.
    if (k < text.size() && text[k] != '(')
      start = k;
    else if (k > start)
      start = k - 1;
    else
      continue;
    // The byte at start already belongs to the game text, so the search for "(" begins one further
    // on.
    const std::size_t open = find_char(text, '(', start + 1);
    if (open == NPOS) return std::nullopt;  // no later ":" can reach a "(" either
    if (at(text, open, "(Button Blind")) return text.substr(start, open - start);
    // Every ":" before this "(" ends its run at the same "(": skip them.
    i = find_char(text, ':', open);
    if (i == NPOS) return std::nullopt;
    // The loop searches from i + 1, so stepping back one makes it land on the ":" just found.
    --i;
  }
  return std::nullopt;
}

// Walks the pieces of "Button Blind €1 - Ante €0.20" and returns "1" and "0.20". Blanks between
// the pieces are optional, no-break spaces included; a missing piece sends the search to the next
// lead-in.
std::optional<Span> pokerstars_stakes(std::string_view text) {
  constexpr std::string_view lead = "Button Blind";
  for (std::size_t q = find_text(text, lead); q != NPOS; q = find_text(text, lead, q + 1)) {
    std::size_t i = blanks_end(text, q + lead.size());
    if (!at(text, i, "€")) continue;
    // "€" is three bytes in UTF-8, so the step is taken from the literal's size.
    i += std::string_view("€").size();
    const std::size_t a0 = i;
    const std::size_t a1 = amount_end(text, a0);
    if (a1 == NPOS) continue;
    i = blanks_end(text, a1);
    if (!at(text, i, "-")) continue;
    i = blanks_end(text, i + 1);
    if (!at(text, i, "Ante")) continue;
    i = blanks_end(text, i + 4);
    if (!at(text, i, "€")) continue;
    i += std::string_view("€").size();
    const std::size_t b1 = amount_end(text, i);
    if (b1 == NPOS) continue;
    return Span{text.substr(a0, a1 - a0), text.substr(i, b1 - i)};
  }
  return std::nullopt;
}

// Returns date, time and zone as one view. After a "-" it wants a run of digits and "/", one
// space, a run of digits and ":", blanks, and capitals. Only the kinds of characters are checked,
// not whether they form a real date or time.
std::optional<std::string_view> pokerstars_time(std::string_view text) {
  for (std::size_t q = find_char(text, '-'); q != NPOS; q = find_char(text, '-', q + 1)) {
    std::size_t i = q + 1;
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && (is_digit(text[i]) || text[i] == '/')) ++i;
    if (i == start || !at(text, i, " ")) continue;
    // Steps over exactly one space; with a second one the time run is empty and this "-" is given
    // up.
    const std::size_t time = ++i;
    while (i < text.size() && (is_digit(text[i]) || text[i] == ':')) ++i;
    if (i == time) continue;
    const std::size_t gap = i;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == gap) continue;
    // The zone takes two to five capitals. A longer run is cut after the fifth, not refused.
    const std::size_t zone = i;
    while (i < text.size() && i - zone < 5 && text[i] >= 'A' && text[i] <= 'Z') ++i;
    if (i - zone < 2) continue;
    return text.substr(start, i - start);
  }
  return std::nullopt;
}

// Reads "(₮0.5/₮1)" as "0.5" and "1". Nothing may stand between the pieces, and the closing
// bracket must follow the second amount directly.
std::optional<Span> coinpoker_stakes(std::string_view text) {
  constexpr std::string_view lead = "(₮";
  constexpr std::string_view mid = "/₮";
  for (std::size_t q = find_text(text, lead); q != NPOS; q = find_text(text, lead, q + 1)) {
    const std::size_t a0 = q + lead.size();
    const std::size_t a1 = amount_end(text, a0);
    if (a1 == NPOS || !at(text, a1, mid)) continue;
    const std::size_t b0 = a1 + mid.size();
    const std::size_t b1 = amount_end(text, b0);
    if (b1 == NPOS || !at(text, b1, ")")) continue;
    return Span{text.substr(a0, a1 - a0), text.substr(b0, b1 - b0)};
  }
  return std::nullopt;
}

std::optional<Span> table(std::string_view text) {
  constexpr std::string_view lead = "Table '";
  for (std::size_t q = find_text(text, lead); q != NPOS; q = find_text(text, lead, q + 1)) {
    const std::size_t name = q + lead.size();
    // Keeps the search for the name's end on the line of the lead-in.
    std::size_t line_end = find_char(text, '\n', name);
    if (line_end == NPOS) line_end = text.size();
    // The shortest name: the first "' N-max" after at least one character.
    for (std::size_t k = find_text(text, "' ", name + 1); k != NPOS && k < line_end;
         k = find_text(text, "' ", k + 1)) {
      // k + 2 skips the quote and the blank. In "Table 'Al' s' 6-max" no digit follows the first
      // "' ", so the search goes on and the name becomes "Al' s".
      const std::size_t d = digits_end(text, k + 2);
      if (d > k + 2 && at(text, d, "-max"))
        return Span{text.substr(name, k - name), text.substr(k + 2, d - k - 2)};
    }
    // A later start on this line would try a subset of the same endings.
    if (line_end == text.size()) return std::nullopt;
    // Resumes the search behind this line's break.
    q = line_end;
  }
  return std::nullopt;
}

std::optional<std::string_view> button(std::string_view text) {
  constexpr std::string_view lead = "Seat #";
  for (std::size_t q = find_text(text, lead); q != NPOS; q = find_text(text, lead, q + 1)) {
    const std::size_t d0 = q + lead.size();
    const std::size_t d1 = digits_end(text, d0);
    // "Seat #4 is the button" gives "4"; a seat number followed by other words is passed over.
    if (d1 > d0 && at(text, d1, " is the button")) return text.substr(d0, d1 - d0);
  }
  return std::nullopt;
}

namespace {

bool is_amount_char(char c) {
  return is_digit(c) || c == '.' || c == ',';
}

// Position after <sign>?[0-9.,]+ at i (sign optional or required), or NPOS.
std::size_t signed_run(std::string_view s, std::size_t i, std::string_view sign, bool required,
                       std::size_t* run_start) {
  // The sign is tried first and left out of the run: for "€12.50" at 0 the result is 8 with
  // *run_start 3. Unlike amount_end(), the run takes any mix of digits, points and commas, so
  // "12.50." keeps its last point. *run_start is written only on success.
  if (at(s, i, sign)) {
    std::size_t j = i + sign.size();
    std::size_t k = j;
    while (k < s.size() && is_amount_char(s[k])) ++k;
    if (k > j) {
      *run_start = j;
      return k;
    }
  }
  if (required) return NPOS;
  std::size_t k = i;
  while (k < s.size() && is_amount_char(s[k])) ++k;
  if (k == i) return NPOS;
  *run_start = i;
  return k;
}

std::size_t find_any_case(std::string_view s, std::string_view needle, std::size_t from,
                          bool nocase) {
  return nocase ? find_nocase(s, needle, from) : find_text(s, needle, from);
}

}  // namespace

// A label without an amount directly behind it does not end the search; the next occurrence is
// tried.
std::optional<std::string_view> amount_after(std::string_view text, std::string_view label,
                                             std::string_view sign, bool sign_required) {
  for (std::size_t q = find_text(text, label); q != NPOS; q = find_text(text, label, q + 1)) {
    std::size_t start = 0;
    const std::size_t end = signed_run(text, q + label.size(), sign, sign_required, &start);
    if (end != NPOS) return text.substr(start, end - start);
  }
  return std::nullopt;
}

// Collects pot number and amount in text order: "Side pot-1 €30" gives "1" and "30". The sign may
// be missing.
std::vector<Span> numbered_side_pots(std::string_view text) {
  constexpr std::string_view lead = "Side pot-";
  std::vector<Span> pots;
  std::size_t from = 0;
  for (std::size_t q = find_text(text, lead, from); q != NPOS; q = find_text(text, lead, from)) {
    from = q + 1;
    const std::size_t d0 = q + lead.size();
    const std::size_t d1 = digits_end(text, d0);
    if (d1 == d0 || !at(text, d1, " ")) continue;
    std::size_t start = 0;
    const std::size_t end = signed_run(text, d1 + 1, "€", false, &start);
    if (end == NPOS) continue;
    pots.push_back({text.substr(d0, d1 - d0), text.substr(start, end - start)});
    // After a hit the search resumes behind the amount; after a miss it resumes one byte past the
    // lead-in's start.
    from = end;
  }
  return pots;
}

// Reading starts right behind lead, so the caller's lead has to include the "[" itself.
std::optional<std::string_view> bracket_after(std::string_view text, std::string_view lead) {
  for (std::size_t q = find_text(text, lead); q != NPOS; q = find_text(text, lead, q + 1)) {
    const std::size_t open = q + lead.size();
    const std::size_t close = find_char(text, ']', open);
    // With no "]" after this point, a later lead-in cannot have one either.
    if (close == NPOS) return std::nullopt;
    // An empty bracket is passed over in favour of a later one with content.
    if (close > open) return text.substr(open, close - open);
  }
  return std::nullopt;
}

std::vector<std::string_view> won_amounts(std::string_view text, std::string_view sign,
                                          bool sign_required, bool nocase) {
  constexpr std::string_view lead = "and won (";
  std::vector<std::string_view> amounts;
  std::size_t from = 0;
  for (std::size_t q = find_any_case(text, lead, from, nocase); q != NPOS;
       q = find_any_case(text, lead, from, nocase)) {
    from = q + 1;
    std::size_t start = 0;
    const std::size_t end = signed_run(text, q + lead.size(), sign, sign_required, &start);
    // The ")" must follow the run directly, otherwise the entry is left out of the list.
    if (end == NPOS || !at(text, end, ")")) continue;
    amounts.push_back(text.substr(start, end - start));
    from = end + 1;
  }
  return amounts;
}

std::optional<std::string_view> last_won_with(std::string_view text) {
  constexpr std::string_view lead = "and won (";
  constexpr std::string_view with = ") with ";
  std::optional<std::string_view> last;
  // Only the text before the first line break is considered.
  if (find_char(text, '\n') != NPOS) text = text.substr(0, find_char(text, '\n'));
  for (std::size_t q = find_nocase(text, lead, 0); q != NPOS; q = find_nocase(text, lead, q + 1)) {
    std::size_t start = 0;
    const std::size_t end = signed_run(text, q + lead.size(), "€", false, &start);
    // Cutting the text right after the place where ") with " would end means the search can
    // succeed at end or not at all, and does not run on through the line.
    if (end == NPOS || find_nocase(text.substr(0, end + with.size()), with, end) != end) continue;
    // Later matches overwrite earlier ones, so the last remains. "and won (€5) with a pair" leaves
    // "a pair".
    last = text.substr(end + with.size());
  }
  return last;
}

namespace {

// " collected (" €? [0-9.,]+ ")" at i: the amount, else nothing.
std::optional<std::string_view> collected_tail(std::string_view s, std::size_t i) {
  constexpr std::string_view lead = " collected (";
  if (!at_nocase(s, i, lead)) return std::nullopt;
  std::size_t start = 0;
  const std::size_t end = signed_run(s, i + lead.size(), "€", false, &start);
  if (end == NPOS || !at(s, end, ")")) return std::nullopt;
  return s.substr(start, end - start);
}

}  // namespace

// Returns name and amount of a summary line, with or without a bracketed role between them: "Seat
// 2: Ann (button) collected (€9)" gives "Ann" and "9". Candidate name ends are tried from left to
// right, so the shortest name that fits wins.
std::optional<Span> seat_collected(std::string_view line) {
  std::size_t from = 0;
  for (std::size_t q = find_nocase(line, "seat ", from); q != NPOS;
       q = find_nocase(line, "seat ", from)) {
    from = q + 1;
    const std::size_t d = digits_end(line, q + 5);
    if (d == q + 5 || !at(line, d, ": ")) continue;
    const std::size_t name = d + 2;
    // A name holds no bracket or line break, so the first of these limits where it can end; one
    // directly at the start means an empty name.
    std::size_t barrier = line.find_first_of("()\n", name);
    if (barrier == NPOS) barrier = line.size();
    if (barrier == name) continue;
    for (std::size_t e = name + 1; e <= barrier; ++e) {
      // Both the role and the tail begin with a blank or a "(".
      if (e < line.size() && line[e] != ' ' && line[e] != '(') continue;
      // g is the "(" of a role, with or without a blank before it; NPOS means no role starts here.
      std::size_t g = NPOS;
      if (e + 1 < line.size() && line[e] == ' ' && line[e + 1] == '(')
        g = e + 1;
      else if (e < line.size() && line[e] == '(')
        g = e;
      if (g != NPOS) {
        const std::size_t close = find_char(line, ')', g + 1);
        if (close != NPOS)
          if (auto amount = collected_tail(line, close + 1))
            return Span{line.substr(name, e - name), *amount};
      }
      // Without a role, or when nothing fits behind it, the tail must begin right at the end of
      // the name.
      if (auto amount = collected_tail(line, e)) return Span{line.substr(name, e - name), *amount};
    }
    // Starts before the barrier would try a subset of the same endings.
    from = barrier;
  }
  return std::nullopt;
}

std::optional<Span> collected_from_pot(std::string_view line, std::string_view sign,
                                       bool sign_required) {
  constexpr std::string_view lead = " collected ";
  constexpr std::string_view tail = " from pot";
  // The name is everything before the lead-in, so a lead-in behind the first ":" or line break is
  // refused.
  const std::size_t stop = line.find_first_of(":\n");
  // Starting at 1 rules out an empty name. "Ann collected €9 from pot" gives "Ann" and "9".
  for (std::size_t c = find_nocase(line, lead, 1); c != NPOS && (stop == NPOS || c <= stop);
       c = find_nocase(line, lead, c + 1)) {
    std::size_t start = 0;
    const std::size_t end = signed_run(line, c + lead.size(), sign, sign_required, &start);
    if (end == NPOS || !at_nocase(line, end, tail)) continue;
    return Span{line.substr(0, c), line.substr(start, end - start)};
  }
  return std::nullopt;
}

}  // namespace velmarn::scan
