/*
 * Plays invented short-deck hands and writes them as hand-history text, together with the true
 * figures of each hand. next_file opens a session at a new table, then for each hand places the
 * button, calls play_hand, lets advance_table apply arrivals, departures and rebuys, and moves the
 * clock on. play_hand deals, runs the betting rounds, splits the pots and builds the lines,
 * writing the new stacks back to the seats for the next hand. Money is held in whole cents
 * throughout, so sums are exact. One generator feeds nearly all choices, so adding, removing or
 * reordering a draw changes everything that a seed produces after it.
 */
#include "hand_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "short_deck_eval.h"

namespace hhgen {

// The result becomes part of the file name, so it has to stay free of blanks and path characters.
const char* format_name(Format f) {
  switch (f) {
    case Format::POKERSTARS:
      return "pokerstars";
    case Format::SISAL:
      return "sisal";
    case Format::COINPOKER:
      return "coinpoker";
  }
  return "?";
}

namespace {

// ---------------------------------------------------------------------------
// Randomness: our own distributions, so a seed gives the same files with any
// standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : m_engine(seed ^ 0x9E3779B97F4A7C15ULL) {}
  std::uint64_t next() { return m_engine(); }
  // Uniform in [0, n).
  std::uint64_t below(std::uint64_t n) {
    // A single possible result needs no draw, so calls with n of 0 or 1 leave the generator's
    // state untouched; this also keeps zero away from the divisions below.
    if (n <= 1) return 0;
    // limit is a multiple of n, and values from limit upwards are drawn again, so that each
    // remainder is equally likely. For n = 10, UINT64_MAX % 10 is 5, which makes the last six
    // 64-bit values rejects; keeping them would favour the low remainders slightly.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    std::uint64_t v;
    do v = next();
    while (v >= limit);
    return v % n;
  }
  // Both ends are included: range(1, 6) takes below(6), 0 to 5, and adds 1. hi must not be less
  // than lo, since the difference is converted to an unsigned count.
  int range(int lo, int hi) {
    return lo + static_cast<int>(below(static_cast<std::uint64_t>(hi - lo + 1)));
  }
  // The top 53 bits divided by 2^53 fill a double's precision exactly and give a value from 0 up
  // to but not including 1. That is why chance(0) is never true and chance(1) always is.
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  bool chance(double p) { return uniform() < p; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // The vector must not be empty: below(0) returns 0, which would index past the end.
    return v[below(v.size())];
  }

