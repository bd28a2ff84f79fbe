// Over generated hands of every format: each player's commitment is what the
// generator dealt, and every hand gets an EV map whose values add up to minus
// the rake.

#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "hand_generator.h"
#include "parsing/hand_parser.h"
#include "parsing/text_util.h"
#include "player_commit/total_player_commit.h"
#include "player_commit_ev/engine_support.h"
#include "player_commit_ev/total_player_commit_ev.h"

namespace velmarn {
namespace {

// A hand starts at each line that opens with one of the three room headers and runs up to the next
// such line; text before the first header is dropped. A UTF-8 byte order mark is skipped only for
// that check, so it stays in the stored hand.
std::vector<std::string> split_hands(const std::string& content) {
  std::vector<std::string> hands;
  for (std::string_view line : split_lines(content)) {
    std::string_view test = line;
    if (test.starts_with("\xEF\xBB\xBF")) test.remove_prefix(3);
    if (test.starts_with("PokerStars Hand #") || test.starts_with("Sisal Hand #") ||
        test.starts_with("CoinPoker Hand #")) {
      hands.emplace_back();
    }
    if (!hands.empty()) {
      hands.back().append(line);
      hands.back().push_back('\n');
    }
  }
  return hands;
}

// Rounds instead of truncating, because 0.29 * 100 comes out just below 29 in floating point and
// would be cut to 28.
long long cents(double amount) {
  return std::llround(amount * 100);
}

TEST(GeneratedCorpus, CommitmentsAreTheDealtChipsAndEveryHandGetsItsEV) {
  REQUIRE_ENGINE();
  hhgen::Options opt;
  opt.seed = 11;
  opt.pokerstars_share = 0.4;
  opt.sisal_share = 0.2;
  opt.coinpoker_share = 0.4;
  opt.mojibake_share = 0.1;
  hhgen::HandGenerator generator(opt);
  HandHistoryParser parser;
  const TotalPlayerCommit commit;
  TotalPlayerEV ev;

  constexpr long HANDS = 6000;
  long seen = 0, wrong_commitments = 0, failed = 0, unbalanced = 0;
  std::map<std::string, long> types;
  while (seen < HANDS) {
    const auto file = generator.next_file(HANDS - seen);
    const auto texts = split_hands(file.content);
    // The two lists are paired by index below, so a different count has to stop the test before
    // any lookup.
    ASSERT_EQ(texts.size(), file.hands.size());
    for (std::size_t i = 0; i < texts.size(); ++i, ++seen) {
      const auto& truth = file.hands[i];
      const auto parsed = parser.parse(texts[i]);
      const auto committed = commit.calculate(parsed, texts[i]);

      std::map<std::string, long long> want(truth.committed.begin(), truth.committed.end());
      std::map<std::string, long long> got;
      long long total = 0;
      for (const auto& [player, amount] : committed) {
        // A zero commitment counts only when the generator lists that player too, so a player
        // reported with 0 and missing from the truth is no mismatch.
        if (cents(amount) != 0 || want.count(player)) got[player] = cents(amount);
        total += cents(amount);
      }
      if (got != want || total != truth.total_pot) {
        if (++wrong_commitments <= 3)
          ADD_FAILURE() << "commitments of " << truth.hand_id << "\n" << texts[i];
      }

      EVMap values;
      try {
        values = ev.calculate(parsed, texts[i], parsed.header.hand_id);
      } catch (const std::exception& e) {
        if (++failed <= 3) ADD_FAILURE() << truth.hand_id << ": " << e.what() << "\n" << texts[i];
        // Leaves out the type count and the balance check; the for loop still advances seen, so a
        // failed hand counts towards HANDS.
        continue;
      }
      ++types[ev.last_hand_type()];
      double sum = 0;
      bool all = true;
      // The sum is checked only if every player with chips in has a value. A rake of 150 cents
      // then needs a sum of -1.50.
      for (const auto& [player, amount] : committed)
        all = all && (amount <= 0 || values.contains(player));
      for (const auto& [player, value] : values) sum += value;
      if (all && std::fabs(sum + truth.rake / 100.0) > 1e-6) {
        if (++unbalanced <= 3)
          ADD_FAILURE() << truth.hand_id << " sums to " << sum << "\n" << texts[i];
      }
    }
  }
  EXPECT_EQ(wrong_commitments, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(unbalanced, 0);
  // The corpus reaches every way of valuing a hand.
  for (const char* type : {"single_winner", "showdown", "preflop_allin", "flop_allin", "turn_allin",
                           "multiway_allin"}) {
    // operator[] inserts 0 for a type that never came up, which then fails the comparison.
    EXPECT_GT(types[type], 0) << type;
  }
}

}  // namespace
}  // namespace velmarn
