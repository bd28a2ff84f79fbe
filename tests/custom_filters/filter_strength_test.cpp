// The Hand Strength rules of the custom filter on hand-made cards: every
// board section and hand value category on boards where it holds and where
// it does not, Short Deck's straights and flush above a full house, and how
// ticks combine.

#include <gtest/gtest.h>

#include "GUI/dialogs/_custom_filter_strength.h"

namespace velmarn {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On unreadable text
// the test is marked failed and goes on with no cards, instead of dereferencing an empty optional.
std::vector<StrengthCard> cards(std::string_view text) {
  auto parsed = parse_strength_cards(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(std::vector<StrengthCard>{});
}

TEST(FilterStrength, CardsAreReadWithOrWithoutBlanks) {
  EXPECT_EQ(cards("Ah Kd"), cards("AhKd"));
  // Case does not matter. The pairs are rank and suit: A is 14 and T is 10, h is 2 and d is 1.
  EXPECT_EQ(cards("ah td"), (std::vector<StrengthCard>{{14, 2}, {10, 1}}));
  // A rank without its suit fails the whole text; the valid Ah before it is not returned alone.
  EXPECT_FALSE(parse_strength_cards("Ah K"));
  EXPECT_FALSE(parse_strength_cards("Xx"));
  // Empty text is a valid list of no cards, distinct from the failed parse of the two lines above.
  EXPECT_TRUE(parse_strength_cards("")->empty());
}

TEST(FilterStrength, ShortDeckScoresOrderTheCategories) {
  // More than five cards are scored by their best five. In the six-card hand below A T 9 7 6 of
  // hearts must count as a flush, although 6-7-8-9-T is there as a straight; scored as that
  // straight it would lose to the full house.
  const auto score = [](std::string_view c) { return short_deck_score(cards(c)); };
  // A flush beats a full house; A-6-7-8-9 is the lowest straight.
  EXPECT_GT(score("Ah 9h 7h 6h 8c Th"), score("Ah Ad Ac Kh Kd"));
  EXPECT_GT(score("Ac 6d 7h 8s 9c"), score("Kc Kd Ks Qh Jd"));  // a straight above trips
  // The ace plays low here, so this straight is 9-high and loses to 6-7-8-9-T.
  EXPECT_LT(score("Ac 6d 7h 8s 9c"), score("6c 7d 8h 9s Tc"));
  // The spare pair of sixes must not change the score, nor may the suit.
  EXPECT_EQ(score("Ah Kh Qh Jh Th 6c 6d"), score("As Ks Qs Js Ts"));  // royal flushes tie
  EXPECT_GT(score("Ah Ad Kc Kd Qh"), score("Ah Ad Kc Kd Jh"));         // the kicker counts
  // The first hand holds two pairs beside the trips and has to use the queens: kings full of
  // queens beat kings full of sixes, whatever the loose Q and J are.
  EXPECT_GT(score("Kh Kd Kc Qh Qd 6s 6c"), score("Kh Kd Kc 6h 6d Qs Jc"));
}

// One row of the board table: whether an entry of a section holds on a board at a given street.
struct BoardCase {
  // Kept as an int and cast to StrengthStreet at the call.
  int street;
  const char* section;
  const char* entry;
  // Cards in dealing order: three for the flop, then the turn, then the river. The order matters
  // to entries about the turn or river card itself.
  const char* board;
  bool holds;
};

TEST(FilterStrength, BoardEntries) {
  // Where entries look alike, a row that fails shows the boundary. One gap means one missing rank:
  // 6 7 9 T lacks the 8, and K J counts where K Q does not. A possible straight needs three
  // different ranks within five: A 6 7 fits with the ace low, A J 7 7 does not. Single pair
  // positions count ranks from the top, so in K 8 7 6 a paired 8 is second, and a board with two
  // pairs has none. The backdoor flush needs the river to bring the third card of the suit, not
  // the flop.
  const BoardCase cases[] = {
      {STRENGTH_FLOP, "high_card", "A", "7c Ad 6h", true},
      {STRENGTH_FLOP, "high_card", "A", "6d 7s 7c", false},
      {STRENGTH_FLOP, "second_card", "7", "6d 7s 7c", true},
      {STRENGTH_FLOP, "third_card", "6", "6d 7s 7c", true},
      {STRENGTH_FLOP, "pairness", "Three on board", "9d 9s 9c", true},
      {STRENGTH_FLOP, "pairness", "Board paired above second card", "Kd Ks 7c", true},
      {STRENGTH_FLOP, "pairness", "Board paired above second card", "Kd 7s 7c", false},
      {STRENGTH_FLOP, "pairness", "Board paired below second card", "Kd 7s 7c", true},
      {STRENGTH_FLOP, "suitedness", "All three card of one suit", "Kd 7d 6d", true},
      {STRENGTH_FLOP, "suitedness", "Exactly two cards of one suit", "Kd 7d 6s", true},
      {STRENGTH_FLOP, "suitedness", "All three cards of different suits", "Kd 7c 6s", true},
      {STRENGTH_FLOP, "suitedness", "All three cards of different suits", "Kd 7d 6s", false},
      {STRENGTH_TURN, "turn_is_overcard", "Turn Card is an overcard", "Kd 7c 6s Ah", true},
      {STRENGTH_TURN, "turn_is_overcard", "Turn Card is an overcard", "Kd 7c 6s Kh", false},
      {STRENGTH_TURN, "turn_card_rank", "T", "Kd 7c 6s Th", true},
      {STRENGTH_TURN, "high_card", "A", "Kd 7c 6s Ah", true},
      {STRENGTH_TURN, "second_card", "K", "Kd 7c 6s Ah", true},
      {STRENGTH_TURN, "pairness", "xxyz", "Kd 7c 6s Kh", true},
      {STRENGTH_TURN, "pairness", "xxyy", "Kd 7c 7s Kh", true},
      {STRENGTH_TURN, "pairness", "xxxy", "Kd Kc 7s Kh", true},
      {STRENGTH_TURN, "pairness", "xxxx", "Kd Kc Ks Kh", true},
      {STRENGTH_TURN, "pairness", "xxyz", "Kd 7c 6s Ah", false},
      {STRENGTH_TURN, "suitness", "4-flush", "Kd 7d 6d Ad", true},
      {STRENGTH_TURN, "suitness", "Terza carta per colore", "Kd 7d 6c Ad", true},
      {STRENGTH_TURN, "suitness", "Due carte per colore", "Kd 7d 6c Ac", true},
      {STRENGTH_TURN, "suitness", "Rainbow", "Kd 7c 6h As", true},
      {STRENGTH_TURN, "straightness", "Straight", "6d 7c 8h 9s", true},
      {STRENGTH_TURN, "straightness", "Straight", "Ad 6c 7h 8s", true},  // the ace is low too
      {STRENGTH_TURN, "straightness", "Straight con 1 gap", "6d 7c 9h Ts", true},
      {STRENGTH_TURN, "straightness", "Straight con 1 gap", "6d 7c 8h 9s", false},
      {STRENGTH_TURN, "straightness", "Almeno 2 carte con 1 gap", "Kd Jc 6h 6s", true},
      {STRENGTH_TURN, "straightness", "Almeno 2 carte con 1 gap", "Kd Qc 7h 6s", false},
      {STRENGTH_TURN, "straightness", "Straight possibile", "Kd Jc Th 6s", true},
      {STRENGTH_TURN, "straightness", "Straight possibile", "Ad Jc 7h 6s", true},  // A-6-7
      {STRENGTH_TURN, "straightness", "Straight possibile", "Ad Jc 7h 7s", false},
      {STRENGTH_RIVER, "river_is_overcard", "River Card is an overcard", "9d 7c 6s 8h Kc", true},
      {STRENGTH_RIVER, "river_card_rank", "K", "9d 7c 6s 8h Kc", true},
      {STRENGTH_RIVER, "pairness", "xxyzw", "9d 7c 6s 8h 9c", true},
      {STRENGTH_RIVER, "pairness", "xxyyz", "9d 7c 7s 8h 9c", true},
      {STRENGTH_RIVER, "pairness", "xxxyz", "9d 9s 7s 8h 9c", true},
      {STRENGTH_RIVER, "pairness", "xxxyy", "9d 9s 8s 8h 9c", true},
      {STRENGTH_RIVER, "pairness", "xxxxx", "9d 9s 9h 8h 9c", true},
      {STRENGTH_RIVER, "pairness", "River paired board", "9d 7c 6s 8h 7h", true},
      {STRENGTH_RIVER, "pairness", "River paired board", "9d 9c 6s 8h 7h", false},
      {STRENGTH_RIVER, "single_pair_pos", "Paired top card", "Kd 7c 6s 8h Kc", true},
      {STRENGTH_RIVER, "single_pair_pos", "Paired second card", "Kd 7c 6s 8h 8c", true},
      {STRENGTH_RIVER, "single_pair_pos", "Paired third card", "Kd 7c 6s 8h 7d", true},
      {STRENGTH_RIVER, "single_pair_pos", "Paired bottom card", "Kd 7c 6s 8h 6d", true},
      {STRENGTH_RIVER, "single_pair_pos", "Paired top card", "Kd Kc 6s 6h 7d", false},
      {STRENGTH_RIVER, "two_pair_pos", "Top two paired", "Kd Kc Qs Qh 7d", true},
      {STRENGTH_RIVER, "two_pair_pos", "Top and bottom paired", "Kd Kc 7s Qh 7d", true},
      {STRENGTH_RIVER, "two_pair_pos", "Bottom two paired", "Kd Qc 7s Qh 7d", true},
      {STRENGTH_RIVER, "suitness", "5-flush", "Kd Qd 7d 8d 6d", true},
      {STRENGTH_RIVER, "suitness", "4-flush", "Kd Qd 7d 8d 6c", true},
      {STRENGTH_RIVER, "suitness", "Third card to flush", "Kd Qd 7d 8c 6c", true},
      {STRENGTH_RIVER, "suitness", "Third card to backdoor flush (turn flush draw)",
       "Kd Qd 7c 8c 6d", true},
      {STRENGTH_RIVER, "suitness", "Third card to backdoor flush (turn flush draw)",
       "Kd Qd 7d 8c 6c", false},
      {STRENGTH_RIVER, "straightness", "5-straight", "Ad 6c 7h 8s 9c", true},
      {STRENGTH_RIVER, "straightness", "4-straight with 1 gap", "6d 7c 9h Ts Kc", true},
      {STRENGTH_RIVER, "straightness", "Four card in a row", "6d 7c 8h 9s Kc", true},
      {STRENGTH_RIVER, "straightness", "Straight possible", "Ad Kc 6h 7s Tc", true},
      {STRENGTH_RIVER, "straightness", "Straight possible", "Ad Jc 7h 7s Jd", false},
      // A street not dealt holds nothing; an entry the tab does not offer neither.
      {STRENGTH_TURN, "high_card", "A", "Ad 7c 6h", false},
      {STRENGTH_FLOP, "high_card", "X", "Ad 7c 6h", false},
  };
  for (const auto& c : cases) {
    // Both sides are bools, so the message has to name the section, entry and board to tell which
    // row failed.
    EXPECT_EQ(board_entry_holds(static_cast<StrengthStreet>(c.street), c.section, c.entry,
                                cards(c.board)),
              c.holds)
        << c.section << " " << c.entry << " on " << c.board;
  }
}

// One row of the hand value table. It has no street, because the number of board cards tells it.
struct HandCase {
  // Category and name joined by a dot, the form in which the document stores its ticks.
  const char* entry;
  const char* board;
  // The player's two own cards, kept apart from the board because many entries depend on which
  // cards make the hand.
  const char* hole;
  bool holds;
};

// Each row gives one entry with a board and two hole cards. The false rows mark the borders: a
// pair of either kind ends "Air", a set is no overpair, and draws need both a card to come and
// help from the hole cards.
TEST(FilterStrength, HandValueEntries) {
  // Kickers skip ranks on the board: on A K 6 the best kicker is the Q, so A J has the second. A
  // straight draw is filled by two ranks (T 9 8 7 by J or 6), a gutshot by one (J 9 8 7 by T).
  // Combo draws need both draws: J T on 9 8 T has four diamonds, 8 to J in a row and a pair. On K
  // 8 6 7 9 the nuts go down by straight: J T makes 7 to J, a T makes 6 to T, an A makes
  // A-6-7-8-9, and a set of kings comes below all three.
  const HandCase cases[] = {
      {"Air.Qualsiasi cosa eccetto pair+", "Kd 8c 6h", "Ah Qc", true},
      {"Air.Qualsiasi cosa eccetto pair+", "Kd 8c 6h", "Kh Qc", false},
      {"Air.Qualsiasi cosa eccetto pair+", "Kd 8c 6h", "Tc Td", false},
      {"Air.Senza overcards", "Kd 8c 6h", "Qc Jc", true},
      {"Air.Con una overcard", "Kd 8c 6h", "Ah Qc", true},
      {"Air.Con due overcards", "Qd 8c 6h", "Ah Kc", true},
      {"Air.Asso alto", "Kd 8c 6h", "Ah Qc", true},
      {"Air.K alto", "Qd 8c 6h", "Kh Jc", true},
      {"Air.Q alto", "Kd 8c 6h", "Qh Jc", true},
      {"Air.J alto o inferiore", "Kd 8c 6h", "Jh Tc", true},
      {"Air.J alto o inferiore", "Kd 8c 6h", "Qh Tc", false},
      {"Pair.Top pair", "Kd 8c 6h", "Kh Qc", true},
      {"Pair.Top pair", "Kd 8c 6h", "Kh 8s", false},  // two pair with both cards
      {"Pair.Middle pair", "Kd 8c 6h", "8h Qc", true},
      {"Pair.Low pair", "Kd 8c 6h", "6s Qc", true},
      {"Pair.Pocket middle pair", "Kd 8c 6h", "Tc Td", true},
      {"Pair.Pocket low pair", "Kd 8c 7h", "6c 6d", true},
      {"Pair.Overpair", "Kd 8c 7h", "Ac Ad", true},
      {"Pair.Overpair", "Kd 8c 7h", "8h 8d", false},  // a set
      {"Pair.Top pair top kicker", "Kd 8c 6h", "Kh Ac", true},
      {"Pair.Top pair top kicker", "Ad 8c 6h", "Ah Kc", true},
      {"Pair.Top pair second kicker", "Ad 8c 6h", "Ah Qc", true},
      {"Pair.Top pair second kicker", "Ad Kc 6h", "Ah Jc", true},  // the K is on the board
      {"Pair.Top pair third kicker", "Ad 8c 6h", "Ah Jc", true},
      {"Pair.Middle pair top kicker", "Kd 8c 6h", "8h Ac", true},
      {"Draw.Flush draw", "Kd 8d 6h", "Ad 7d", true},
      {"Draw.Flush draw", "Kd 8d 6d", "Ad 7c", true},
      {"Draw.Flush draw", "Kd 8d 6d", "Ac 7c", false},
      {"Draw.Asso alto flush draw", "Kd 8d 6h", "Ad 7d", true},
      {"Draw.Asso alto flush draw", "Kd 8d 6h", "Qd 7d", false},
      {"Draw.Straight draw", "9d 8c Kh", "Tc 7s", true},
      {"Draw.Straight draw", "9d 8c Kh", "Tc Js", true},  // 7 or Q
      {"Draw.Gutshot", "9d 8c Kh", "Jc 7s", true},
      {"Draw.Gutshot", "Ad 7c Kh", "8c 9s", true},  // the 6 makes A-6-7-8-9
      {"Draw.Straight draw", "6d 7c 8h 9s", "Kc Ks", false},  // the board's own draw
      {"Draw.Combo draw con pair", "9d 8d Kh", "Td 9c", false},
      {"Draw.Combo draw senza pair", "9d 8d Kh", "Td 7d", true},
      {"Draw.Combo draw con pair", "9d 8d Kh", "9c 7d", false},
      {"Draw.Combo draw con pair", "9d 8d Th", "Jd Td", true},
      {"Draw.Backdoor flush draw", "9d 8c Kh", "Td 7d", true},
      {"Draw.Backdoor flush draw", "9d 8c Kh 6s", "Td 7d", false},  // only on the flop
      {"Draw.Flush draw", "9d 8d Kh 6s 7c", "Td 7d", false},       // no draw on the river
      {"Nuts.Nuts", "Ah Kh Qh", "Jh Th", true},                     // royal flush
      {"Nuts.Nuts", "Ah Kh Qh", "Ad Ac", false},
      {"Nuts.Nuts", "Kd 8c 6h 7s 9d", "Ts Jc", true},  // the J-high straight
      {"Nuts.Second nuts", "Kd 8c 6h 7s 9d", "Ts 6c", true},
      {"Nuts.Third nuts", "Kd 8c 6h 7s 9d", "Ac Qd", true},  // A-6-7-8-9
      {"Nuts.Third nuts", "Kd 8c 6h 7s 9d", "Kc Ks", false},
      {"Nuts.Nut draw", "Ah Kh 7c", "Qh Jh", true},
      {"Nuts.Nut draw", "Ah Kh 7c 6s 6d", "Qh Jh", false},  // nothing to come
      {"Nuts.Near nut draw", "Ah Kh 7c", "Qh Jh", false},   // a nut draw already
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hand_value_holds(c.entry, cards(c.board), cards(c.hole)), c.holds)
        << c.entry << " with " << c.hole << " on " << c.board;
  }
}

// Takes one document through strength_criteria and then matches boards and hole cards against the
// result. Ticks within a section or street are alternatives, while sections and streets must hold
// together.
TEST(FilterStrength, CriteriaOfADocumentAndHowTicksCombine) {
  nlohmann::ordered_json doc = {
      {"hand_strength",
       {{"actor", "Villain"},
        {"hand_value",
         {{"active_tab", "flop"},
          {"selected", {"Pair.Top pair"}},
          {"by_street",
           {{"flop", {"Pair.Top pair", "Pair.Overpair"}},
            {"turn", nlohmann::ordered_json::array()},
            {"river", {"Draw.Flush draw", "Nuts.Nuts"}}}}}},
        {"board",
         {{"active_tab", "flop"},
          {"flop", {{"high_card", {"A", "K"}}, {"suitedness", {"All three card of one suit"}}}},
          {"turn", {{"pairness", {"nonsense"}}}}}}}}};
  // Reading drops ticks that cannot apply, so the criteria hold less than the document: the turn's
  // unknown entry and the river's flush draw both go.
  const StrengthCriteria c = strength_criteria(doc);
  EXPECT_TRUE(c.villain);
  // Fatal, so the test ends here if the sections were not read: high_card with its two ranks
  // counts as one section, suitedness as the other.
  ASSERT_EQ(c.board[STRENGTH_FLOP].size(), 2u);
  EXPECT_TRUE(c.board[STRENGTH_TURN].empty());  // no entry it offers
  EXPECT_EQ(c.hand_value[STRENGTH_FLOP], (std::vector<std::string>{"Pair.Top pair", "Pair.Overpair"}));
  EXPECT_EQ(c.hand_value[STRENGTH_RIVER], (std::vector<std::string>{"Nuts.Nuts"}));  // no draw there
  // Comes from the hand value ticks alone: the board's ticks end at the flop once the turn entry
  // is dropped.
  EXPECT_EQ(c.deepest_street(), STRENGTH_RIVER);

  // Within a section any entry; the sections together.
  EXPECT_TRUE(board_matches(c, cards("Kd 7d 6d")));
  // The K satisfies high_card, but two diamonds and a club fail suitedness, so one section is not
  // enough.
  EXPECT_FALSE(board_matches(c, cards("Kd 7d 6c")));
  // The reverse: the suits fit, yet Q is neither A nor K.
  EXPECT_FALSE(board_matches(c, cards("Qd 7d 6d")));
  // Top pair or an overpair on the flop, and the nuts on the river.
  EXPECT_TRUE(hand_value_matches(c, cards("Kd Jc 6h Th As"), cards("Ks Qd")));  // broadway
  // The flop's top pair holds, but the river tick cannot be met before a river card is dealt, so
  // the whole does not match.
  EXPECT_FALSE(hand_value_matches(c, cards("Kd 7c 6h"), cards("Ks Qc")));       // no river
  // K Q still has top pair on the flop, but the river leaves it with kings and sixes, far from the
  // nuts.
  EXPECT_FALSE(hand_value_matches(c, cards("Kd 7c 6h Jd 6s"), cards("Ks Qc")));

  // Without per-street lists the selected entries are flop entries.
  doc["hand_strength"]["hand_value"].erase("by_street");
  // "selected" lists one entry where by_street had two for the flop, so this result shows which
  // list was read.
  EXPECT_EQ(strength_criteria(doc).hand_value[STRENGTH_FLOP],
            (std::vector<std::string>{"Pair.Top pair"}));
  // A document without the hand_strength part gives empty criteria and does not throw.
  EXPECT_TRUE(strength_criteria(nlohmann::ordered_json::object()).empty());
}

}  // namespace
}  // namespace velmarn