 private:
  std::mt19937_64 m_engine;
};

// ---------------------------------------------------------------------------
// Player pool

struct Profile {
  std::string name;
  double vpip;        // share of hands played
  double pfr;         // share of hands raised preflop
  double aggression;  // 0 passive .. 1 aggressive
  double stickiness;  // 0 folds easily .. 1 calls down
};

const std::vector<std::string> SYLLABLES = {
    "ka", "ro", "mi", "lu", "ve", "to", "za", "ni", "po", "ri", "sa", "de", "fa", "gi", "bo",
    "le", "ma", "ti", "nu", "ce", "da", "pe", "co", "al", "an", "er", "os", "ul", "ix", "ar"};
const std::vector<std::string> WORDS = {"Lupo",  "Tigre",  "Falco",   "Orso",    "Volpe",  "Drago",
                                        "Shark", "Ninja",  "Maestro", "Kaiser",  "Bruno",  "Zio",
                                        "Capo",  "Luna",   "Stella",  "Vento",   "Fuoco",  "River",
                                        "Ace",   "Joker",  "Mago",    "Pirata",  "Toro",   "Leone",
                                        "Corvo", "Aquila", "Bluff",   "Grinder", "Rocket", "Moon"};

std::string capitalise(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// Picks one of seven name shapes with equal chance. Names can contain blanks, dots, underscores
// and digits, so the end of a name in a hand line cannot be found by looking for the first blank.
std::string make_name(Rng& rng) {
  switch (rng.below(7)) {
    case 0:
      return rng.pick(WORDS) + std::to_string(rng.range(1, 99));
    case 1:
      return rng.pick(WORDS) + " " + rng.pick(WORDS);
    case 2: {
      std::string s = rng.pick(SYLLABLES) + rng.pick(SYLLABLES) + rng.pick(SYLLABLES);
      return s + "_" + std::to_string(rng.range(1960, 2005));
    }
    case 3:
      return capitalise(rng.pick(SYLLABLES) + rng.pick(SYLLABLES)) + "." +
             std::string(1, static_cast<char>('a' + rng.below(26)));
    case 4:
      return "lo " + rng.pick(WORDS);
    case 5: {
      std::string s = capitalise(rng.pick(SYLLABLES) + rng.pick(SYLLABLES) + rng.pick(SYLLABLES));
      if (rng.chance(0.5)) s += std::to_string(rng.range(0, 9));
      return s;
    }
    default: {
      // Clients that hide names show eight hexadecimal digits.
      char buf[9];
      // The mask keeps 32 bits, at most eight hexadecimal digits, which with the terminating NUL
      // fill buf exactly.
      std::snprintf(buf, sizeof buf, "%08llx",
                    static_cast<unsigned long long>(rng.next() & 0xffffffffULL));
      return buf;
    }
  }
}

// The hero goes in first and therefore has index 0, which the rest of the generator uses to
// recognise the hero. The pool has a generator of its own, so the same pool seed gives the same
// players whatever the hands' seed is. Names already used are drawn again, as players are told
// apart in the text by name alone.
std::vector<Profile> make_pool(int size, const std::string& hero, std::uint64_t seed) {
  Rng rng(seed);
  std::vector<Profile> pool;
  std::vector<std::string> used = {hero};
  pool.push_back({hero, 0.36, 0.26, 0.6, 0.45});
  while (static_cast<int>(pool.size()) < std::max(size, 8)) {
    std::string name = make_name(rng);
    if (std::find(used.begin(), used.end(), name) != used.end()) continue;
    used.push_back(name);
    // Regulars, loose-passive fish and maniacs.
    Profile p{name, 0, 0, 0, 0};
    // Half of the pool are regulars, a quarter loose and passive, and the last quarter is split
    // between tight and wild. pfr is vpip times a factor below 1 in each branch, so a player's
    // raising hands are a part of the played ones; decide_preflop tests the two thresholds in that
    // order.
    switch (rng.below(4)) {
      case 0:
      case 1:  // regular
        p.vpip = 0.28 + rng.uniform() * 0.12;
        p.pfr = p.vpip * (0.6 + rng.uniform() * 0.3);
        p.aggression = 0.45 + rng.uniform() * 0.35;
        p.stickiness = 0.3 + rng.uniform() * 0.3;
        break;
      case 2:  // loose passive
        p.vpip = 0.45 + rng.uniform() * 0.25;
        p.pfr = p.vpip * (0.15 + rng.uniform() * 0.25);
        p.aggression = 0.1 + rng.uniform() * 0.25;
        p.stickiness = 0.6 + rng.uniform() * 0.35;
        break;
      default:  // tight or wild
        if (rng.chance(0.5)) {
          p.vpip = 0.16 + rng.uniform() * 0.08;
          p.pfr = p.vpip * (0.5 + rng.uniform() * 0.4);
          p.aggression = 0.3 + rng.uniform() * 0.3;
          p.stickiness = 0.2 + rng.uniform() * 0.2;
        } else {
          p.vpip = 0.5 + rng.uniform() * 0.3;
          p.pfr = p.vpip * (0.6 + rng.uniform() * 0.3);
          p.aggression = 0.75 + rng.uniform() * 0.25;
          p.stickiness = 0.4 + rng.uniform() * 0.4;
        }
    }
    pool.push_back(p);
  }
  return pool;
}

// Preflop strength of every two-card hand: its percentile among the 630 hands.
struct PreflopTable {
  // Filled in both orders of the two cards, so callers need not sort them. The diagonal stays 0,
  // as a card cannot be paired with itself.
  std::array<std::array<double, 36>, 36> strength{};
  PreflopTable() {
    std::vector<std::pair<double, std::pair<int, int>>> all;
    for (int a = 0; a < 36; ++a)
      for (int b = a + 1; b < 36; ++b) {
        int hi = std::max(card_rank(a), card_rank(b));
        int lo = std::min(card_rank(a), card_rank(b));
        // A rough score whose order is all that matters. Suited ranks 14 and 13 get 22.4 + 13,
        // plus 4 for the suit and 2.2 for the gap of one, 41.6 in all; a pair of sixes gets 15.6 +
        // 20 = 35.6 and ranks below it.
        double s = hi * 1.6 + lo;
        if (hi == lo) s += 14 + hi;
        if (card_suit(a) == card_suit(b)) s += 4;
        int gap = hi - lo;
        if (gap >= 1 && gap <= 3) s += 3 - gap * 0.8;
        if (hi == 14 && lo <= 9) s += 1.5;  // the A-6-7-8-9 straight
        all.push_back({s, {a, b}});
      }
    // Equal scores are ordered by the card numbers in the second member, so the ranking does not
    // depend on how the library's sort treats ties.
    std::sort(all.begin(), all.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
      // The weakest hand gets 0 and the strongest 1, with steps of 1/629 between them. A test such
      // as strength > 1 - 0.26 therefore selects about the best 26 percent of hands.
      double pct = static_cast<double>(i) / static_cast<double>(all.size() - 1);
      strength[all[i].second.first][all[i].second.second] = pct;
      strength[all[i].second.second][all[i].second.first] = pct;
    }
  }
};

// The table is built at the first call and shared afterwards by all generators.
const PreflopTable& preflop_table() {
  static const PreflopTable t;
  return t;
}

// ---------------------------------------------------------------------------
// Calendar: days from 1970-01-01 to a civil date and back.

long long days_from_civil(int y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end, so January and February
  // belong to the year before. 2021/3/1 gives era 5, year 21 of the era and day 0 of the year: 5 *
  // 146097 + 7670 - 719468 = 18687 days.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months become 0 for March to 11 for February. The -3 is converted to unsigned and wraps, but
  // the sum wraps back to m - 3, so the result is right.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct Civil {
  int y, m, d, hh, mm, ss;
};

// The reverse of days_from_civil, with the time of day split off first. Times are expected from
// 1970 onwards, because the division by 86400 truncates towards zero and would leave negative
// seconds before that. 18687 * 86400 + 64800 comes back as 2021/3/1 18:00:00.
Civil civil_from_seconds(long long t) {
  long long z = t / 86400;
  long long secs = t % 86400;
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days counted so far in the era before dividing by 365; without that the last
  // days of a year would slip into the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp + (mp < 10 ? 3 : -9);
  return {static_cast<int>(y + (m <= 2)),
          static_cast<int>(m),
          static_cast<int>(d),
          static_cast<int>(secs / 3600),
          static_cast<int>(secs / 60 % 60),
          static_cast<int>(secs % 60)};
}

std::string date_text(const Civil& c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", c.y, c.m, c.d);
  return buf;
}

// ---------------------------------------------------------------------------
// Money in cents as the clients write it.

std::string plain_amount(long long cents, bool thousands) {
  // Whole amounts lose their decimals: 1200 cents read "12", 1205 read "12.05". The amount must
  // not be negative, as the remainder would carry a sign of its own.
  std::string whole = std::to_string(cents / 100);
  if (thousands && whole.size() > 3) {
    std::string grouped;
    // lead is the length of the first, shorter group. "1234567" has lead 1 and gets commas before
    // positions 1 and 4, giving "1,234,567"; with six digits lead is 0 and the test on i prevents
    // a leading comma.
    int lead = static_cast<int>(whole.size() % 3);
    for (std::size_t i = 0; i < whole.size(); ++i) {
      if (i && (static_cast<int>(i) - lead) % 3 == 0) grouped.push_back(',');
      grouped.push_back(whole[i]);
    }
    whole = grouped;
  }
  long long frac = cents % 100;
  if (frac == 0) return whole;
  char buf[8];
  std::snprintf(buf, sizeof buf, ".%02lld", frac);
  return whole + buf;
}

struct Stakes {
  long long blind;  // cents
  long long ante;
};

const std::vector<Stakes> PS_STAKES = {{10, 5},    {25, 10},   {50, 25},  {100, 50},
                                       {100, 100}, {200, 100}, {500, 250}};
const std::vector<Stakes> CP_STAKES = {{50, 25}, {100, 50}, {200, 100}, {500, 250}, {1000, 500}};

const std::vector<std::string> PS_TABLES = {"Hydra",  "Orione", "Cassiopea", "Andromeda",
                                            "Pegaso", "Vega",   "Sirio",     "Antares",
                                            "Altair", "Perseo", "Lyra",      "Draco"};
const std::vector<std::string> ROMAN = {"", " II", " III", " IV", " V", " VI", " VII", " VIII"};
const std::vector<std::string> SISAL_TABLES = {"Roma",    "Milano",  "Napoli", "Torino",  "Firenze",
                                               "Bologna", "Venezia", "Genova", "Palermo", "Bari"};
const std::vector<std::string> CP_TABLES = {"Jade",  "Hanoi", "Saigon", "Bangkok", "Manila",
                                            "Tokyo", "Seoul", "Macau",  "Lagos",   "Dubai"};

// ---------------------------------------------------------------------------
// One hand in play.

struct InHand {
  int seat = 0;
  // Points into the generator's pool, which is not changed after construction, so the pointer
  // stays good for the whole hand.
  const Profile* profile = nullptr;
  long long start_stack = 0;
  long long stack = 0;  // behind
  int cards[2] = {0, 0};
  bool folded = false;
  bool allin = false;
  bool hero = false;
  bool button = false;
  bool voluntary = false;  // put chips in beyond the forced posts
  // committed runs over the whole hand, antes included, and decides the pots. street restarts with
  // each betting round and is what bets and raises are measured against. Both are lowered when an
  // unmatched bet goes back.
  long long committed = 0;
  long long street = 0;
  int fold_street = -1;
  bool leaves = false;
  bool mucked = false;
};

// Indexed by the street number, 1 for the flop to 3 for the river. Entry 0 just keeps the indices
// aligned, since folds before the flop are worded separately.
const char* const STREET_NAMES[] = {"Flop", "Flop", "Turn", "River"};

}  // namespace

// ---------------------------------------------------------------------------

struct HandGenerator::Impl {
  // Must stay ahead of rng: members are initialised in declaration order and rng takes its seed
  // from opt.
  Options opt;
  Rng rng;
  std::vector<Profile> pool;
  std::vector<std::string> names;
  long long clock = 0;  // seconds since 1970, CET
  static constexpr long long ID_BLOCK_SIZE = 1000000000LL;
  static constexpr std::uint64_t ID_BLOCKS = 1000000;
  long long ps_id = 241120000000LL;
  long long sisal_id = 88120000000LL;
  long long cp_id = 5213000000LL;
  int file_no = 0;

  // Session state
  Format format = Format::POKERSTARS;
  Stakes stakes{};
  std::string table;
  bool blind_first = true;  // button-blind line before the antes
  // Drawn again for each hand, unlike format, stakes, table and blind_first, which hold for a
  // whole file.
  bool mojibake = false;

  // What a seat keeps from one hand to the next. play_hand copies the stack into an InHand and
  // writes the result back when the hand is settled.
  struct SeatState {
    int profile = -1;  // index into pool, -1 empty
    long long stack = 0;
    int sit_out = 0;  // hands left sitting out
  };
  // Seats are numbered from 1 as in the text; element 0 is left empty and must not be given a
  // player.
  std::array<SeatState, 7> seats{};  // 1..6
  int button_seat = 1;

  explicit Impl(Options o) : opt(std::move(o)), rng(opt.seed) {
    pool = make_pool(opt.pool_size, opt.hero, opt.pool_seed);
    for (const auto& p : pool) names.push_back(p.name);
    // Each seed numbers its hands in a block of its own, so folders made
    // with different seeds never share a hand id (a seed's run stays far
    // below the 10^9 ids of its block).
    const long long block = static_cast<long long>(opt.seed % ID_BLOCKS) * ID_BLOCK_SIZE;
    // Seed 3 gives a block of 3000000000, so ps_id starts from 244120000000. The highest block is
    // just under 10^15, well within long long.
    ps_id += block;
    sisal_id += block;
    cp_id += block;
    // A separate generator picks the first day, so this choice takes no draw from rng. The clock
    // starts at 18:00 on one of the 400 days from 2021/3/1.
    Rng start(opt.seed * 31 + 5);
    clock = days_from_civil(2021, 3, 1) * 86400 + static_cast<long long>(start.below(400)) * 86400 +
            18 * 3600;
  }

