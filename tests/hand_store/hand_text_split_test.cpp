/*
 * Checks how a saved text of several hands is cut into single hands and how a hand's id is read
 * from its header.
 */
#include <gtest/gtest.h>

#include "database/hand_history_saver.h"

namespace velmarn {
namespace {

TEST(HandTextSplit, CutsAtHeadersOfEveryRoom) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  // The two newlines right before a PokerStars or Sisal header are dropped, while a CoinPoker
  // header also cuts without a blank line and leaves its newlines with the earlier piece. Empty
  // text gives one empty piece, not none.
  const Case cases[] = {
      {"PokerStars Hand #1: a\nb\n\nPokerStars Hand #2: c\n\n\nSisal Hand #3: d\n",
       {"PokerStars Hand #1: a\nb", "PokerStars Hand #2: c\n", "Sisal Hand #3: d\n"}},
      // A blank line alone, or one before other text, does not cut.
      {"PokerStars Hand #1: a\n\nDealt to x\n\nPokerStars Hand #2: b",
       {"PokerStars Hand #1: a\n\nDealt to x", "PokerStars Hand #2: b"}},
      {"CoinPoker Hand #10: a\nCoinPoker Hand #11: b\n\n\nCoinPoker Hand #12: c\n",
       {"CoinPoker Hand #10: a\n", "CoinPoker Hand #11: b\n\n\n", "CoinPoker Hand #12: c\n"}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_hand_texts(c.text), c.pieces) << c.text;
}

TEST(HandTextSplit, HandIdIsTheFirstHeaderNumber) {
  EXPECT_EQ(extract_hand_id_from_history("x\nCoinPoker Hand #123: y Hand #9:"), "123");
  EXPECT_EQ(extract_hand_id_from_history("PokerStars Hand #: none"), std::nullopt);
  // The id stays text, so leading zeros survive.
  EXPECT_EQ(extract_hand_id_from_history("Sisal Hand #0045:"), "0045");
}

}  // namespace
}  // namespace velmarn
