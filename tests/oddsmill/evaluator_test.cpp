#include <gtest/gtest.h>

#include <array>
#include <set>

#include "engine_test_support.h"
#include "oddsmill/fast_evaluator.h"
#include "oddsmill/hand_evaluator.h"
#include "oddsmill/random_seeding.h"

namespace oddsmill {
namespace {

using testing::cards;

struct ScoreCase {
  const char* hand;
  std::int32_t score;
};

// Flush: 6,000,000 + 50625*14 + 3375*13 + 225*9 + 15*8 + 6.
constexpr std::int32_t ACE_KING_NINE_FLUSH = 6754776;

const ScoreCase SCORE_CASES[] = {
    {"Ad 6c 7h 8s 9d Jc Kh", 4000009},              // A-6-7-8-9, the lowest straight
    {"6c 7h 8s 9d Tc Ad Kh", 4000010},              // 6 to T outranks the wheel it also holds
    {"Ah 6h 7h 8h 9h Jc Kd", 8000009},              // the wheel in one suit
    {"Th Jh Qh Kh Ah 6c 7d", 8000014},              // royal
    {"Th Jh Qh Kh Ah 9h 6c", 8000014},              // a sixth suited card changes nothing
    {"Ah Kh 9h 8h 6h Kc Kd", ACE_KING_NINE_FLUSH},  // beats trips and any full house
    {"Kc Kd Kh 7c 7d 7h 6s", 5001307},              // two sets of trips: kings full of sevens
    {"Ac Ad Ah Ks Kc Qd Qh", 5001413},              // trips and two pairs: the higher pair
    {"Kc Kd Kh Ks 6c 6d 6h", 7001306},              // quads, kicker from the trips
    {"Ac Ad Kc Kd Qc Qd 6h", 2141312},              // three pairs: the third pair is the kicker
    {"Ac Ad Ah Ks Qc 8d 6h", 3141312},              // trips, two kickers
    {"Ac Ad Kh Qs 9c 8d 6h", 1141429},              // one pair, three kickers
    {"Ac Kd Qh Js 9c 8d 6h", 755499},               // high card, five ranks weighted
    {"9s 8s 7s 6s Ts 9h 9d", 8000010},              // straight flush over trips
    {"Ah Kh Qh 9h 8c 7d 6s", 4000009},              // four of a suit is no flush
    {"Ah Ah Kc Qd Js 9c 8d", 1141431},              // the same card twice makes a pair
};

TEST(EvaluateSeven, ScoresEachCategoryAsSpecified) {
  for (const auto& c : SCORE_CASES) {
    const auto hand = cards(c.hand);
    EXPECT_EQ(evaluate_seven(hand), c.score) << c.hand;
    EXPECT_EQ(evaluate_seven_reference(hand), c.score) << c.hand;
  }
  EXPECT_GT(ACE_KING_NINE_FLUSH, 5000000 + 100 * 14 + 13);
  EXPECT_LT(755499, 1000000);
}

TEST(EvaluateSeven, ScoresZeroUnlessSevenCards) {
  for (const char* hand : {"", "Ah Kh Qh Jh Th 9h", "Ah Kh Qh Jh Th 9h 8h 7h"}) {
    EXPECT_EQ(evaluate_seven(cards(hand)), 0) << hand;
    EXPECT_EQ(evaluate_seven_reference(cards(hand)), 0) << hand;
  }
}

// The lookup tables against the counting algorithm; the whole deck is checked
// by the oddsmill_verify_all_hands tool.
TEST(EvaluateSeven, TablesAgreeWithCountingOnRandomHands) {
  RandomGenerator rng;
  rng.seed(12345u, 0);
  std::array<int, DECK_SIZE> deck;
  for (int i = 0; i < DECK_SIZE; ++i) deck[i] = i;
  std::array<CCard, 7> hand;
  std::array<std::uint8_t, 7> codes;
  const FastEvaluator& fast = FastEvaluator::instance();
  int differences = 0;
  for (int n = 0; n < 1000000; ++n) {
    for (int i = 0; i < 7; ++i) {
      std::swap(deck[i], deck[i + rng.below(DECK_SIZE - i)]);
      hand[i] = card_of_code(deck[i]);
      codes[i] = static_cast<std::uint8_t>(deck[i]);
    }
    const std::int32_t want = evaluate_seven_reference(hand);
    std::int32_t batch = 0;
    fast.score_batch(codes.data(), 1, &batch);
    if (evaluate_seven(hand) != want || batch != want) {
      if (++differences < 5)
        ADD_FAILURE() << "hand " << n << " scores " << batch << ", not " << want;
    }
  }
  EXPECT_EQ(differences, 0);
}

// Repeated cards and cards outside the deck take the counting path, so every
// seven-card input gets the same integer either way, and nothing is read out of bounds.
TEST(EvaluateSeven, OddInputsMatchCounting) {
  RandomGenerator rng;
  rng.seed(777u, 0);
  std::array<CCard, 7> hand;
  for (int n = 0; n < 200000; ++n) {
    for (auto& c : hand) {
      c = n % 2 == 0 ? card_of_code(static_cast<int>(rng.below(DECK_SIZE)))
                     : CCard{static_cast<std::int32_t>(rng.below(20)) - 2,
                             static_cast<std::int32_t>(rng.below(6)) - 1};
    }
    ASSERT_EQ(evaluate_seven(hand), evaluate_seven_reference(hand)) << "hand " << n;
  }
}

// The rank weights must give each multiset of seven ranks (at most four of a
// rank) a sum of its own, inside the table.
TEST(FastEvaluator, RankWeightsNeverCollide) {
  std::set<std::uint32_t> sums;
  std::array<int, 9> count{};
  std::size_t multisets = 0;
  while (true) {
    int total = 0;
    std::uint32_t sum = 0;
    for (int r = 0; r < 9; ++r) {
      total += count[r];
      sum += FastEvaluator::RANK_WEIGHTS[r] * static_cast<std::uint32_t>(count[r]);
    }
    if (total == 7) {
      ++multisets;
      EXPECT_TRUE(sums.insert(sum).second) << "sum " << sum << " repeats";
      EXPECT_LT(sum, FastEvaluator::RANK_TABLE_SIZE);
    }
    int r = 0;
    while (r < 9 && ++count[r] > 4) count[r++] = 0;
    if (r == 9) break;
  }
  EXPECT_EQ(sums.size(), multisets);
  EXPECT_LE(FastEvaluator::instance().table_bytes(), 64u << 20);
}

TEST(BuildFullDeck, DealsSuitBySuitInRankOrder) {
  Deck deck;
  deck.size = 3;
  deck.position = 5;
  build_full_deck(deck);
  ASSERT_EQ(deck.size, 36);
  EXPECT_EQ(deck.position, 0);
  for (int i = 0; i < 36; ++i) {
    EXPECT_EQ(deck.cards[i].suit, i / 9) << i;
    EXPECT_EQ(deck.cards[i].rank, i % 9 + 6) << i;
  }
  EXPECT_TRUE(deck.cards[0] == testing::card("6c"));
  EXPECT_TRUE(deck.cards[35] == testing::card("As"));

  EXPECT_TRUE(deck.erase(testing::card("7c")));
  EXPECT_FALSE(deck.erase(testing::card("7c")));
  EXPECT_EQ(deck.size, 35);
  EXPECT_TRUE(deck.cards[1] == testing::card("8c"));
}

TEST(EvaluateHandsBatch, ScoresEveryHandInPlace) {
  const std::vector<std::vector<CCard>> hands = {cards("Th Jh Qh Kh Ah 6c 7d"), cards("Ah Kh"),
                                                 cards("Kc Kd Kh Ks 6c 6d 6h")};
  std::vector<std::int32_t> scores(10, -1);
  EXPECT_EQ(evaluate_hands_batch(hands, scores), 3);
  EXPECT_EQ(scores, (std::vector<std::int32_t>{8000014, 0, 7001306}));
  EXPECT_EQ(evaluate_hands_batch({}, scores), 0);
  EXPECT_TRUE(scores.empty());
}

}  // namespace
}  // namespace oddsmill