  bool coinpoker() const { return format == Format::COINPOKER; }
  std::string cur() const { return coinpoker() ? "₮" : "€"; }
  // Thousands are separated for CoinPoker alone: 250000 cents read "₮2,500" there and "€2500" in
  // the other two formats.
  std::string money(long long cents) const { return cur() + plain_amount(cents, coinpoker()); }

  bool name_seated(int profile) const {
    for (int s = 1; s <= 6; ++s)
      if (seats[s].profile == profile) return true;
    return false;
  }

  // Index 0 is never returned, as the hero has a fixed place. The loop ends because the pool holds
  // at least seven other players while at most five seats can be taken by them.
  int random_free_profile() {
    for (;;) {
      int idx = 1 + static_cast<int>(rng.below(pool.size() - 1));
      if (!name_seated(idx)) return idx;
    }
  }

  long long buy_in() { return stakes.blind * rng.range(60, 200); }

  // The shares are weights and need not add up to 1. With 0.5, 0.3 and 0.2, an x of 0.65 passes
  // the first limit but not 0.8 and gives Sisal; if the weights sum to zero or less the format is
  // PokerStars. The format has to be set before the stakes and the table name, which depend on it.
  void start_session() {
    double total = opt.pokerstars_share + opt.sisal_share + opt.coinpoker_share;
    double x = rng.uniform() * (total > 0 ? total : 1);
    if (total <= 0 || x < opt.pokerstars_share)
      format = Format::POKERSTARS;
    else if (x < opt.pokerstars_share + opt.sisal_share)
      format = Format::SISAL;
    else
      format = Format::COINPOKER;
    stakes = coinpoker() ? rng.pick(CP_STAKES) : rng.pick(PS_STAKES);
    if (format == Format::POKERSTARS)
      table = rng.pick(PS_TABLES) + rng.pick(ROMAN);
    else if (format == Format::SISAL)
      table = rng.pick(SISAL_TABLES) + " " + std::to_string(rng.range(1, 40));
    else
      table = rng.pick(CP_TABLES) + " " + std::to_string(rng.range(1, 20));
    blind_first = rng.chance(0.5);
    for (auto& s : seats) s = SeatState{};
    // The hero and two to five others.
    std::vector<int> free_seats = {1, 2, 3, 4, 5, 6};
    // Takes the seat out of the free list as it is drawn, so two players cannot get the same one.
    auto take_seat = [&]() {
      std::size_t i = rng.below(free_seats.size());
      int seat = free_seats[i];
      free_seats.erase(free_seats.begin() + static_cast<std::ptrdiff_t>(i));
      return seat;
    };
    int hero_seat = take_seat();
    // Profile 0 is the hero, who starts with 100 blinds and is present in every session.
    seats[hero_seat] = {0, stakes.blind * 100, 0};
    const double size = rng.uniform();
    // One session in five is heads-up, one in five has two or three opponents, and the rest have
    // four or five.
    int others = size < 0.2 ? 1 : size < 0.4 ? rng.range(2, 3) : rng.range(4, 5);
    for (int i = 0; i < others; ++i) seats[take_seat()] = {random_free_profile(), buy_in(), 0};
    button_seat = 1 + static_cast<int>(rng.below(6));
    // The clock is only ever moved forward, so a later file starts after the last hand of the one
    // before it.
    clock += rng.range(600, 4 * 3600);
  }

  // Between hands: top-ups, players who joined, the next button.
  void advance_table(const std::vector<int>& leaving,
                     const std::vector<std::pair<int, int>>& joining) {
    // Leavers are cleared before newcomers are placed. A newcomer's seat was empty during the
    // hand, so the two lists do not share a seat.
    for (int s : leaving) seats[s] = SeatState{};
    for (auto [seat, profile] : joining)
      seats[seat] = {profile, buy_in(), rng.chance(0.3) ? rng.range(1, 2) : 0};
    for (int s = 1; s <= 6; ++s) {
      auto& st = seats[s];
      if (st.profile < 0) continue;
      // This also runs for players who have just joined: one given sit_out 2 is listed as sitting
      // out for one hand, and one given 1 plays the next hand.
      if (st.sit_out > 0 && st.profile != 0) --st.sit_out;
      if (st.stack < stakes.blind * 40 && rng.chance(0.8))
        st.stack = std::max(st.stack, st.profile == 0 ? stakes.blind * 100 : buy_in());
      // With this floor a player begins a hand with at least three blinds. The antes in both
      // stakes lists are no larger than the blind, so posting cannot empty a stack.
      if (st.stack < stakes.blind * 3) st.stack = stakes.blind * 100;  // busted: rebuy
    }
  }

  std::vector<int> active_seats() const {
    std::vector<int> out;
    for (int s = 1; s <= 6; ++s)
      if (seats[s].profile >= 0 && seats[s].sit_out == 0) out.push_back(s);
    return out;
  }

  // Looks at the following seats in turn and wraps after 6: from seat 5 it tries 6, then 1, 2 and
  // so on. The sixth step is the present button itself, so it stays when nobody else is playing.
  void move_button() {
    auto active = active_seats();
    for (int step = 1; step <= 6; ++step) {
      int s = (button_seat - 1 + step) % 6 + 1;
      if (std::find(active.begin(), active.end(), s) != active.end()) {
        button_seat = s;
        return;
      }
    }
  }

  // ---- one hand ------------------------------------------------------------

  struct HandState {
    std::vector<InHand> players;  // in action order: left of the button first, button last
    std::vector<std::string> lines;
    std::vector<int> board;
    std::vector<int> deck;
    std::size_t deck_pos = 0;
    int raises = 0;
    // current_bet is the highest street total that has to be matched, and last_raise the least
    // amount the next raise must add. raises also counts an opening bet after the flop.
    long long current_bet = 0;
    long long last_raise = 0;
  };

  // Twelve hole cards and two full boards take at most 22 of the 36 cards, so the deck cannot run
  // out.
  int deal(HandState& h) { return h.deck[h.deck_pos++]; }

  // Folded players are included, as their chips stay in the pot.
  long long pot_of(const HandState& h) const {
    long long p = 0;
    for (const auto& pl : h.players) p += pl.committed;
    return p;
  }

  int in_hand_count(const HandState& h) const {
    int n = 0;
    for (const auto& p : h.players) n += !p.folded;
    return n;
  }
  int can_act_count(const HandState& h) const {
    int n = 0;
    for (const auto& p : h.players) n += (!p.folded && !p.allin);
    return n;
  }

  std::string who(const InHand& p) const { return p.profile->name; }

  // Whether the players still in hold equal stakes that nobody else exceeds:
  // then the whole pot is one pot.
  bool single_pot(const HandState& h) const {
    // level is -1 until the first player still in sets it. Two players at 500 with a folded 300
    // pass the test; 500 against 800 does not, as the extra chips would form a second pot.
    long long level = -1;
    long long others = 0;
    for (const auto& p : h.players) {
      if (p.folded) {
        others = std::max(others, p.committed);
      } else if (level < 0) {
        level = p.committed;
      } else if (level != p.committed) {
        return false;
      }
    }
    return level >= others;
  }

  // Every chip a player pays goes through here, so stack, street and committed stay in step.
  // Callers limit the amount to the stack; a stack of exactly zero marks the player all-in, and
  // such a player is not asked to act again.
  void put_in(InHand& p, long long amount) {
    p.stack -= amount;
    p.street += amount;
    p.committed += amount;
    if (p.stack == 0) p.allin = true;
  }

