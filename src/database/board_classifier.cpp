/*
 * Turns card texts such as "Ah" into named entries that describe a board street by street, and
 * condenses them into one texture score. Each classifier first splits its texts into rank, suit
 * and value, then counts over these short lists. classify_board runs the streets in order and
 * merges their entries into one map. The score looks entries up by name, so the key strings are a
 * contract between the classifiers and texture_score: a key renamed on one side alone silently
 * stops counting.
 */
#include "database/board_classifier.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "shared/errors.h"

namespace velmarn {

namespace {

struct Card {
  std::string rank;  // upper-cased rank text
  char suit = 0;     // lower-cased suit letter
  int value = 0;     // rank number, ace 14
};

// The last character is the suit and everything before it the rank, so "th" gives rank "T", suit
// 'h' and value 10. An empty text gives a blank card, and a rank that rank_value does not know
// leaves the value at 0.
Card split_card(std::string_view text) {
  Card card;
  if (text.empty()) return card;
  card.rank.assign(text.substr(0, text.size() - 1));
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : card.rank) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  card.suit = static_cast<char>(std::tolower(static_cast<unsigned char>(text.back())));
  card.value = rank_value(card.rank);
  return card;
}

template <class Range>
std::vector<Card> split_cards(const Range& texts) {
  std::vector<Card> cards;
  cards.reserve(std::size(texts));
  for (const auto& t : texts) cards.push_back(split_card(t));
  return cards;
}

// Distinct rank values in ascending order, the ace also as a low ace.
std::vector<int> straight_ranks(const std::vector<Card>& cards) {
  std::vector<int> ranks;
  bool ace = false;
  for (const auto& c : cards) {
    ranks.push_back(c.value);
    ace = ace || c.value == 14;
  }
  if (ace) ranks.push_back(LOW_ACE_VALUE);
  std::sort(ranks.begin(), ranks.end());
  // Repeats have to go, or 9, 9, 8 would pass for three different ranks in the window checks.
  ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
  return ranks;
}

// Some three of the ranks fit in one five-rank window.
bool straight_possible(const std::vector<Card>& cards) {
  const auto ranks = straight_ranks(cards);
  // In a sorted list without repeats, a rank and the one two places up bound the tightest group of
  // three. 5, 7, 9 spans 4 and fits; 5, 7, 10 spans 5 and does not.
  for (std::size_t i = 0; i + 2 < ranks.size(); ++i) {
    if (ranks[i + 2] - ranks[i] <= 4) return true;
  }
  return false;
}

// Five consecutive rank values among the cards.
bool straight_completed(const std::vector<Card>& cards) {
  const auto ranks = straight_ranks(cards);
  for (std::size_t i = 0; i + 4 < ranks.size(); ++i) {
    // Five distinct sorted ranks whose ends differ by 4 leave no room for a gap: 5, 6, 7, 8, 9
    // gives 9 - 5 = 4.
    if (ranks[i + 4] - ranks[i] == 4) return true;
  }
  return false;
}

// Each card is also compared with itself, so a board without repeats gives 1, and 8, 8, K gives 2.
int max_rank_count(const std::vector<Card>& cards) {
  int best = 0;
  for (const auto& a : cards) {
    int n = 0;
    for (const auto& b : cards) n += a.rank == b.rank ? 1 : 0;
    best = std::max(best, n);
  }
  return best;
}

int suit_count(const std::vector<Card>& cards, char suit) {
  int n = 0;
  for (const auto& c : cards) n += c.suit == suit ? 1 : 0;
  return n;
}

int max_suit_count(const std::vector<Card>& cards) {
  int best = 0;
  for (const auto& c : cards) best = std::max(best, suit_count(cards, c.suit));
  return best;
}

int distinct_suits(const std::vector<Card>& cards) {
  int n = 0;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    // A suit is counted at its first card only, so two hearts and a spade give 2.
    bool seen = false;
    for (std::size_t j = 0; j < i; ++j) seen = seen || cards[j].suit == cards[i].suit;
    n += seen ? 0 : 1;
  }
  return n;
}

// Needs at least one card, since front() on an empty vector is undefined. The first of equally
// high cards wins, and the returned reference points into the argument, so it must not outlive it.
const Card& highest(const std::vector<Card>& cards) {
  const Card* best = &cards.front();
  for (const auto& c : cards) {
    if (c.value > best->value) best = &c;
  }
  return *best;
}

int highest_value(const std::vector<Card>& cards) {
  return highest(cards).value;
}

