/*
 * Checks the board classifier against known boards, with no database involved. A board string is
 * cut into flop, turn and river, the streets go to the classifier, and the named values that come
 * back are looked up by name. The table of boards runs both steps in a row, so a wrong cut also
 * shows as a wrong value. The other tests cover the order and number of the values, the refusal of
 * a short flop and the cutting itself.
 */
#include <gtest/gtest.h>

#include <map>

#include "database/board_classifier.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

// The flop is dereferenced without a check, so the text must hold at least three cards: a shorter
// board such as "Ah Kd" has no flop to give.
std::vector<std::string> cards(std::string_view text) {
  return *parse_board_string(text).flop;
}

struct TextureCase {
  std::string board;  // flop, optional turn and river
  // Names left out here are not checked, so a case lists just the values it is about.
  std::map<std::string, BoardValue> expected;
};

class BoardTextureTable : public ::testing::TestWithParam<TextureCase> {};

TEST_P(BoardTextureTable, ClassifiesEveryListedEntry) {
  const auto& c = GetParam();
  const BoardCards board = parse_board_string(c.board);
  const BoardClassification got = classify_board(board.flop, board.turn, board.river);
  for (const auto& [name, want] : c.expected) {
    const BoardValue* value = got.get(std::string_view(name));
    // An assertion rather than an expectation, because the lines below read through the pointer.
    ASSERT_NE(value, nullptr) << c.board << ": " << name << " missing";
    // A double gets a tolerance, while bool and string values are compared exactly. std::get
    // throws when the classifier returns another type, which fails the case.
    if (const double* d = std::get_if<double>(&want)) {
      EXPECT_NEAR(std::get<double>(*value), *d, 1e-9) << c.board << ": " << name;
    } else {
      // Comparing the variants compares the held type as well as the value.
      EXPECT_EQ(*value, want) << c.board << ": " << name;
    }
  }
}

using S = std::string;
// "Ah Ad Ac" counts as a set and not as paired, and its three suits make it a rainbow. An overcard
// has to beat the flop's highest card: the J on T-9-6 does, the 6 on K-8-6 pairs the board
// instead. A-7-9 has a straight draw because 6 and 8 would complete A-6-7-8-9, while A-K-6 fits no
// five-card run.
INSTANTIATE_TEST_SUITE_P(
    Boards, BoardTextureTable,
    ::testing::Values(
        TextureCase{"Ah Kh Qh",
                    {{"flop_is_monotone", true},
                     {"flop_has_straight_draw", true},
                     {"flop_connectivity", S("connected")},
                     {"flop_is_broadway", true},
                     {"flop_is_dry", false},
                     {"flop_high_card", S("A")},
                     {"texture_score", 0.75}}},
        TextureCase{"Ah 7d 7c",
                    {{"flop_is_paired", true},
                     {"flop_is_set", false},
                     {"flop_is_rainbow", true},
                     {"flop_is_dry", true},
                     {"flop_connectivity", S("disconnected")},
                     {"texture_score", 0.0}}},
        TextureCase{"Ah Ad Ac",
                    {{"flop_is_set", true},
                     {"flop_is_paired", false},
                     {"flop_is_rainbow", true},
                     {"flop_is_dry", true},
                     {"flop_connectivity", S("connected")},
                     {"flop_is_broadway", true},
                     {"texture_score", 0.15}}},
        TextureCase{"9s 7d 6c",
                    {{"flop_is_rainbow", true},
                     {"flop_has_straight_draw", true},
                     {"flop_is_dry", false},
                     {"flop_connectivity", S("gapped")},
                     {"texture_score", 0.25}}},
        TextureCase{"Ts 9s 6h Js",
                    {{"flop_is_two_tone", true},
                     {"flop_has_flush_draw", true},
                     {"flop_has_straight_draw", true},
                     {"flop_connectivity", S("gapped")},
                     {"turn_is_overcard", true},
                     {"turn_is_flush_draw", true},
                     {"turn_completes_flush", false},
                     {"turn_high_card", S("J")},
                     {"texture_score", 0.6}}},
        // Short Deck: the ace below the six makes A-6-7-8-9 the lowest straight.
        TextureCase{"Ac 6d 7h 8s 9c",
                    {{"flop_has_straight_draw", true},
                     {"flop_is_dry", false},
                     {"flop_connectivity", S("disconnected")},
                     {"turn_completes_straight", false},
                     {"river_completes_straight", true},
                     {"river_high_card", S("A")},
                     {"texture_score", 0.2}}},
        TextureCase{"Ad 7c 9h", {{"flop_has_straight_draw", true}, {"flop_is_dry", false}}},
        TextureCase{"Ad Kc 6h", {{"flop_has_straight_draw", false}, {"flop_is_dry", true}}},
        TextureCase{"Ah Kd Qc Js Tc",
                    {{"turn_completes_straight", false}, {"river_completes_straight", true}}},
        TextureCase{"6h 7d 8c 9s",
                    {{"turn_completes_straight", false}, {"turn_is_overcard", true}}},
        TextureCase{"Kd 8c 6h 6s 7d",
                    {{"flop_has_straight_draw", false},
                     {"turn_pairs_board", true},
                     {"turn_is_overcard", false},
                     {"river_is_brick", true},
                     {"river_pairs_board", false},
                     {"river_completes_straight", false},
                     {"texture_score", 0.0}}},
        TextureCase{"Ah 8h 6h Kh 9h",
                    {{"turn_completes_flush", true},
                     {"turn_is_flush_draw", false},
                     {"river_completes_flush", true},
                     {"river_is_brick", false},
                     {"texture_score", 0.75}}},
        TextureCase{"ah kd 7c", {{"flop_high_card", S("A")}, {"flop_is_rainbow", true}}}));

