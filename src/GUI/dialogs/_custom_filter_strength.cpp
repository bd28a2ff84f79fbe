/*
 * Turns the hand strength part of a filter document into criteria and judges a hand's board and
 * hole cards against them. strength_criteria keeps the ticked entries that are offered on their
 * street. board_matches and hand_value_matches then go street by street, cut the board to the
 * cards dealt by then and test the entries on that cut. Made hands and the nuts rest on
 * short_deck_score, straights and straight draws on a bit mask of ranks. Nothing is kept between
 * calls, but boards must be in dealt order, since the first three cards are taken as the flop and
 * the last one as the street's card.
 */
#include "GUI/dialogs/_custom_filter_strength.h"

#include <algorithm>
#include <set>

#include "GUI/dialogs/_custom_filter_document.h"

namespace velmarn {

namespace {

using ordered_json = nlohmann::ordered_json;

// The position plus 2 is the rank, so T at position 8 is 10 and A at position 12 is 14.
constexpr std::string_view RANK_LETTERS = "23456789TJQKA";
// The position is the suit number, 0 to 3, which also indexes the suit counters.
constexpr std::string_view SUIT_LETTERS = "cdhs";

// Short Deck score bases, as the equity engine orders the categories.
constexpr std::int32_t STRAIGHT_FLUSH = 8000000;
constexpr std::int32_t FOUR_OF_A_KIND = 7000000;
// A flush ranks above a full house here, the reverse of the full-deck order.
constexpr std::int32_t FLUSH = 6000000;
constexpr std::int32_t FULL_HOUSE = 5000000;
constexpr std::int32_t STRAIGHT = 4000000;
constexpr std::int32_t THREE_OF_A_KIND = 3000000;
constexpr std::int32_t TWO_PAIR = 2000000;
constexpr std::int32_t ONE_PAIR = 1000000;
// Width of one category. What is added to a base must stay below it, or a hand would spill into
// the next category; the largest flush, A-K-Q-J-9, adds 755499.
constexpr std::int32_t CATEGORY = 1000000;

constexpr int ACE = 14;
constexpr int LOWEST = 6;  // Short Deck

// Gives 0 for a high card, 1 for one pair, 2 for two pair, up to 8 for a straight flush.
int category(std::int32_t score) { return score / CATEGORY; }

std::string_view street_key(StrengthStreet street) {
  switch (street) {
    case STRENGTH_FLOP:
      return "flop";
    case STRENGTH_TURN:
      return "turn";
    case STRENGTH_RIVER:
      return "river";
  }
  return "flop";
}

// Needs the streets to count up from 0: flop 0 gives 3 cards, river 2 gives 5.
std::size_t street_cards(StrengthStreet street) { return static_cast<std::size_t>(street) + 3; }

// An out-of-range rank gives an empty text.
std::string rank_letter(int rank) {
  if (rank < 2 || rank > ACE) return {};
  return std::string(1, RANK_LETTERS[static_cast<std::size_t>(rank - 2)]);
}

// The ranks present as a bit set over 0..14, the ace also as the 5 of the
// A-6-7-8-9 straight.
std::uint32_t straight_mask(const std::vector<StrengthCard>& cards) {
  // Several cards of one rank set the same bit, so pairs do not disturb the straight tests. Bit 5
  // is free for the low ace because the deck starts at 6.
  std::uint32_t mask = 0;
  for (const auto& c : cards) {
    mask |= 1u << c.rank;
    if (c.rank == ACE) mask |= 1u << 5;
  }
  return mask;
}

// Ranks of the five-rank window starting at `low` that the mask holds.
int in_window(std::uint32_t mask, int low) {
  int n = 0;
  for (int r = low; r < low + 5; ++r) n += (mask >> r) & 1u;
  return n;
}

// Highest straight the mask holds (its top rank), 0 when none: windows from
// A-6-7-8-9 (low 5) to T-J-Q-K-A (low 10).
int straight_high(std::uint32_t mask) {
  // Windows go from the top down so the best straight is returned: 6-7-8-9-T with an ace gives 10,
  // not 9. The lowest result is 9, which leaves 0 free to mean none.
  for (int low = 10; low >= 5; --low) {
    if (in_window(mask, low) == 5) return low + 4;
  }
  return 0;
}

// Four neighbouring ranks, from A-6-7-8 (low 5) to J-Q-K-A (low 11). Five in a row pass too.
bool four_in_a_row(std::uint32_t mask) {
  for (int low = 5; low <= 11; ++low) {
    if (((mask >> low) & 0xFu) == 0xFu) return true;
  }
  return false;
}

// The most distinct ranks that one straight could use, with or without gaps: 8-T-Q gives 3,
// through the window 8 to Q.
int most_in_a_window(std::uint32_t mask) {
  int best = 0;
  for (int low = 5; low <= 10; ++low) best = std::max(best, in_window(mask, low));
  return best;
}

// Keeps duplicates, so K-K-7 gives 13, 13, 7 and the second entry is the second card, not the
// second rank.
std::vector<int> ranks_descending(const std::vector<StrengthCard>& cards) {
  std::vector<int> ranks;
  for (const auto& c : cards) ranks.push_back(c.rank);
  std::sort(ranks.rbegin(), ranks.rend());
  return ranks;
}

// std::unique drops only neighbouring equals, so it relies on the sorted order.
std::vector<int> distinct_descending(const std::vector<StrengthCard>& cards) {
  std::vector<int> ranks = ranks_descending(cards);
  ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
  return ranks;
}

// How many cards of each rank, most first ("xxyz" is 2, 1, 1).
std::vector<int> rank_pattern(const std::vector<StrengthCard>& cards) {
  // Fifteen slots so that the ace, 14, can be used as an index.
  std::array<int, 15> count{};
  for (const auto& c : cards) ++count[static_cast<std::size_t>(c.rank)];
  std::vector<int> pattern;
  for (int n : count) {
    if (n > 0) pattern.push_back(n);
  }
  std::sort(pattern.rbegin(), pattern.rend());
  return pattern;
}

int rank_count(const std::vector<StrengthCard>& cards, int rank) {
  return static_cast<int>(std::count_if(cards.begin(), cards.end(),
                                        [rank](const StrengthCard& c) { return c.rank == rank; }));
}

int suit_count(const std::vector<StrengthCard>& cards, int suit) {
  return static_cast<int>(std::count_if(cards.begin(), cards.end(),
                                        [suit](const StrengthCard& c) { return c.suit == suit; }));
}

// Suit numbers outside 0 to 3 would not be counted.
int most_of_a_suit(const std::vector<StrengthCard>& cards) {
  int best = 0;
  for (int s = 0; s < 4; ++s) best = std::max(best, suit_count(cards, s));
  return best;
}

// Gives fewer than n cards when the list is shorter; callers that need a full street check the
// size beforehand.
std::vector<StrengthCard> first(const std::vector<StrengthCard>& cards, std::size_t n) {
  return {cards.begin(), cards.begin() + static_cast<std::ptrdiff_t>(std::min(n, cards.size()))};
}

std::vector<StrengthCard> joined(const std::vector<StrengthCard>& a,
                                 const std::vector<StrengthCard>& b) {
  std::vector<StrengthCard> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The cards of the deck that are in neither list.
std::vector<StrengthCard> unseen_cards(const std::vector<StrengthCard>& a,
                                       const std::vector<StrengthCard>& b) {
  // With a flop and two hole cards, 31 of the 36 cards are left.
  std::vector<StrengthCard> out;
  for (int rank = LOWEST; rank <= ACE; ++rank) {
    for (int suit = 0; suit < 4; ++suit) {
      const StrengthCard card{rank, suit};
      if (std::find(a.begin(), a.end(), card) == a.end() &&
          std::find(b.begin(), b.end(), card) == b.end()) {
        out.push_back(card);
      }
    }
  }
  return out;
}

// ---- board sections ------------------------------------------------------

const BoardSection* section_spec(StrengthStreet street, std::string_view key) {
  // The result points into the list held by board_sections(), not to a copy; it is null when the
  // street has no section with this key.
  for (const auto& spec : board_sections()[street]) {
    if (spec.key == key) return &spec;
  }
  return nullptr;
}

bool entry_offered(const BoardSection& spec, std::string_view entry) {
  // Decides by the section's kind which texts count: a rank from BOARD_RANKS, the one caption
  // built from the heading, or one of the listed captions. Anything else in a document is ignored
  // through this check.
  switch (spec.kind) {
    case BoardSectionKind::Ranks:
      return std::find(BOARD_RANKS.begin(), BOARD_RANKS.end(), entry) != BOARD_RANKS.end();
    case BoardSectionKind::OverCard:
      return entry == overcard_caption(spec.heading);
    case BoardSectionKind::Captions:
      return std::find(spec.captions.begin(), spec.captions.end(), entry) != spec.captions.end();
  }
  return false;
}

// The pattern must be written most first, as rank_pattern sorts it; {1, 2} would never match.
bool pattern_is(const std::vector<StrengthCard>& cards, std::initializer_list<int> pattern) {
  return rank_pattern(cards) == std::vector<int>(pattern);
}

// One board entry on the cards of its street (3, 4 or 5, dealt order).
bool board_entry(StrengthStreet street, std::string_view key, std::string_view entry,
                 const std::vector<StrengthCard>& cards) {
  const std::vector<int> sorted = ranks_descending(cards);
  const std::uint32_t mask = straight_mask(cards);
  // The card the street brought, on the turn and river. It is meaningful only because the caller
  // has cut the board to this street.
  const StrengthCard& last = cards.back();
  const std::vector<StrengthCard> before = first(cards, cards.size() - 1);
  // The sorted ranks keep duplicates: on K-K-7 both the high card and the second card are K.
  if (key == "high_card") return rank_letter(sorted[0]) == entry;
  if (key == "second_card") return rank_letter(sorted[1]) == entry;
  if (key == "third_card") return rank_letter(sorted[2]) == entry;
  if (key == "turn_card_rank" || key == "river_card_rank") return rank_letter(last.rank) == entry;
  if (key == "turn_is_overcard" || key == "river_is_overcard") {
    // Strictly higher than the best earlier card; a card that pairs it is no overcard.
    return last.rank > ranks_descending(before)[0];
  }
  // The flop has its own captions and exactly three sorted ranks, so comparing neighbours is
  // enough: K-K-7 is paired above, K-7-7 below, and 7-7-7 is neither because of the strict
  // comparisons.
  if (street == STRENGTH_FLOP && key == "pairness") {
    if (entry == "Three on board") return sorted[0] == sorted[2];
    if (entry == "Board paired above second card") return sorted[0] == sorted[1] && sorted[1] > sorted[2];
    return sorted[0] > sorted[1] && sorted[1] == sorted[2];  // paired below the second card
  }
  if (key == "suitedness") {
    const int most = most_of_a_suit(cards);
    if (entry == "All three card of one suit") return most == 3;
    if (entry == "Exactly two cards of one suit") return most == 2;
    return most == 1;
  }
  // Turn and river. The counts in a pattern add up to the number of cards, so a four-card pattern
  // such as xxyz cannot hold on a five-card board.
  if (key == "pairness") {
    if (entry == "xxyz") return pattern_is(cards, {2, 1, 1});
    if (entry == "xxyy") return pattern_is(cards, {2, 2});
    if (entry == "xxxy") return pattern_is(cards, {3, 1});
    if (entry == "xxxx") return pattern_is(cards, {4});
    if (entry == "xxyzw") return pattern_is(cards, {2, 1, 1, 1});
    if (entry == "xxyyz") return pattern_is(cards, {2, 2, 1});
    if (entry == "xxxyz") return pattern_is(cards, {3, 1, 1});
    if (entry == "xxxyy") return pattern_is(cards, {3, 2});
    if (entry == "xxxxx") return pattern_is(cards, {4, 1});  // four of a rank on the board
    // Only the river card is looked at: it must repeat a rank already dealt. A pair that was there
    // before does not count by itself.
    return rank_count(before, last.rank) > 0;                 // "River paired board"
  }
  if (key == "single_pair_pos") {
    // Exactly one pair among five cards. This also guarantees four distinct ranks, one of them
    // held twice, so the search below ends inside the list.
    if (!pattern_is(cards, {2, 1, 1, 1})) return false;
    const std::vector<int> d = distinct_descending(cards);
    // Index of the paired rank among the distinct ranks: K-9-9-7-6 has the ranks K, 9, 7, 6 and
    // stops at 1, the second card.
    std::size_t paired = 0;
    while (rank_count(cards, d[paired]) != 2) ++paired;
    static const std::array<std::string_view, 4> NAMES = {
        "Paired top card", "Paired second card", "Paired third card", "Paired bottom card"};
    return NAMES[paired] == entry;
  }
  if (key == "two_pair_pos") {
    // Guarantees three distinct ranks with two of them paired, so knowing whether the top and the
    // bottom are paired settles all three captions. K-K-9-7-7 is top and bottom.
    if (!pattern_is(cards, {2, 2, 1})) return false;
    const std::vector<int> d = distinct_descending(cards);
    const bool top = rank_count(cards, d[0]) == 2;
    const bool bottom = rank_count(cards, d[2]) == 2;
    if (entry == "Top two paired") return top && !bottom;
    if (entry == "Top and bottom paired") return top && bottom;
    return !top && bottom;
  }
  if (key == "suitness") {
    const int most = most_of_a_suit(cards);
    if (entry == "5-flush") return most == 5;
    if (entry == "4-flush") return most == 4;
    if (entry == "Third card to flush") return most == 3;
    if (entry == "Third card to backdoor flush (turn flush draw)") {
      // The last card itself must bring its suit to three. A flop of one suit followed by another
      // suit still has most at 3 but fails here.
      return suit_count(cards, last.suit) == 3 && most == 3;
    }
    if (entry == "Terza carta per colore") return most == 3;
    if (entry == "Due carte per colore") return most == 2;
    return most == 1;  // "Rainbow"
  }
  if (key == "straightness") {
    const bool row = four_in_a_row(mask);
    const int most = most_in_a_window(mask);
    if (entry == "5-straight") return straight_high(mask) != 0;
    if (entry == "Straight" || entry == "Four card in a row") return row;
    if (entry == "Straight con 1 gap" || entry == "4-straight with 1 gap") {
      // Four ranks within one window but not adjacent, such as 6-7-9-T. A complete straight has
      // five in its window and fails.
      return most == 4 && !row;
    }
    if (entry == "Almeno 2 carte con 1 gap") {
      // Looks for two ranks two apart, whether or not the one between is there. Starting at 5 lets
      // the low ace pair up with a 7.
      for (int r = 5; r + 2 <= ACE; ++r) {
        if (((mask >> r) & 1u) && ((mask >> (r + 2)) & 1u)) return true;
      }
      return false;
    }
    return most >= 3;  // a straight is possible
  }
  return false;
}

// ---- hand value ----------------------------------------------------------

// Entries whose test needs a card to come.
bool is_draw(std::string_view entry) {
  return entry.starts_with("Draw.") || entry == "Nuts.Nut draw" || entry == "Nuts.Near nut draw";
}

// How many distinct scores of the other holdings beat the player's: 0 for
// the nuts, 1 for the second nuts, ...; counted at most to `cap`.
int better_scores(const std::vector<StrengthCard>& board, const std::vector<StrengthCard>& hole,
                  int cap) {
  // The bar to beat. A holding with an equal score does not count as better.
  const std::int32_t mine = short_deck_score(joined(board, hole));
  const std::vector<StrengthCard> deck = unseen_cards(board, hole);
  std::set<std::int32_t> better;
  std::vector<StrengthCard> cards = board;
  // Makes room for the two cards of the other holding, which the loops overwrite in place.
  cards.resize(board.size() + 2);
  for (std::size_t i = 0; i < deck.size(); ++i) {
    // Starting after i visits each pair once: 465 holdings on a flop.
    for (std::size_t j = i + 1; j < deck.size(); ++j) {
      cards[board.size()] = deck[i];
      cards[board.size() + 1] = deck[j];
      const std::int32_t score = short_deck_score(cards);
      // The set makes many holdings of equal score count once. Stopping above the cap saves work,
      // so a result of cap + 1 means "more than cap", not an exact number.
      if (score > mine && better.insert(score).second && static_cast<int>(better.size()) > cap) {
        return static_cast<int>(better.size());
      }
    }
  }
  return static_cast<int>(better.size());
}

// Whether some card to come improves the player's category and leaves at
// most `rank` better scores (0: the nuts).
bool draws_to(const std::vector<StrengthCard>& board, const std::vector<StrengthCard>& hole,
              int lowest_rank, int highest_rank) {
  // The card to come must lift the category itself; a better kicker within the same category is no
  // draw.
  const int now = category(short_deck_score(joined(board, hole)));
  std::vector<StrengthCard> next = board;
  next.push_back({});
  // Only one card ahead is tried: from the flop this looks at the turn, not at turn and river
  // together.
  for (const StrengthCard& card : unseen_cards(board, hole)) {
    next.back() = card;
    if (category(short_deck_score(joined(next, hole))) <= now) continue;
    // Capped at highest_rank, so a holding that is worse comes back as highest_rank + 1 and fails
    // the range check.
    const int rank = better_scores(next, hole, highest_rank);
    if (rank >= lowest_rank && rank <= highest_rank) return true;
  }
  return false;
}

// The ranks that would complete a straight (rank-wise) for these cards.
std::set<int> straight_outs(const std::vector<StrengthCard>& cards) {
  std::set<int> outs;
  const std::uint32_t mask = straight_mask(cards);
  // A straight already made has no outs, even if a card would make it higher.
  if (straight_high(mask) != 0) return outs;
  for (int rank = LOWEST; rank <= ACE; ++rank) {
    // Tests each rank by adding its bit: 7-8-9-T gives 6 and J, while 6-7-9-T gives only 8.
    std::uint32_t with = mask | (1u << rank);
    if (rank == ACE) with |= 1u << 5;
    if (straight_high(with) != 0) outs.insert(rank);
  }
  return outs;
}

// What the player's two cards make of a board, worked out once by facts_of so that the entry tests
// in hand_entry stay simple comparisons.
struct HandFacts {
  std::vector<int> board_ranks;  // distinct, highest first
  int high = 0;                  // the player's higher card
  int low = 0;
  bool pocket = false;
  // Counted per hole card: a pocket pair that hits the board gives 2, as do two different cards
  // that both pair.
  int matched = 0;               // hole cards whose rank is on the board
  int paired_rank = 0;           // with one matched card: its rank
  int kicker = 0;                // with one matched card: the other card
  std::int32_t score = 0;
  // Suit with exactly four cards, at least one of them in the player's hand.
  std::optional<int> flush_draw_suit;
  bool backdoor_flush = false;
  // Number of ranks, not of cards, that complete a straight.
  int straight_outs = 0;

  bool on_board(int rank) const {
    return std::find(board_ranks.begin(), board_ranks.end(), rank) != board_ranks.end();
  }
  int top() const { return board_ranks.front(); }
  int bottom() const { return board_ranks.back(); }
  // Category 2 is let through because the board may hold a pair of its own: K-Q on K-7-7 scores
  // two pair and still counts as a top pair. Trips and better are out.
  bool one_paired() const { return !pocket && matched == 1 && category(score) <= 2; }
  // No pair with a hole card and no straight or better. A pair or three of a kind lying on the
  // board alone still leaves the player with air.
  bool air() const { return !pocket && matched == 0 && category(score) < category(STRAIGHT); }
  // Allows two pair for the same reason: 9-9 on K-K-6 is still just the pocket pair.
  bool pocket_unmatched() const { return pocket && matched == 0 && category(score) <= 2; }
  bool has_pair() const { return pocket || matched > 0; }
  // Two completing ranks or more, whether open-ended or through two separate gaps.
  bool straight_draw() const { return straight_outs >= 2; }
  bool gutshot() const { return straight_outs == 1; }
  // One completing rank beside the flush draw is enough.
  bool combo_draw() const { return flush_draw_suit && straight_outs >= 1; }
  // Ranks a kicker can have, best first: none of the board's and not the pair's.
  int kicker_place() const {
    // Counts possible kickers from the ace down. K-Q on K-9-7 passes A as place 0, skips K, and
    // finds Q at place 1, the second kicker. Without a kicker the result is -1, which matches no
    // place.
    int place = 0;
    for (int rank = ACE; rank >= LOWEST; --rank) {
      if (on_board(rank) || rank == paired_rank) continue;
      if (rank == kicker) return place;
      ++place;
    }
    return -1;
  }
};

// Expects two hole cards and a board that is not empty; hand_entry checks both before calling.
HandFacts facts_of(const std::vector<StrengthCard>& board, const std::vector<StrengthCard>& hole) {
  HandFacts f;
  f.board_ranks = distinct_descending(board);
  f.high = std::max(hole[0].rank, hole[1].rank);
  f.low = std::min(hole[0].rank, hole[1].rank);
  f.pocket = f.high == f.low;
  for (const auto& c : hole) {
    if (f.on_board(c.rank)) {
      ++f.matched;
      f.paired_rank = c.rank;
    }
  }
  if (f.matched == 1 && !f.pocket) {
    // With one card matched, the kicker is the other one, so its rank is not on the board.
    f.kicker = f.on_board(hole[0].rank) ? hole[1].rank : hole[0].rank;
  }
  const std::vector<StrengthCard> all = joined(board, hole);
  f.score = short_deck_score(all);
  for (int suit = 0; suit < 4; ++suit) {
    // A suit that only the board holds is not the player's draw.
    if (suit_count(hole, suit) == 0) continue;
    const int n = suit_count(all, suit);
    if (n == 4) f.flush_draw_suit = suit;
    if (n == 3) f.backdoor_flush = true;
  }
  // A stronger flush draw or a finished flush takes the place of the backdoor draw.
  if (f.flush_draw_suit || category(f.score) == category(FLUSH) ||
      category(f.score) == category(STRAIGHT_FLUSH)) {
    f.backdoor_flush = false;
  }
  // The ranks that complete a straight with the player's cards and not with
  // the board's alone.
  std::set<int> outs = straight_outs(all);
  // Ranks that put a straight on the board alone are removed. On 7-8-9-T with K-K, both 6 and J go
  // and no draw is left.
  for (int rank : straight_outs(board)) outs.erase(rank);
  // A full house, flush or better no longer counts as drawing to a straight.
  if (category(f.score) >= category(STRAIGHT)) outs.clear();
  f.straight_outs = static_cast<int>(outs.size());
  return f;
}

bool hand_entry(std::string_view entry, const std::vector<StrengthCard>& board,
                const std::vector<StrengthCard>& hole) {
  // The code below reads both hole cards and the highest board rank without further checks.
  if (hole.size() != 2 || board.size() < 3) return false;
  if (entry.starts_with("Nuts.")) {
    // The cap equals the place asked for, so the search stops as soon as one better score too many
    // is found.
    if (entry == "Nuts.Nuts") return better_scores(board, hole, 0) == 0;
    if (entry == "Nuts.Second nuts") return better_scores(board, hole, 1) == 1;
    if (entry == "Nuts.Third nuts") return better_scores(board, hole, 2) == 2;
    // With five board cards there is no next card to draw.
    if (board.size() >= 5) return false;
    if (entry == "Nuts.Nut draw") return draws_to(board, hole, 0, 0);
    // Near nut only when no card gives the nuts: the best reachable result is then the second or
    // third nuts.
    return !draws_to(board, hole, 0, 0) && draws_to(board, hole, 1, 2);  // near nut draw
  }
  const HandFacts f = facts_of(board, hole);
  if (entry == "Air.Qualsiasi cosa eccetto pair+") return f.air();
  if (entry == "Air.Senza overcards") return f.air() && f.high < f.top();
  if (entry == "Air.Con una overcard") return f.air() && f.high > f.top() && f.low < f.top();
  if (entry == "Air.Con due overcards") return f.air() && f.low > f.top();
  if (entry == "Air.Asso alto") return f.air() && f.high == ACE;
  if (entry == "Air.K alto") return f.air() && f.high == 13;
  if (entry == "Air.Q alto") return f.air() && f.high == 12;
  if (entry == "Air.J alto o inferiore") return f.air() && f.high <= 11;
  const bool top_pair = f.one_paired() && f.paired_rank == f.top();
  // With four or five distinct board ranks, every rank strictly between top and bottom counts as
  // middle.
  const bool middle_pair =
      f.one_paired() && f.paired_rank != f.top() && f.paired_rank != f.bottom();
  if (entry == "Pair.Top pair") return top_pair;
  if (entry == "Pair.Middle pair") return middle_pair;
  if (entry == "Pair.Low pair") return f.one_paired() && f.paired_rank == f.bottom() && !top_pair;
  if (entry == "Pair.Pocket middle pair") {
    // Strictly between the highest and lowest board rank: 9-9 on K-7-6, for example.
    return f.pocket_unmatched() && f.high < f.top() && f.high > f.bottom();
  }
  if (entry == "Pair.Pocket low pair") return f.pocket_unmatched() && f.high < f.bottom();
  if (entry == "Pair.Overpair") return f.pocket_unmatched() && f.high > f.top();
  if (entry == "Pair.Top pair top kicker") return top_pair && f.kicker_place() == 0;
  if (entry == "Pair.Top pair second kicker") return top_pair && f.kicker_place() == 1;
  if (entry == "Pair.Top pair third kicker") return top_pair && f.kicker_place() == 2;
  if (entry == "Pair.Middle pair top kicker") return middle_pair && f.kicker_place() == 0;
  if (board.size() >= 5) return false;  // no draw without a card to come
  if (entry == "Draw.Flush draw") return f.flush_draw_suit.has_value();
  if (entry == "Draw.Asso alto flush draw") {
    // The ace must be the player's own and of the drawing suit; an ace on the board does not
    // count.
    return f.flush_draw_suit && std::any_of(hole.begin(), hole.end(), [&](const StrengthCard& c) {
             return c.rank == ACE && c.suit == *f.flush_draw_suit;
           });
  }
  if (entry == "Draw.Straight draw") return f.straight_draw();
  if (entry == "Draw.Gutshot") return f.gutshot();
  // The pair must involve a hole card; a pair on the board alone leaves the draw without one.
  if (entry == "Draw.Combo draw con pair") return f.combo_draw() && f.has_pair();
  if (entry == "Draw.Combo draw senza pair") return f.combo_draw() && !f.has_pair();
  // Needs two more cards of the suit, so it can hold only on the flop.
  if (entry == "Draw.Backdoor flush draw") return board.size() == 3 && f.backdoor_flush;
  return false;
}

bool hand_value_entry_known(std::string_view entry) {
  for (const auto& category : hand_value_categories()) {
    // An entry is written as category, dot, caption. The length test comes first so that the
    // character after the name can be read, and the dot keeps a name that merely begins like
    // another from matching.
    if (!entry.starts_with(category.name) || entry.size() <= category.name.size() ||
        entry[category.name.size()] != '.') {
      continue;
    }
    const std::string_view caption = entry.substr(category.name.size() + 1);
    if (std::find(category.captions.begin(), category.captions.end(), caption) !=
        category.captions.end()) {
      return true;
    }
  }
  return false;
}

// A missing key or a parent that is no object gives a shared empty object, so lookups can be
// chained without checks. Otherwise the reference points into the document, which must outlive it.
const ordered_json& member(const ordered_json& object, std::string_view key) {
  static const ordered_json EMPTY = ordered_json::object();
  if (!object.is_object()) return EMPTY;
  const auto it = object.find(key);
  return it == object.end() ? EMPTY : *it;
}

// Values that are not texts are skipped, and anything but an array, including the empty object
// from member, gives an empty list.
std::vector<std::string> texts_of(const ordered_json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const auto& v : array) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

// Reads pairs of rank and suit, ignoring spaces, tabs and case: "Ah kD" gives 14 of suit 2 and 13
// of suit 1. An odd length or an unknown letter gives no value, while an empty text gives an empty
// list. A ten must be written T.
std::optional<std::vector<StrengthCard>> parse_strength_cards(std::string_view text) {
  std::string packed;
  for (char c : text) {
    if (c != ' ' && c != '\t') packed += c;
  }
  if (packed.size() % 2 != 0) return std::nullopt;
  std::vector<StrengthCard> cards;
  for (std::size_t i = 0; i < packed.size(); i += 2) {
    // The cast matters because toupper is undefined for negative char values.
    const char r = static_cast<char>(std::toupper(static_cast<unsigned char>(packed[i])));
    const char s = static_cast<char>(std::tolower(static_cast<unsigned char>(packed[i + 1])));
    const auto rank = RANK_LETTERS.find(r);
    const auto suit = SUIT_LETTERS.find(s);
    if (rank == std::string_view::npos || suit == std::string_view::npos) return std::nullopt;
    cards.push_back({static_cast<int>(rank) + 2, static_cast<int>(suit)});
  }
  return cards;
}

// Scores up to seven cards as one number, higher being better: a category base plus the ranks that
// decide within it. Categories are tried in turn and the first that fits returns.
std::int32_t short_deck_score(const std::vector<StrengthCard>& cards) {
  std::array<int, 15> count{};
  std::array<int, 4> suits{};
  for (const auto& c : cards) {
    ++count[static_cast<std::size_t>(c.rank)];
    ++suits[static_cast<std::size_t>(c.suit)];
  }
  // At most one suit can have five cards among seven.
  int flush_suit = -1;
  for (int s = 0; s < 4; ++s) {
    if (suits[static_cast<std::size_t>(s)] >= 5) flush_suit = s;
  }
  // The ranks of a group, highest first, each weighted below the one before.
  const auto top_ranks = [&](int n, auto&& keep) {
    // Ranks become digits in base 15, and missing ones are filled with zeros so the places stay
    // aligned. Kickers A, 9, 7 give 14 * 225 + 9 * 15 + 7 = 3292; with a pair of kings the score
    // is 1133292.
    std::int32_t score = 0;
    int taken = 0;
    for (int r = ACE; r >= 2 && taken < n; --r) {
      if (!keep(r)) continue;
      score = score * 15 + r;
      ++taken;
    }
    while (taken++ < n) score *= 15;
    return score;
  };
  if (flush_suit >= 0) {
    // The straight is sought among the suited cards alone, since a flush and a straight from
    // different cards do not make a straight flush.
    std::vector<StrengthCard> suited;
    for (const auto& c : cards) {
      if (c.suit == flush_suit) suited.push_back(c);
    }
    if (const int high = straight_high(straight_mask(suited))) return STRAIGHT_FLUSH + high;
  }
  int quads = 0, trips = 0, second_trips = 0, pair = 0, second_pair = 0;
  // Going down from the ace, the first rank found for each group is the highest.
  for (int r = ACE; r >= 2; --r) {
    const int n = count[static_cast<std::size_t>(r)];
    if (n == 4 && !quads) quads = r;
    if (n == 3) {
      if (!trips) {
        trips = r;
      } else if (!second_trips) {
        // Seven cards can hold two sets of three; the lower one then fills the pair of a full
        // house.
        second_trips = r;
      }
    }
    if (n == 2) {
      if (!pair) {
        pair = r;
      } else if (!second_pair) {
        second_pair = r;
      }
    }
  }
  if (quads) return FOUR_OF_A_KIND + 100 * quads + top_ranks(1, [&](int r) { return r != quads; });
  // Tested before the flush although it scores lower. Both at once would take eight cards: five
  // suited ranks, two more for the trips and one for the pair. With more than seven cards this
  // order would no longer hold.
  if (trips && (pair || second_trips)) {
    // 9-9-9-7-7-7-K gives 5000000 + 900 + 7.
    return FULL_HOUSE + 100 * trips + std::max(pair, second_trips);
  }
  if (flush_suit >= 0) {
    // Only ranks of the flush suit count; a higher card of another suit must not raise the flush.
    std::array<int, 15> suited{};
    for (const auto& c : cards) {
      if (c.suit == flush_suit) ++suited[static_cast<std::size_t>(c.rank)];
    }
    return FLUSH + top_ranks(5, [&](int r) { return suited[static_cast<std::size_t>(r)] > 0; });
  }
  // The top rank alone decides, and A-6-7-8-9 counts as 9 high. It comes before three of a kind
  // because it outranks it.
  if (const int high = straight_high(straight_mask(cards))) return STRAIGHT + high;
  const auto present = [&](int r) { return count[static_cast<std::size_t>(r)] > 0; };
  if (trips) {
    return THREE_OF_A_KIND + 10000 * trips +
           top_ranks(2, [&](int r) { return r != trips && present(r); });
  }
  if (pair && second_pair) {
    // A third pair can supply the last card, but a higher single card goes first: K-K-9-9-7-7-A
    // gives 2130914.
    return TWO_PAIR + 10000 * pair + 100 * second_pair +
           top_ranks(1, [&](int r) { return r != pair && r != second_pair && present(r); });
  }
  if (pair) return ONE_PAIR + 10000 * pair + top_ranks(3, [&](int r) { return r != pair && present(r); });
  // No base is added, so a high card stays in category 0.
  return top_ranks(5, present);
}

bool StrengthCriteria::has_board() const {
  return std::any_of(board.begin(), board.end(), [](const auto& s) { return !s.empty(); });
}

bool StrengthCriteria::has_hand_value() const {
  return std::any_of(hand_value.begin(), hand_value.end(), [](const auto& s) { return !s.empty(); });
}

std::optional<StrengthStreet> StrengthCriteria::deepest_street() const {
  // Searches from the river back, counting board and hand value ticks alike; without ticks there
  // is no street.
  for (int s = STRENGTH_RIVER; s >= STRENGTH_FLOP; --s) {
    if (!board[static_cast<std::size_t>(s)].empty() ||
        !hand_value[static_cast<std::size_t>(s)].empty()) {
      return static_cast<StrengthStreet>(s);
    }
  }
  return std::nullopt;
}

bool hand_value_offered(std::string_view entry, StrengthStreet street) {
  if (!hand_value_entry_known(entry)) return false;
  // hand_entry cannot meet a draw on the river. Kept as the street's only entry, it would reject
  // every hand; dropped, it leaves the street without a condition.
  if (street == STRENGTH_RIVER && is_draw(entry)) return false;
  if (street != STRENGTH_FLOP && entry == "Draw.Backdoor flush draw") return false;
  return true;
}

// Unknown sections and entries are left out silently, and a document without this part gives empty
// criteria.
StrengthCriteria strength_criteria(const ordered_json& document) {
  StrengthCriteria criteria;
  const ordered_json& strength = member(document, "hand_strength");
  const ordered_json& actor = member(strength, "actor");
  // Only the exact text sets this; a missing or different actor leaves it false.
  criteria.villain = actor.is_string() && actor.get<std::string>() == "Villain";

  const ordered_json& board = member(strength, "board");
  for (const StrengthStreet street : {STRENGTH_FLOP, STRENGTH_TURN, STRENGTH_RIVER}) {
    const ordered_json& sections = member(board, street_key(street));
    for (const auto& spec : board_sections()[street]) {
      StrengthSection section{std::string(spec.key), {}};
      for (const auto& entry : texts_of(member(sections, spec.key))) {
        if (entry_offered(spec, entry)) section.entries.push_back(entry);
      }
      // An empty section must not be stored, because board_matches would find no entry that holds
      // and reject every hand.
      if (!section.entries.empty()) criteria.board[street].push_back(std::move(section));
    }
  }

  const ordered_json& value = member(strength, "hand_value");
  const ordered_json& by_street = member(value, "by_street");
  for (const StrengthStreet street : {STRENGTH_FLOP, STRENGTH_TURN, STRENGTH_RIVER}) {
    // Without entries by street, the flat "selected" list is taken as the flop's; once by_street
    // has content, that list is ignored.
    const std::vector<std::string> entries =
        by_street.empty() ? (street == STRENGTH_FLOP ? texts_of(member(value, "selected"))
                                                      : std::vector<std::string>{})
                          : texts_of(member(by_street, street_key(street)));
    for (const auto& entry : entries) {
      if (hand_value_offered(entry, street)) criteria.hand_value[street].push_back(entry);
    }
  }
  return criteria;
}

bool board_entry_holds(StrengthStreet street, std::string_view section, std::string_view entry,
                       const std::vector<StrengthCard>& board) {
  // A hand that ended before this street cannot meet an entry on it.
  if (board.size() < street_cards(street)) return false;
  const BoardSection* spec = section_spec(street, section);
  if (!spec || !entry_offered(*spec, entry)) return false;
  // Later cards are cut off, so a flop entry sees three cards even on a full board.
  return board_entry(street, section, entry, first(board, street_cards(street)));
}

// One entry of a section is enough, but every section on every street must hold. Without sections
// every board matches.
bool board_matches(const StrengthCriteria& criteria, const std::vector<StrengthCard>& board) {
  for (const StrengthStreet street : {STRENGTH_FLOP, STRENGTH_TURN, STRENGTH_RIVER}) {
    for (const StrengthSection& section : criteria.board[street]) {
      const bool any = std::any_of(
          section.entries.begin(), section.entries.end(),
          [&](const std::string& entry) { return board_entry_holds(street, section.key, entry, board); });
      if (!any) return false;
    }
  }
  return true;
}

// The board is not cut here: the caller passes the cards dealt to the street in question, and
// their number decides whether draws can hold.
bool hand_value_holds(std::string_view entry, const std::vector<StrengthCard>& board,
                      const std::vector<StrengthCard>& hole) {
  return hand_entry(entry, board, hole);
}

// Entries of one street are alternatives, while all streets with entries must be met.
bool hand_value_matches(const StrengthCriteria& criteria, const std::vector<StrengthCard>& board,
                        const std::vector<StrengthCard>& hole) {
  for (const StrengthStreet street : {STRENGTH_FLOP, STRENGTH_TURN, STRENGTH_RIVER}) {
    const auto& entries = criteria.hand_value[street];
    if (entries.empty()) continue;
    // A street with ticks that the hand never reached rejects it, whatever the earlier streets
    // gave.
    if (board.size() < street_cards(street)) return false;
    // The value is judged as it stood on that street, without the cards that came later.
    const std::vector<StrengthCard> dealt = first(board, street_cards(street));
    const bool any = std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
      return hand_entry(entry, dealt, hole);
    });
    if (!any) return false;
  }
  return true;
}

}  // namespace velmarn