// Spread of the flop's ranks, the ace high.
int connectivity_span(const std::vector<Card>& cards) {
  // The starting bounds lie outside the card values, so the first card replaces both. K, Q, T
  // gives 13 - 10 = 3, and A, 3, 2 gives 14 - 2 = 12.
  int lo = 100, hi = -100;
  for (const auto& c : cards) {
    lo = std::min(lo, c.value);
    hi = std::max(hi, c.value);
  }
  return hi - lo;
}

// A missing entry counts as false, which lets the score be taken of a board that has no turn yet.
bool flag(const BoardClassification& entries, std::string_view name) {
  const BoardValue* v = entries.get(name);
  return v && std::holds_alternative<bool>(*v) && std::get<bool>(*v);
}

}  // namespace

// Accepts a single upper-case character; anything else gives 0, below every real rank. split_card
// upper-cases the text beforehand.
int rank_value(std::string_view rank_text) {
  if (rank_text.size() == 1) {
    const char c = rank_text[0];
    if (c >= '2' && c <= '9') return c - '0';
    switch (c) {
      case 'T':
        return 10;
      case 'J':
        return 11;
      case 'Q':
        return 12;
      case 'K':
        return 13;
      case 'A':
        return 14;
      default:
        break;
    }
  }
  return 0;
}

BoardClassification classify_flop(std::span<const std::string> flop) {
  if (flop.size() != 3) {
    throw ValueError("classify_flop expects 3 cards, got " + std::to_string(flop.size()));
  }
  const auto cards = split_cards(flop);
  const int rank_repeat = max_rank_count(cards);
  const int suits = distinct_suits(cards);
  // Among three cards the largest suit count is 1, 2 or 3, so exactly 2 excludes both rainbow and
  // monotone.
  const bool two_tone = max_suit_count(cards) == 2;
  const bool rainbow = suits == 3;
  const bool straight_draw = straight_possible(cards);
  int broadway = 0;
  for (const auto& c : cards) broadway += c.value >= 10 ? 1 : 0;
  const int span = connectivity_span(cards);

  BoardClassification out;
  out.reserve(11);
  out.insert_or_assign("flop_is_paired", rank_repeat == 2);
  out.insert_or_assign("flop_is_set", rank_repeat == 3);
  out.insert_or_assign("flop_is_monotone", suits == 1);
  out.insert_or_assign("flop_is_rainbow", rainbow);
  out.insert_or_assign("flop_has_flush_draw", two_tone);
  out.insert_or_assign("flop_has_straight_draw", straight_draw);
  out.insert_or_assign("flop_is_two_tone", two_tone);
  // Pairs do not prevent a dry flop: a rainbow 8, 8, 3 has only two distinct ranks, so no straight
  // window can hold three.
  out.insert_or_assign("flop_is_dry", rainbow && !straight_draw);
  out.insert_or_assign("flop_is_broadway", broadway >= 2);
  // 9, 8, 7 spans 2 and is connected, T, 8, 6 spans 4 and is gapped, K, 8, 3 spans 10 and is
  // disconnected. The ace is high here, so A, 3, 2 is disconnected although the straight check
  // also takes it as low.
  out.insert_or_assign("flop_connectivity", std::string(span <= 2   ? "connected"
                                                        : span <= 4 ? "gapped"
                                                                    : "disconnected"));
  out.insert_or_assign("flop_high_card", highest(cards).rank);
  return out;
}

BoardClassification classify_turn(std::span<const std::string> flop, std::string_view turn) {
  const auto flop_cards = split_cards(flop);
  const Card turn_card = split_card(turn);
  auto cards = flop_cards;
  cards.push_back(turn_card);
  const int suited = max_suit_count(cards);
  bool pairs = false;
  for (const auto& c : flop_cards) pairs = pairs || c.rank == turn_card.rank;
  // Without flop cards the high value is 0, and any recognised turn rank is then an overcard.
  const int flop_high = flop_cards.empty() ? 0 : highest_value(flop_cards);

  BoardClassification out;
  out.reserve(6);
  // The count covers all four cards and is matched exactly, so this entry and the next are never
  // both true. A monotone flop followed by another suit also sets this one.
  out.insert_or_assign("turn_is_flush_draw", suited == 3);
  out.insert_or_assign("turn_completes_flush", suited == 4);
  out.insert_or_assign("turn_pairs_board", pairs);
  out.insert_or_assign("turn_is_overcard", turn_card.value > flop_high);
  out.insert_or_assign("turn_completes_straight", straight_completed(cards));
  out.insert_or_assign("turn_high_card", highest(cards).rank);
  return out;
}