TEST(BoardClassifier, StreetsPresentDecideTheEntriesAndTheirOrder) {
  const auto flop = cards("Ah Kd 7c");
  const auto turn_only = classify_board(flop, std::string("9s"), std::nullopt);
  std::vector<std::string_view> names;
  for (const auto& [name, value] : turn_only) names.push_back(name);
  // 18 entries: 11 for the flop, 6 for the turn, then the score. Index 11 is therefore the first
  // turn entry, and a failed size check stops the test before that index is read.
  ASSERT_EQ(names.size(), 11u + 6u + 1u);
  EXPECT_EQ(names.front(), "flop_is_paired");
  EXPECT_EQ(names[11], "turn_is_flush_draw");
  EXPECT_EQ(names.back(), "texture_score");
  EXPECT_FALSE(turn_only.contains(std::string_view("river_high_card")));

  // Without a flop even the score is left out, whereas a flop alone gives 11 + 1 = 12 entries.
  EXPECT_TRUE(classify_board(std::nullopt, std::string("9s"), std::string("8d")).empty());
  // A river without a turn adds nothing.
  EXPECT_EQ(classify_board(flop, std::nullopt, std::string("8d")).size(), 12u);
}

TEST(BoardClassifier, FlopNeedsThreeCards) {
  const std::vector<std::string> two{"Ah", "Kd"};
  // A try block instead of EXPECT_THROW, since the message is checked too.
  try {
    classify_flop(two);
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "classify_flop expects 3 cards, got 2");
  }
  // Unknown ranks count as 0 and never raise.
  const std::vector<std::string> odd{"10h", "Xd", "7c"};
  // "10" and "X" are not known ranks, which leaves the 7 as the highest card.
  EXPECT_EQ(std::get<std::string>(*classify_flop(odd).get(std::string_view("flop_high_card"))),
            "7");
}

TEST(BoardClassifier, BoardStringPieces) {
  EXPECT_EQ(parse_board_string(std::nullopt), BoardCards{});
  EXPECT_EQ(parse_board_string(""), BoardCards{});
  // Fewer than three cards give the same empty result as no text: a partial flop is not kept.
  EXPECT_EQ(parse_board_string("Ah Kd"), BoardCards{});
  // Runs of blanks and tabs, also at both ends, separate cards without creating empty ones.
  const auto full = parse_board_string("  Ah Kd  7c\t9s 8d ");
  EXPECT_EQ(full.flop, (std::vector<std::string>{"Ah", "Kd", "7c"}));
  EXPECT_EQ(full.turn, "9s");
  EXPECT_EQ(full.river, "8d");
  EXPECT_FALSE(parse_board_string("Ah Kd 7c").turn);
}

}  // namespace
}  // namespace velmarn