  // Made-hand strength after the flop: 0 air, 1 weak pair, 2 top pair,
  // 3 two pair or a straight, 4 trips or better.
  int postflop_strength(const InHand& p, const std::vector<int>& board) const {
    int cards[7];
    int n = 0;
    cards[n++] = p.cards[0];
    cards[n++] = p.cards[1];
    for (int c : board) cards[n++] = c;
    HandValue v = evaluate(cards, n);
    int board_max = 0;
    for (int c : board) board_max = std::max(board_max, card_rank(c));
    switch (v.category) {
      case HIGH_CARD:
        return 0;
      case PAIR: {
        // A pair lying entirely on the board belongs to everybody and counts as nothing. A pair
        // made with a hole card is 2 when its rank is at least the board's highest, which includes
        // a pocket pair above the board, and otherwise 1.
        bool uses_hole = card_rank(p.cards[0]) == v.ranks[0] || card_rank(p.cards[1]) == v.ranks[0];
        if (!uses_hole) return 0;
        return v.ranks[0] >= board_max ? 2 : 1;
      }
      case TWO_PAIR:
      case STRAIGHT:
        return 3;
      default:
        return 4;
    }
  }

  // Bet or raise to `to` (street total), or all-in when the stack is short.
  void aggress(HandState& h, InHand& p, long long to, bool is_bet) {
    const long long max_to = p.street + p.stack;
    // After a blind of 100 and a raise to 300, last_raise is 200 and the next raise must reach at
    // least 500. The stack limit below comes later and may cut this again.
    if (!is_bet) to = std::max(to, h.current_bet + h.last_raise);
    // With 1000 available, a target of 850 or more becomes 1000. The later min covers targets
    // beyond the stack.
    if (to >= max_to * 85 / 100) to = max_to;  // nobody leaves a sliver behind
    to = std::min(to, max_to);
    // Reached when everything the player has does not exceed the current bet. It must come before
    // any chips move, because call does its own payment and writes its own line.
    if (!is_bet && to <= h.current_bet) {
      call(h, p);  // too short to raise: an all-in call
      return;
    }
    // Only the difference from what is already in the street moves. A player with 50 in who raises
    // a bet of 100 to 300 pays 250, and the line reads as a raise of 200 to 300.
    long long added = to - p.street;
    const bool allin = added == p.stack;
    const long long previous_bet = h.current_bet;
    put_in(p, added);
    p.voluntary = true;
    if (is_bet) {
      if (coinpoker() && allin)
        h.lines.push_back(who(p) + ": ALLIN " + money(added));
      else
        h.lines.push_back(who(p) + ": bets " + money(added) + (allin ? " and is all-in" : ""));
    } else {
      if (coinpoker() && allin)
        h.lines.push_back(who(p) + ": ALLIN " + money(added));
      else
        h.lines.push_back(who(p) + ": raises " + money(to - previous_bet) + " to " + money(to) +
                          (allin ? " and is all-in" : ""));
    }
    if (to > h.current_bet) {
      // An all-in raise that is too short does not lower the minimum: after a bet of 200, an
      // all-in to 300 leaves last_raise at 200, so the next full raise goes to 500. The raise
      // counter still rises, and betting_round uses it to ask the others again.
      h.last_raise = std::max(h.last_raise, to - h.current_bet);
      h.current_bet = to;
      ++h.raises;
    }
  }

  void call(HandState& h, InHand& p) {
    // A stack shorter than the bet pays what it has and is all-in. The unmatched rest of the bet
    // is dealt with at the end of the round or by the side pots.
    long long amount = std::min(h.current_bet - p.street, p.stack);
    const bool allin = amount == p.stack;
    put_in(p, amount);
    p.voluntary = true;
    if (coinpoker() && allin)
      h.lines.push_back(who(p) + ": ALLIN " + money(amount));
    else
      h.lines.push_back(who(p) + ": calls " + money(amount) + (allin ? " and is all-in" : ""));
  }

  // A leaving player's departure is written right after the fold. Those who stay to the end get
  // that line from play_hand, so it appears once for each leaver.
  void fold(HandState& h, InHand& p, int street) {
    p.folded = true;
    p.fold_street = street;
    h.lines.push_back(who(p) + ": folds");
    if (p.leaves) h.lines.push_back(who(p) + " leaves the table");
  }

  void check(HandState& h, InHand& p) { h.lines.push_back(who(p) + ": checks"); }

  long long round_to_blind(long long cents) const {
    // Sizes in whole units of a tenth of the blind, as players click them.
    long long unit = std::max<long long>(1, stakes.blind / 10);
    // Rounds to the nearest unit and never below one unit. With a blind of 50 the unit is 5: 232
    // becomes 230 and 233 becomes 235.
    return std::max(unit, (cents + unit / 2) / unit * unit);
  }

  void decide_preflop(HandState& h, InHand& p) {
    const Profile& pr = *p.profile;
    // The noise of up to 0.04 either way makes hands near a threshold go both ways, so a player
    // does not act like a fixed chart.
    double s = preflop_table().strength[p.cards[0]][p.cards[1]] + (rng.uniform() - 0.5) * 0.08;
    const long long to_call = h.current_bet - p.street;
    const long long bb = stakes.blind;
    if (h.raises == 0) {
      // With no raise made, only the button can owe nothing, having posted the blind. Folding
      // would make no sense here, so the choice is to raise or check.
      if (to_call == 0) {  // the button after limps or folds
        if (s > 1 - pr.pfr * 1.3)
          aggress(h, p, round_to_blind(bb * rng.range(3, 5) + pot_of(h) / 2), false);
        else
          check(h, p);
        return;
      }
      // With pfr 0.26 and vpip 0.36, a strength above 0.74 raises, one between 0.64 and 0.74 just
      // calls the blind, and the rest fold.
      if (s > 1 - pr.pfr) {
        int limpers = 0;
        for (const auto& q : h.players) limpers += (!q.folded && q.street == bb && !q.button);
        // Two to three blinds plus one for each player who has just called: with a blind of 100, a
        // draw of 5 and two callers this is 200 + 50 + 200 = 450.
        aggress(h, p, round_to_blind(bb * 2 + bb * rng.range(0, 10) / 10 + limpers * bb), false);
      } else if (s > 1 - pr.vpip) {
        call(h, p);
      } else {
        fold(h, p, 0);
      }
      return;
    }
    // From the fourth raise on there is only call or fold, which guarantees that the round comes
    // to an end. A cheap call, up to a fifth of the stack, is accepted with a somewhat weaker
    // hand.
    if (h.raises >= 4) {
      if (s > 0.9 || (to_call <= p.stack / 5 && s > 0.8))
        call(h, p);
      else
        fold(h, p, 0);
      return;
    }
    // The bars depend on the player against the first raise and are the same for everybody after
    // it. For pfr 0.26 and vpip 0.36 they are 0.922 to raise again and 0.676 to call; against a
    // second raise they are 0.93 and 0.8.
    const double raise_bar = h.raises == 1 ? 1 - pr.pfr * 0.3 : (h.raises == 2 ? 0.93 : 0.975);
    const double call_bar = h.raises == 1 ? 1 - pr.vpip * 0.9 : (h.raises == 2 ? 0.8 : 0.9);
    // Raising needs somebody else who can still put chips in; against players who are all all-in
    // the raise would simply be returned.
    if (s > raise_bar && can_act_count(h) > 1) {
      long long to = h.raises == 1 ? h.current_bet * 3 : h.current_bet * 22 / 10;
      // A raise that would take more than half of the chips becomes all of them: with 1000 in
      // total, 600 turns into 1000. round_to_blind may then shift the figure a little, and the 85
      // percent rule in aggress brings it back to the exact stack.
      if (to * 2 > p.street + p.stack) to = p.street + p.stack;  // jam rather than a big raise
      aggress(h, p, round_to_blind(to), false);
    } else if (s > call_bar || (to_call * 8 < pot_of(h) && s > call_bar - 0.15)) {
      call(h, p);
    } else {
      fold(h, p, 0);
    }
  }