BoardClassification classify_river(std::span<const std::string> flop, std::string_view turn,
                                   std::string_view river) {
  auto earlier = split_cards(flop);
  earlier.push_back(split_card(turn));
  const Card river_card = split_card(river);
  auto cards = earlier;
  cards.push_back(river_card);
  bool pairs = false;
  for (const auto& c : earlier) pairs = pairs || c.rank == river_card.rank;
  const int earlier_suited = suit_count(earlier, river_card.suit);

  BoardClassification out;
  out.reserve(5);
  // Only the river card's own suit is counted, itself included: two earlier hearts and a river
  // heart reach 3, while three earlier hearts and a river spade do not count.
  out.insert_or_assign("river_completes_flush", suit_count(cards, river_card.suit) >= 3);
  out.insert_or_assign("river_completes_straight", straight_completed(cards));
  out.insert_or_assign("river_pairs_board", pairs);
  // A brick pairs nothing, shares its suit with at most one earlier card and is an eight or lower.
  out.insert_or_assign("river_is_brick", !pairs && earlier_suited < 2 && river_card.value < 9);
  out.insert_or_assign("river_high_card", highest(cards).rank);
  return out;
}

// A flop of 9h 8h 6c scores 0.25 for two hearts, 0.2 for the straight draw and 0.05 for its span
// of 3, 0.5 in all. River entries do not enter the score.
double texture_score(const BoardClassification& entries) {
  double score = 0.0;
  if (flag(entries, "flop_is_monotone")) {
    score += 0.4;
  } else if (flag(entries, "flop_has_flush_draw")) {
    score += 0.25;
  }
  if (flag(entries, "flop_has_straight_draw")) score += 0.2;
  if (const BoardValue* c = entries.get(std::string_view("flop_connectivity"));
      c && std::holds_alternative<std::string>(*c)) {
    const auto& text = std::get<std::string>(*c);
    if (text == "connected") {
      score += 0.15;
    } else if (text == "gapped") {
      score += 0.05;
    }
  }
  if (flag(entries, "flop_is_paired")) score -= 0.1;
  // The turn adds to the score once at most, by the first of these entries that holds.
  if (flag(entries, "turn_completes_flush")) {
    score += 0.15;
  } else if (flag(entries, "turn_is_flush_draw")) {
    score += 0.1;
  } else if (flag(entries, "turn_completes_straight")) {
    score += 0.1;
  }
  // The pair deduction can take the sum below zero: a paired rainbow flop such as K, K, 4 comes to
  // -0.1 and is raised to 0.
  return std::clamp(score, 0.0, 1.0);
}

BoardClassification classify_board(const std::optional<std::vector<std::string>>& flop,
                                   const std::optional<std::string>& turn,
                                   const std::optional<std::string>& river) {
  BoardClassification out;
  // Without a flop the map stays empty, with no score either, even when a turn or river is given.
  if (!flop) return out;
  out = classify_flop(*flop);
  if (turn) {
    for (auto& [k, v] : classify_turn(*flop, *turn)) out.insert_or_assign(k, std::move(v));
    if (river) {
      for (auto& [k, v] : classify_river(*flop, *turn, *river))
        out.insert_or_assign(k, std::move(v));
    }
  }
  // Taken after the merges, because an earlier score would miss what the turn adds.
  out.insert_or_assign("texture_score", texture_score(out));
  return out;
}

// "Kh 9s 4d 2c" gives a flop and a turn but no river. Fewer than three pieces leave every street
// unset, pieces after the fifth are ignored, and no piece is checked for being a card.
BoardCards parse_board_string(const std::optional<std::string_view>& board) {
  BoardCards parsed;
  if (!board || board->empty()) return parsed;
  std::vector<std::string> pieces;
  std::size_t i = 0;
  const std::string_view text = *board;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Trailing whitespace ends the scan with an empty piece, which is dropped here.
    if (i > start) pieces.emplace_back(text.substr(start, i - start));
  }
  if (pieces.size() >= 3)
    parsed.flop = std::vector<std::string>(pieces.begin(), pieces.begin() + 3);
  if (pieces.size() >= 4) parsed.turn = pieces[3];
  if (pieces.size() >= 5) parsed.river = pieces[4];
  return parsed;
}

}  // namespace velmarn