  void decide_postflop(HandState& h, InHand& p, int street) {
    const Profile& pr = *p.profile;
    int s = postflop_strength(p, h.board);
    const long long to_call = h.current_bet - p.street;
    const long long pot = pot_of(h);
    static const double SIZES[] = {0.33, 0.5, 0.66, 0.75, 1.0, 1.3};
    if (to_call == 0) {
      static const double BET[] = {0.0, 0.25, 0.55, 0.7, 0.8};
      // Air is bet at times as a bluff. With aggression 0.5, air is bet with chance 0.15 and a top
      // pair with 0.55 * 0.9 = 0.495. The product stays below 1 even for strength 4 and full
      // aggression, at 0.96.
      double p_bet = s == 0 ? pr.aggression * 0.3 : BET[s] * (0.6 + pr.aggression * 0.6);
      if (can_act_count(h) > 1 && rng.chance(p_bet)) {
        long long size = static_cast<long long>(pot * SIZES[rng.below(6)]);
        aggress(h, p, std::max(stakes.blind, round_to_blind(size)), true);
      } else {
        check(h, p);
      }
      return;
    }
    // pot already contains the bet being faced: 50 to pay into a pot of 100 gives 50 / 150, or
    // 0.33. With stickiness 0.5, a top pair accepts up to 0.4 and calls, while a weak pair stops
    // at 0.25 and folds. Since the bet is part of the pot, the odds cannot exceed one half, so
    // strengths 3 and 4 never fold.
    const double odds = static_cast<double>(to_call) / static_cast<double>(pot + to_call);
    // Four raises, the opening bet included, are the limit that lets the round end. The player
    // must also have more than the call, and someone else must be able to answer.
    const bool raise_ok = h.raises < 4 && can_act_count(h) > 1 && p.stack > to_call;
    double p_raise = 0;
    double call_limit = 0;  // the pot odds the player accepts
    switch (s) {
      case 4:
        p_raise = 0.35 + pr.aggression * 0.35;
        call_limit = 1.0;
        break;
      case 3:
        p_raise = 0.1 + pr.aggression * 0.25;
        call_limit = 0.6;
        break;
      case 2:
        p_raise = pr.aggression * 0.06;
        call_limit = 0.3 + pr.stickiness * 0.2;
        break;
      case 1:
        call_limit = 0.15 + pr.stickiness * 0.2;
        break;
      default:
        p_raise = pr.aggression * 0.05;
        call_limit = pr.stickiness * 0.15;
    }
    // No more cards are coming on the river, so weak hands accept a worse price less often.
    if (street == 3 && s <= 1) call_limit *= 0.6;
    if (raise_ok && rng.chance(p_raise)) {
      long long to = h.current_bet * rng.range(25, 35) / 10;
      aggress(h, p, round_to_blind(to), false);
    } else if (odds <= call_limit && (to_call < p.stack || s >= 2 || rng.chance(0.2))) {
      // A weak pair or air that would have to call with its whole stack gets here only one time in
      // five, even when the price is acceptable.
      call(h, p);
    } else {
      fold(h, p, street);
    }
  }

  // One betting round; returns false when the hand ended by folds.
  bool betting_round(HandState& h, int street) {
    const std::size_t n = h.players.size();
    // Marks who still owes a decision. A player's mark is cleared on acting and set again when
    // somebody else raises.
    std::vector<bool> pending(n);
    for (std::size_t i = 0; i < n; ++i) pending[i] = !h.players[i].folded && !h.players[i].allin;
    // Before the flop the posted blind already counts as a bet, and play_hand has set these fields
    // itself; resetting them there would let everyone in for nothing.
    if (street > 0) {
      for (auto& p : h.players) p.street = 0;
      h.current_bet = 0;
      h.last_raise = stakes.blind;
      h.raises = 0;
    }
    // Goes round the table in action order. idle counts seats in a row with nothing to decide, so
    // a full circle of them ends the round.
    for (std::size_t turn = 0, idle = 0; idle < n; ++turn) {
      std::size_t i = turn % n;
      InHand& p = h.players[i];
      if (!pending[i] || p.folded || p.allin) {
        pending[i] = false;
        ++idle;
        continue;
      }
      // When all the others have folded, the last player wins without being asked. This is how the
      // button gets a hand in which everybody folds to the blind.
      if (in_hand_count(h) == 1) break;
      // The one player with chips behind has already matched the bet, and the rest are all-in or
      // folded, so there is nobody left to bet against.
      if (can_act_count(h) == 1 && p.street >= h.current_bet) {
        pending[i] = false;
        ++idle;
        continue;
      }
      const int raises_before = h.raises;
      if (street == 0)
        decide_preflop(h, p);
      else
        decide_postflop(h, p, street);
      pending[i] = false;
      idle = 0;
      // Comparing the counter detects a raise even when aggress was asked for one but fell back to
      // a call, which leaves raises as it was and must not reopen the action.
      if (h.raises != raises_before)
        for (std::size_t j = 0; j < n; ++j)
          if (j != i && !h.players[j].folded && !h.players[j].allin) pending[j] = true;
      if (std::none_of(pending.begin(), pending.end(), [](bool b) { return b; })) break;
    }
    // The part of the top bet nobody matched goes back.
    std::size_t top = n;
    long long top_bet = 0;
    long long second = 0;
    // Finds the highest and second highest street totals, folded players included. An equal top
    // bet lands in second, so nothing goes back. With bets of 500, 300 and 300, 200 is returned;
    // if everyone folds to a blind of 100, the whole 100 comes back.
    for (std::size_t i = 0; i < n; ++i) {
      long long b = h.players[i].street;
      if (b > top_bet) {
        second = top_bet;
        top_bet = b;
        top = i;
      } else if (b > second) {
        second = b;
      }
    }
    if (top < n && top_bet > second) {
      InHand& p = h.players[top];
      long long back = top_bet - second;
      p.stack += back;
      p.street -= back;
      p.committed -= back;
      // A player who was all-in has chips again after a refund. Leaving the flag set would wrongly
      // mark them as all-in, which affects the showdown and the count of players able to act.
      p.allin = p.stack == 0;
      if (coinpoker())
        h.lines.push_back(who(p) + ": RETURN " + money(back));
      else
        h.lines.push_back("Uncalled bet (" + money(back) + ") returned to " + who(p));
    }
    return in_hand_count(h) > 1;
  }

  std::string board_text(const std::vector<int>& cards, std::size_t from, std::size_t to) const {
    std::string s;
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) s += ' ';
      s += card_text(cards[i]);
    }
    return s;
  }

  // The flop line has one bracket with three cards. Later streets repeat the known cards and put
  // the new one in a second bracket, so the board must already hold the street's card. A prefix
  // such as "FIRST " brings its own blank.
  std::string street_line(const std::vector<int>& board, int street, const char* prefix) const {
    static const char* const MARKERS[] = {"", "FLOP", "TURN", "RIVER"};
    std::string line = std::string("*** ") + prefix + MARKERS[street] + " *** [";
    if (street == 1) return line + board_text(board, 0, 3) + "]";
    std::size_t known = street == 2 ? 3 : 4;
    return line + board_text(board, 0, known) + "] [" + card_text(board[known]) + "]";
  }

  // Two hole cards and at most five board cards fit the array exactly.
  HandValue value_of(const InHand& p, const std::vector<int>& board) const {
    int cards[7] = {p.cards[0], p.cards[1]};
    int n = 2;
    for (int c : board) cards[n++] = c;
    return evaluate(cards, n);
  }

  // Splits `amount` among the best of `eligible`; odd cents to the first in
  // action order (left of the button first).
  void award(const HandState& h, const std::vector<std::size_t>& eligible,
             const std::vector<int>& board, long long amount, std::vector<long long>& won) const {
    // The pot's shares are added to won, so calls for several pots build up one total. 1001 cents
    // between two winners give 501 to the first and 500 to the second. At least one eligible
    // player is needed, or the division below would be by zero.
    std::uint32_t best = 0;
    for (auto i : eligible) best = std::max(best, value_of(h.players[i], board).score);
    std::vector<std::size_t> winners;
    for (auto i : eligible)
      if (value_of(h.players[i], board).score == best) winners.push_back(i);
    long long share = amount / static_cast<long long>(winners.size());
    long long odd = amount - share * static_cast<long long>(winners.size());
    for (auto i : winners) {
      won[i] += share + (odd > 0 ? 1 : 0);
      if (odd > 0) --odd;
    }
  }

  // Each format has its own counter, and the step of 1 to 40 leaves gaps between ids while keeping
  // them rising.
  std::string hand_id_text() {
    if (format == Format::POKERSTARS)
      return std::to_string(ps_id += 1 + static_cast<long long>(rng.below(40)));
    if (format == Format::SISAL)
      return std::to_string(sisal_id += 1 + static_cast<long long>(rng.below(40)));
    return std::to_string(cp_id += 1 + static_cast<long long>(rng.below(40)));
  }

  std::string header_line(const std::string& id) const {
    const Civil t = civil_from_seconds(clock);
    char time[32];
    std::string stake_text;
    if (coinpoker()) {
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.hh, t.mm, t.ss);
      return "CoinPoker Hand #" + id + ": SHORT DECK (" + money(stakes.blind) + "/" +
             money(stakes.ante) + ") - " + date_text(t) + " " + time + " UTC";
    }
    // The six hours are taken off the clock before the conversion, so the date follows: 02:00 CET
    // is written with 20:00 ET of the day before.
    const Civil et = civil_from_seconds(clock - 6 * 3600);
    std::snprintf(time, sizeof time, "%d:%02d:%02d", t.hh, t.mm, t.ss);
    char etime[32];
    std::snprintf(etime, sizeof etime, "%d:%02d:%02d", et.hh, et.mm, et.ss);
    const std::string site = format == Format::SISAL ? "Sisal" : "PokerStars";
    // The client sometimes writes two blanks after the ":" and before "EUR)".
    const bool wide = (std::stoll(id) % 7) == 0;
    return site + " Hand #" + id + ":" + (wide ? "  " : " ") +
           "6+ Hold'em No Limit (Button Blind " + money(stakes.blind) + " - Ante " +
           money(stakes.ante) + (wide ? "  EUR) - " : " EUR) - ") + date_text(t) + " " + time +
           " CET [" + date_text(et) + " " + etime + " ET]";
  }

  std::string play_hand(HandTruth& truth, std::vector<int>& leaving,
                        std::vector<std::pair<int, int>>& joining) {
    // Plays and writes one hand. At least two seats must be active and the button must be one of
    // them, which next_file arranges beforehand. truth, leaving and joining are filled for the
    // caller; the seats' stacks are updated here, but arrivals and departures are left to
    // advance_table.
    HandState h;
    const std::string id = hand_id_text();
    truth.hand_id = id;
    truth.format = format;

    // Seating, in action order: left of the button first, the button last.
    auto active = active_seats();
    std::vector<int> order;
    for (int step = 1; step <= 6; ++step) {
      int s = (button_seat - 1 + step) % 6 + 1;
      if (std::find(active.begin(), active.end(), s) != active.end()) order.push_back(s);
    }
    for (int s : order) {
      InHand p;
      p.seat = s;
      p.profile = &pool[static_cast<std::size_t>(seats[s].profile)];
      p.start_stack = p.stack = seats[s].stack;
      p.hero = seats[s].profile == 0;
      p.button = s == button_seat;
      p.leaves = !p.hero && rng.chance(0.015);
      h.players.push_back(p);
    }
    for (int c = 0; c < 36; ++c) h.deck.push_back(c);
    // Written out instead of calling std::shuffle, whose result for a given generator differs
    // between standard libraries.
    for (int i = 35; i > 0; --i)
      std::swap(h.deck[static_cast<std::size_t>(i)],
                h.deck[rng.below(static_cast<std::uint64_t>(i) + 1)]);
    for (auto& p : h.players) {
      p.cards[0] = deal(h);
      p.cards[1] = deal(h);
    }

    // Header.
    std::vector<std::string> head;
    head.push_back(header_line(id));
    head.push_back("Table '" + table + "' 6-max Seat #" + std::to_string(button_seat) +
                   " is the button");
    for (int s = 1; s <= 6; ++s) {
      const auto& st = seats[s];
      if (st.profile < 0) continue;
      std::string line = "Seat " + std::to_string(s) + ": " +
                         pool[static_cast<std::size_t>(st.profile)].name + " (" + money(st.stack) +
                         " in chips)";
      if (st.sit_out > 0) {
        if (coinpoker()) continue;  // the CoinPoker client lists only dealt players
        line += " is sitting out";
      }
      head.push_back(line);
    }
    // The seating loop ends at the button's own seat, so the last player is the button. The
    // reference stays valid because no player is added after this point.
    InHand& btn = h.players.back();
    std::vector<std::string> antes;
    // Antes are posted in seat order, while players is in action order; hence the search for the
    // matching seat.
    for (int s = 1; s <= 6; ++s)
      for (auto& p : h.players)
        if (p.seat == s) {
          const long long ante = std::min(stakes.ante, p.stack);
          put_in(p, ante);
          antes.push_back(who(p) + ": " + (coinpoker() ? "posts ante " : "posts the ante ") +
                          money(ante));
        }
    // put_in counted the antes as street bets, but they do not help to match the blind. Clearing
    // must happen between the two posts: later it would wipe the blind, and without it an ante
    // would lower what a player has to call.
    for (auto& p : h.players) p.street = 0;
    long long blind = std::min(stakes.blind, btn.stack);
    put_in(btn, blind);
    std::string blind_line =
        who(btn) + (coinpoker() ? ": posts BTB " : ": posts button blind ") + money(blind);
    // Only the place of the line varies. The chips are always taken in the same order, antes
    // first.
    if (blind_first) head.push_back(blind_line);
    head.insert(head.end(), antes.begin(), antes.end());
    if (!blind_first) head.push_back(blind_line);
    for (auto& l : head) h.lines.push_back(l);

    h.lines.push_back("*** HOLE CARDS ***");
    for (auto& p : h.players)
      if (p.hero)
        h.lines.push_back("Dealt to " + who(p) + " [" + card_text(p.cards[0]) + " " +
                          card_text(p.cards[1]) + "]");
    h.current_bet = blind;
    h.last_raise = stakes.blind;
    h.raises = 0;

    // A player may sit down during the hand.
    std::vector<int> free_seats;
    for (int s = 1; s <= 6; ++s)
      if (seats[s].profile < 0) free_seats.push_back(s);
    // The chance is 3 percent for each free seat, so 6 percent with two. With no free seat it is 0
    // and cannot succeed, which protects the pick from an empty list.
    if (rng.chance(0.03 * static_cast<double>(free_seats.size()))) {
      {
        int seat = free_seats[rng.below(free_seats.size())];
        int profile = random_free_profile();
        // The seat itself stays empty until advance_table runs, so the newcomer appears in the
        // text but takes no part in this hand.
        joining.push_back({seat, profile});
        h.lines.push_back(pool[static_cast<std::size_t>(profile)].name +
                          " joins the table at seat #" + std::to_string(seat));
      }
    }

    int street = 0;
    bool contested = betting_round(h, 0);
    int run_twice_from = 0;  // street whose cards are dealt twice (CoinPoker)
    bool run_twice_decided = false;
    while (contested && street < 3) {
      if (coinpoker() && !run_twice_decided && can_act_count(h) <= 1 && in_hand_count(h) == 2 &&
          single_pot(h)) {
        // The offer is made once, at the first street after betting has closed between two players
        // with one pot; a refusal stands for the rest of the hand.
        run_twice_decided = true;
        if (rng.chance(opt.run_twice_share)) {
          // An all-in on the flop gives 2: the flop is shared, and turn and river are dealt twice
          // after the loop.
          run_twice_from = street + 1;
          break;
        }
      }
      ++street;
      if (street == 1) {
        for (int i = 0; i < 3; ++i) h.board.push_back(deal(h));
      } else {
        h.board.push_back(deal(h));
      }
      h.lines.push_back(street_line(h.board, street, ""));
      // With fewer than two players able to act, the remaining streets are dealt without betting
      // and contested stays true, leading to a showdown.
      if (can_act_count(h) >= 2) contested = betting_round(h, street);
    }

    // Pots by layers of commitment.
    const std::size_t n = h.players.size();
    std::vector<long long> won(n, 0);
    const long long total = pot_of(h);
    std::vector<int> board2;
    long long rake = 0;
    std::vector<std::vector<std::size_t>> pot_eligible;
    std::vector<long long> pot_amount;
    std::vector<long long> won_run1(n, 0), won_run2(n, 0);
    bool showdown = in_hand_count(h) > 1;
    const bool flop_seen = street >= 1 || run_twice_from > 0 || showdown;
    // Five percent, capped at three blinds: with a blind of 100, a pot of 4000 pays 200 and one of
    // 10000 pays 300. A hand that ends by folds before the flop pays nothing.
    if (flop_seen) rake = std::min(total * 5 / 100, stakes.blind * 3);

    if (!showdown) {
      for (std::size_t i = 0; i < n; ++i)
        if (!h.players[i].folded) won[i] = total - rake;
    } else {
      std::vector<long long> levels;
      for (const auto& p : h.players)
        if (!p.folded) levels.push_back(p.committed);
      std::sort(levels.begin(), levels.end());
      levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
      long long previous = 0;
      // Each level is a stake of a player still in, and a layer holds what everybody paid between
      // the previous level and this one. With stakes of 300, 800 and 800 and a folded 500, the
      // first layer is 4 * 300 = 1200 for three players, the second 500 + 500 + 200 = 1200 for
      // two.
      for (long long level : levels) {
        long long amount = 0;
        std::vector<std::size_t> eligible;
        for (std::size_t i = 0; i < n; ++i) {
          const auto& p = h.players[i];
          amount += std::min(p.committed, level) - std::min(p.committed, previous);
          if (!p.folded && p.committed >= level) eligible.push_back(i);
        }
        previous = level;
        if (amount == 0) continue;
        if (!pot_amount.empty() && eligible.size() == pot_eligible.back().size()) {
          pot_amount.back() += amount;  // same players: one pot
          continue;
        }
        pot_amount.push_back(amount);
        pot_eligible.push_back(eligible);
      }
      // Rake comes off the main pot first.
      long long left = rake;
      // Takes the rake from the first pot and goes on to the next only if that is used up.
      // Afterwards the pots sum to the total less the rake, which the final check relies on.
      for (auto& a : pot_amount) {
        long long off = std::min(a, left);
        a -= off;
        left -= off;
      }
    }

    // Run it twice: deal the rest of the board twice.
    if (run_twice_from > 0) {
      // Both boards start from the shared cards and draw on from the same deck, so no newly dealt
      // card appears on both.
      std::vector<int> board1 = h.board;
      board2 = h.board;
      while (board1.size() < 5) board1.push_back(deal(h));
      while (board2.size() < 5) board2.push_back(deal(h));
      for (int s = run_twice_from; s <= 3; ++s) h.lines.push_back(street_line(board1, s, "FIRST "));
      for (int s = run_twice_from; s <= 3; ++s)
        h.lines.push_back(street_line(board2, s, "SECOND "));
      // From here on h.board is the first board, and street 3 records that the hand reached the
      // river.
      h.board = board1;
      street = 3;
    }

    if (showdown) {
      const std::size_t pots = pot_amount.size();
      // Halving handles just one pot. single_pot was tested before the hand was run twice, so this
      // can be reached only if that test and the pot layers stop agreeing.
      if (run_twice_from > 0 && pots != 1) throw std::logic_error("run twice with side pots");
      if (run_twice_from > 0) {
        // The first run gets the odd cent: 1001 is divided into 501 and 500.
        long long half = (pot_amount[0] + 1) / 2;
        award(h, pot_eligible[0], h.board, half, won_run1);
        award(h, pot_eligible[0], board2, pot_amount[0] - half, won_run2);
        for (std::size_t i = 0; i < n; ++i) won[i] = won_run1[i] + won_run2[i];
      } else {
        for (std::size_t k = 0; k < pots; ++k)
          award(h, pot_eligible[k], h.board, pot_amount[k], won);
      }

      // Showdown lines.
      auto show_line = [&](const InHand& p, const std::vector<int>& board) {
        return who(p) + ": shows [" + card_text(p.cards[0]) + " " + card_text(p.cards[1]) + "] (" +
               describe(value_of(p, board)) + ")";
      };
      std::vector<std::size_t> showing;
      for (std::size_t i = 0; i < n; ++i)
        if (!h.players[i].folded) showing.push_back(i);
      if (coinpoker()) {
        if (run_twice_from > 0) {
          h.lines.push_back("*** FIRST SHOWDOWN ***");
          for (auto i : showing) h.lines.push_back(show_line(h.players[i], h.board));
          for (auto i : showing)
            if (won_run1[i] > 0)
              h.lines.push_back(who(h.players[i]) + " collected " + money(won_run1[i]) +
                                " from pot");
          h.lines.push_back("*** SECOND SHOWDOWN ***");
          for (auto i : showing) h.lines.push_back(show_line(h.players[i], board2));
          for (auto i : showing)
            if (won_run2[i] > 0)
              h.lines.push_back(who(h.players[i]) + " collected " + money(won_run2[i]) +
                                " from pot");
        } else {
          h.lines.push_back("*** SHOWDOWN ***");
          for (auto i : showing) h.lines.push_back(show_line(h.players[i], h.board));
          for (auto i : showing)
            if (won[i] > 0)
              h.lines.push_back(who(h.players[i]) + " collected " + money(won[i]) + " from pot");
        }
      } else {
        h.lines.push_back("*** SHOW DOWN ***");
        // A player who cannot win anything may muck after the others showed.
        std::uint32_t best_shown = 0;
        bool any_allin = false;
        for (auto i : showing) any_allin = any_allin || h.players[i].allin;
        for (auto i : showing) {
          InHand& p = h.players[i];
          std::uint32_t score = value_of(p, h.board).score;
          // Nobody mucks when a player is all-in. Otherwise the first in order always shows, since
          // best_shown is still 0, and a later player may muck only if a shown hand is better and
          // no pot was won.
          if (!any_allin && best_shown > 0 && score < best_shown && won[i] == 0 &&
              rng.chance(0.6)) {
            p.mucked = true;
            h.lines.push_back(who(p) + ": mucks hand");
            continue;
          }
          best_shown = std::max(best_shown, score);
          h.lines.push_back(show_line(p, h.board));
        }
        // Runs from the last side pot down to the main pot. Three pots are named "side pot-2",
        // "side pot-1" and "main pot"; a single one is just "pot".
        for (std::size_t k = pots; k-- > 0;) {
          std::string label = pots == 1   ? "pot"
                              : k == 0    ? "main pot"
                              : pots == 2 ? "side pot"
                                          : "side pot-" + std::to_string(k);
          // Who won this pot: recompute the split for the text.
          std::vector<long long> share(n, 0);
          // The same hands, board and amounts as in the first split, so the shares match those
          // already added to won, including who gets the odd cents.
          award(h, pot_eligible[k], h.board, pot_amount[k], share);
          for (std::size_t i = 0; i < n; ++i)
            if (share[i] > 0)
              h.lines.push_back(who(h.players[i]) + " collected " + money(share[i]) + " from " +
                                label);
        }
      }
      truth.side_pots = static_cast<int>(pots) - 1;
    } else {
      for (std::size_t i = 0; i < n; ++i)
        if (won[i] > 0) {
          h.lines.push_back(who(h.players[i]) + " collected " + money(won[i]) + " from pot");
          if (!coinpoker() && rng.chance(0.7))
            h.lines.push_back(who(h.players[i]) + ": doesn't show hand");
        }
    }
    for (auto& p : h.players)
      if (p.leaves && !p.folded) h.lines.push_back(who(p) + " leaves the table");

    // Summary.
    const bool moj = mojibake;
    auto sm = [&](long long cents) {
      std::string m = money(cents);
      // Swaps the leading euro sign for the three characters that appear when its UTF-8 bytes are
      // read as Windows-1252. moj is never set for CoinPoker, so the text does begin with that
      // sign.
      if (moj) m.replace(0, std::string("€").size(), "â‚¬");
      return m;
    };
    h.lines.push_back("*** SUMMARY ***");
    // The total is the pot before rake, while the main and side pots that follow have had the rake
    // taken off; with a total of 10000 and a rake of 300 they add up to 9700.
    std::string pot_line = "Total pot " + sm(total);
    if (!coinpoker() && pot_amount.size() > 1) {
      pot_line += " Main pot " + sm(pot_amount[0]) + ".";
      for (std::size_t k = 1; k < pot_amount.size(); ++k)
        pot_line +=
            (pot_amount.size() == 2 ? " Side pot " : " Side pot-" + std::to_string(k) + " ") +
            sm(pot_amount[k]) + ".";
    }
    pot_line += " | Rake " + sm(rake);
    h.lines.push_back(pot_line);
    if (run_twice_from > 0) {
      h.lines.push_back("Hand was run two times");
      h.lines.push_back("FIRST Board [ " + board_text(h.board, 0, 5) + " ]");
      h.lines.push_back("SECOND Board [ " + board_text(board2, 0, 5) + " ]");
    } else if (!h.board.empty()) {
      if (coinpoker())
        h.lines.push_back("Board [ " + board_text(h.board, 0, h.board.size()) + " ]");
      else
        h.lines.push_back("Board [" + board_text(h.board, 0, h.board.size()) + "]");
    }
    for (int s = 1; s <= 6; ++s) {
      for (std::size_t i = 0; i < n; ++i) {
        const InHand& p = h.players[i];
        if (p.seat != s) continue;
        std::string line = "Seat " + std::to_string(s) + ": " + who(p);
        if (p.button) line += coinpoker() ? " (button)" : " (button blind)";
        const std::string cards = "[" + card_text(p.cards[0]) + " " + card_text(p.cards[1]) + "]";
        if (p.folded) {
          if (p.fold_street <= 0) {
            line += " folded before Flop";
            // For players who paid nothing but the ante. The button is left out because the blind
            // counts as a bet.
            if (!p.voluntary && !p.button && !coinpoker()) line += " (didn't bet)";
          } else {
            line += std::string(" folded on the ") + STREET_NAMES[p.fold_street];
          }
        } else if (!showdown) {
          line += coinpoker() ? " won (" + money(won[i]) + ")" : " collected (" + sm(won[i]) + ")";
        } else if (p.mucked) {
          line += " mucked " + cards;
        } else if (run_twice_from > 0) {
          line += " showed " + cards;
          bool any = false;
          if (won_run1[i] > 0) {
            line += " and won (" + money(won_run1[i]) + ") with " + describe(value_of(p, h.board));
            any = true;
          }
          if (won_run2[i] > 0) {
            line += " and won (" + money(won_run2[i]) + ") with " + describe(value_of(p, board2));
            any = true;
          }
          // A player who lost both runs is described by the hand made on the first board.
          if (!any) line += " and lost with " + describe(value_of(p, h.board));
        } else if (won[i] > 0) {
          line += " showed " + cards + " and won (" + sm(won[i]) + ") with " +
                  describe(value_of(p, h.board));
        } else {
          line += " showed " + cards + " and lost with " + describe(value_of(p, h.board));
        }
        h.lines.push_back(line);
      }
    }
    if (coinpoker()) {
      // The end time is for the text only; the clock is moved between hands by next_file.
      const Civil t = civil_from_seconds(clock + rng.range(20, 90));
      char time[32];
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.hh, t.mm, t.ss);
      h.lines.push_back("Game ended: " + date_text(t) + " " + time + " UTC");
    }

    // Every chip is accounted for, or the generator is wrong.
    long long paid = rake;
    for (long long w : won) paid += w;
    // Shares lost or paid twice by the pot layers, the rake or the rounding would show up here,
    // before the stacks and the truth are written.
    if (paid != total) throw std::logic_error("hand " + id + ": pot does not add up");

    // Truth and table state.
    truth.total_pot = total;
    truth.rake = rake;
    truth.players = static_cast<int>(n);
    truth.run_count = run_twice_from > 0 ? 2 : 1;
    truth.showdown = showdown;
    // True when everybody else folded before the flop without paying more than the ante, so the
    // button kept the blind unopposed.
    truth.walk = !showdown && street == 0 && !h.players.back().folded &&
                 std::none_of(h.players.begin(), h.players.end() - 1,
                              [](const InHand& p) { return p.voluntary; });
    truth.last_street = street;
    for (int s = 1; s <= 6; ++s)
      for (std::size_t i = 0; i < n; ++i)
        if (h.players[i].seat == s) {
          truth.committed.push_back({who(h.players[i]), h.players[i].committed});
          if (won[i] > 0) truth.won.push_back({who(h.players[i]), won[i]});
          // The stack already includes any returned bet, so adding the winnings gives the chips
          // for the next hand. Likewise the committed amounts in the truth are net of that return.
          seats[s].stack = h.players[i].stack + won[i];
          if (h.players[i].leaves) leaving.push_back(s);
        }
    std::string text;
    for (const auto& l : h.lines) {
      text += l;
      text += '\n';
    }
    return text;
  }

  GeneratedFile next_file(long max_hands) {
    start_session();
    GeneratedFile file;
    const bool crlf = rng.chance(opt.crlf_share);
    const bool bom = rng.chance(opt.bom_share);
    // The session length is cut to max_hands but never below 1, so a request for zero hands still
    // yields a file with one.
    long count = std::max<long>(
        1, std::min<long>(max_hands, rng.range(opt.min_session_hands, opt.max_session_hands)));
    const Civil day = civil_from_seconds(clock);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d", day.y, day.m, day.d);
    std::string safe_table = table;
    std::replace(safe_table.begin(), safe_table.end(), ' ', '_');
    // The date is that of the session's start, and the running number keeps names apart when date,
    // table and stakes repeat. Stakes of 50 and 25 cents appear as "0.50-0.25".
    file.name = std::string("HH") + stamp + "_" + format_name(format) + "_" + safe_table + "_" +
                plain_amount(stakes.blind, false) + "-" + plain_amount(stakes.ante, false) + "_" +
                std::to_string(++file_no) + ".txt";
    std::string body;
    for (long i = 0; i < count; ++i) {
      auto active = active_seats();
      if (active.size() < 2) {
        // Alone with the hero: somebody sits down.
        for (int s = 1; s <= 6; ++s)
          if (seats[s].profile < 0) {
            // The hero never sits out, so one more player is enough to make a hand possible.
            seats[s] = {random_free_profile(), buy_in(), 0};
            break;
          }
      }
      // Before the first hand the button moves only if its random seat has no active player; later
      // it moves for every hand. Either way it ends on an active seat, as play_hand needs.
      if (i > 0)
        move_button();
      else {
        auto a = active_seats();
        if (std::find(a.begin(), a.end(), button_seat) == a.end()) move_button();
      }
      mojibake = format != Format::COINPOKER && rng.chance(opt.mojibake_share);
      HandTruth truth;
      std::vector<int> leaving;
      std::vector<std::pair<int, int>> joining;
      body += play_hand(truth, leaving, joining);
      body += coinpoker() ? "\n" : "\n\n";
      file.hands.push_back(std::move(truth));
      // Runs after the hand's text and truth are stored, so that arrivals, departures and rebuys
      // affect the next hand and not the one just written.
      advance_table(leaving, joining);
      clock += rng.range(25, 110);
    }
    // The line ends are converted for the finished body as a whole, so a file never mixes both
    // kinds.
    if (crlf) {
      std::string converted;
      converted.reserve(body.size() + body.size() / 20);
      for (char c : body) {
        if (c == '\n') converted += '\r';
        converted += c;
      }
      body.swap(converted);
    }
    // The byte order mark is put on last, in front of the whole text, since it has meaning only as
    // a file's first bytes.
    file.content = (bom ? std::string("\xEF\xBB\xBF") : std::string()) + body;
    return file;
  }
};

HandGenerator::HandGenerator(Options options) : m_impl(new Impl(std::move(options))) {}
HandGenerator::~HandGenerator() {
  // The generator owns the Impl created in its constructor and releases it here.
  delete m_impl;
}
GeneratedFile HandGenerator::next_file(long max_hands) {
  return m_impl->next_file(max_hands);
}
// In pool order, with the hero first. The reference is valid as long as the generator lives.
const std::vector<std::string>& HandGenerator::pool_names() const {
  return m_impl->names;
}

}  // namespace hhgen
