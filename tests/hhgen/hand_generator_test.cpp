/*
 * Feeds generated hand files through the parser and the money checks, and compares the parsed
 * figures with the truth the generator hands out beside each file, which is kept in cents. Files
 * are cut into single hands, and each text is paired with its truth by position. A tally counts
 * how often each kind of hand occurs, so that the parameterized test can demand variety per
 * format. Two more tests cover the seed: equal seeds repeat the same output, and different ones
 * share no hand id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "chip_check.h"
#include "database/hand_inserter.h"
#include "database/hand_validation.h"
#include "hand_generator.h"
#include "parsing/hand_parser.h"
#include "parsing/text_util.h"

namespace {

using velmarn::HandHistoryInfo;
using velmarn::HandHistoryParser;

// Cuts a file into hands at their header lines, as the import does.
std::vector<std::string> split_hands(const std::string& content) {
  std::vector<std::string> hands;
  for (std::string_view line : velmarn::split_lines(content)) {
    // The header is matched without a byte-order mark, but the line is stored with it, so the
    // parser still has to cope with the mark. Lines before the first header are dropped.
    std::string_view test = line;
    if (test.starts_with("\xEF\xBB\xBF")) test.remove_prefix(3);
    if (test.starts_with("PokerStars Hand #") || test.starts_with("Sisal Hand #") ||
        test.starts_with("CoinPoker Hand #"))
      hands.emplace_back();
    if (!hands.empty()) {
      hands.back().append(line);
      hands.back().push_back('\n');
    }
  }
  return hands;
}

// Flags are added as 0 or 1, so a hand with several side pots counts once. crlf_files and
// bom_files count files, not hands, and by_players is keyed by the number of players in the hand.
struct Tally {
  long hands = 0, showdowns = 0, walks = 0, side_pots = 0, run_twice = 0, flops = 0,
       multiway_flops = 0, allin_lines = 0, refunds = 0, crlf_files = 0, bom_files = 0,
       sitting_out = 0, leaves = 0;
  std::map<int, long> by_players;
  std::set<std::string> players;
};

// ASSERT and FAIL only leave this function, not the test that called it, so the caller checks the
// final hand count to notice an early stop. Each file must hold at least one hand, or the loop
// would not end.
void check_format(hhgen::Options opt, long total_hands, Tally& tally) {
  hhgen::HandGenerator generator(opt);
  HandHistoryParser parser;
  long written = 0;
  while (written < total_hands) {
    hhgen::GeneratedFile file = generator.next_file(total_hands - written);
    written += static_cast<long>(file.hands.size());
    tally.crlf_files += file.content.find("\r\n") != std::string::npos;
    tally.bom_files += file.content.starts_with("\xEF\xBB\xBF");
    auto texts = split_hands(file.content);
    // Texts and truths are paired by index, so their counts must agree first.
    ASSERT_EQ(texts.size(), file.hands.size()) << file.name;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const hhgen::HandTruth& truth = file.hands[i];
      const std::string& text = texts[i];
      HandHistoryInfo hand;
      try {
        hand = parser.parse(text);
      } catch (const std::exception& e) {
        FAIL() << file.name << " hand " << truth.hand_id << ": " << e.what() << "\n" << text;
      }
      const auto& config = velmarn::detect_platform(text);
      auto problem = hhgen::check_chips(hand, text, config);
      ASSERT_FALSE(problem.has_value()) << *problem << "\n" << text;
      // The import's own check agrees.
      problem = velmarn::check_hand_money(hand, velmarn::calculate_total_commit(hand, text));
      ASSERT_FALSE(problem.has_value()) << *problem << "\n" << text;

      // The parsed figures are the generator's own.
      ASSERT_EQ(hand.header.hand_id, truth.hand_id);
      const velmarn::SummaryInfo& s = *hand.summary();
      EXPECT_DOUBLE_EQ(s.total_pot, truth.total_pot / 100.0) << text;
      EXPECT_DOUBLE_EQ(s.rake, truth.rake / 100.0) << text;
      ASSERT_EQ(s.winners.size(), truth.won.size()) << text;
      // Amounts are rounded to whole cents, since a double such as 0.29 times 100 falls just below
      // 29. With the counts already equal, a missing winner shows up as 0 through operator[].
      std::map<std::string, long long> won;
      for (const auto& w : s.winners) won[w.player] = std::llround(w.amount * 100);
      for (const auto& [player, cents] : truth.won) EXPECT_EQ(won[player], cents) << text;
      auto committed = hhgen::commitments(hand, text, config);
      for (const auto& [player, cents] : truth.committed)
        EXPECT_EQ(std::llround(committed.value(player) * 100), cents) << player << "\n" << text;
      EXPECT_EQ(hand.player_positions.size(), static_cast<std::size_t>(truth.players)) << text;
      EXPECT_EQ(hand.run_count, truth.run_count) << text;
      if (truth.run_count == 2) {
        EXPECT_TRUE(hand.second_river_info.has_value()) << text;
        EXPECT_FALSE(hand.second_showdown_info.empty()) << text;
      }
      ASSERT_TRUE(hand.preflop_actions.hole_cards.contains(opt.hero)) << text;

      ++tally.hands;
      tally.showdowns += truth.showdown;
      tally.walks += truth.walk;
      tally.side_pots += truth.side_pots > 0;
      tally.run_twice += truth.run_count == 2;
      tally.flops += hand.flop_info.has_value();
      if (hand.flop_info) {
        // A flop is multiway when at least three players did not fold before it: six players with
        // three folds still count.
        int in_hand = 0;
        std::set<std::string> folded;
        for (const auto& a : hand.preflop_actions.actions)
          if (a.action == "fold") folded.insert(a.player);
        in_hand = static_cast<int>(hand.player_positions.size() - folded.size());
        tally.multiway_flops += in_hand >= 3;
      }
      // The formats word the same event differently, hence two spellings for one counter.
      tally.allin_lines += velmarn::contains(text, "all-in") || velmarn::contains(text, "ALLIN");
      tally.refunds += velmarn::contains(text, "Uncalled bet") || velmarn::contains(text, "RETURN");
      tally.sitting_out += velmarn::contains(text, "is sitting out");
      tally.leaves += velmarn::contains(text, "leaves the table");
      tally.by_players[truth.players]++;
      for (const auto& [name, stack] : hand.header.player_stacks) tally.players.insert(name);
    }
  }
}

class GeneratedHands : public ::testing::TestWithParam<hhgen::Format> {};

// Generated hands parse without a failure, add up, and carry the variety the
// benchmarks and later tests rely on.
TEST_P(GeneratedHands, ParseAndReconcile) {
  hhgen::Options opt;
  // Each format gets a seed of its own. The bools become shares of 1 or 0, so a run writes one
  // format only.
  opt.seed = 11 + static_cast<std::uint64_t>(GetParam());
  opt.pokerstars_share = GetParam() == hhgen::Format::POKERSTARS;
  opt.sisal_share = GetParam() == hhgen::Format::SISAL;
  opt.coinpoker_share = GetParam() == hhgen::Format::COINPOKER;
  opt.mojibake_share = GetParam() == hhgen::Format::SISAL ? 0.3 : 0.0;
  Tally t;
  check_format(opt, 3000, t);
  ASSERT_EQ(t.hands, 3000);
  // The floors are minimums for 3000 hands. The seeds are fixed, so a failure here means that the
  // generated mix or the way it is read has changed, not bad luck.
  EXPECT_GT(t.showdowns, 150);
  EXPECT_GT(t.walks, 10);
  EXPECT_GT(t.side_pots, 3);
  EXPECT_GT(t.flops, 900);
  EXPECT_GT(t.multiway_flops, 200);
  EXPECT_GT(t.allin_lines, 100);
  EXPECT_GT(t.refunds, 1000);
  EXPECT_GT(t.leaves, 30);
  EXPECT_GT(t.crlf_files, 0);
  EXPECT_GT(t.bom_files, 0);
  if (GetParam() == hhgen::Format::COINPOKER) {
    EXPECT_GT(t.run_twice, 5);
  } else {
    EXPECT_GT(t.sitting_out, 5);
  }
  for (int n = 2; n <= 6; ++n) EXPECT_GT(t.by_players[n], 20) << n << " players";
  if (std::getenv("VELMARN_HHGEN_TALLY"))
    std::printf(
        "hands %ld showdowns %ld walks %ld side pots %ld run twice %ld flops %ld multiway %ld "
        "all-in %ld refunds %ld sitting out %ld leaves %ld players %zu | by size %ld %ld %ld %ld "
        "%ld\n",
        t.hands, t.showdowns, t.walks, t.side_pots, t.run_twice, t.flops, t.multiway_flops,
        t.allin_lines, t.refunds, t.sitting_out, t.leaves, t.players.size(), t.by_players[2],
        t.by_players[3], t.by_players[4], t.by_players[5], t.by_players[6]);
  EXPECT_GT(t.players.size(), 100u);
  EXPECT_TRUE(t.players.contains("Hero"));
}

INSTANTIATE_TEST_SUITE_P(Formats, GeneratedHands,
                         ::testing::Values(hhgen::Format::POKERSTARS, hhgen::Format::SISAL,
                                           hhgen::Format::COINPOKER),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so format_name has to keep to them.
                           return std::string(hhgen::format_name(info.param));
                         });

TEST(HandGenerator, SameSeedSameFilesOtherSeedOtherFiles) {
  // File names are compared along with the content, over three files in a row from one generator.
  auto run = [](std::uint64_t seed) {
    hhgen::Options opt;
    opt.seed = seed;
    opt.pokerstars_share = 0.5;
    opt.coinpoker_share = 0.5;
    hhgen::HandGenerator g(opt);
    std::string all;
    for (int i = 0; i < 3; ++i) {
      auto f = g.next_file(200);
      all += f.name + "\n" + f.content;
    }
    return all;
  };
  EXPECT_EQ(run(5), run(5));
  EXPECT_NE(run(5), run(6));
}

TEST(HandGenerator, SeedsNeverShareAHandId) {
  auto ids = [](std::uint64_t seed) {
    hhgen::Options opt;
    opt.seed = seed;
    opt.pokerstars_share = opt.sisal_share = opt.coinpoker_share = 1.0;
    hhgen::HandGenerator g(opt);
    std::set<std::string> out;
    for (long left = 20000; left > 0;) {
      auto f = g.next_file(left);
      for (const auto& h : f.hands) out.insert(h.hand_id);
      left -= static_cast<long>(f.hands.size());
    }
    return out;
  };
  const auto a = ids(1), b = ids(2), c = ids(999999);
  // A set drops duplicates, so 20000 entries also show that this seed did not repeat an id.
  EXPECT_EQ(a.size(), 20000u);
  // Both seeds are compared with the first, not with each other. set_intersection needs sorted
  // ranges, which std::set provides.
  for (const auto& other : {b, c}) {
    std::vector<std::string> shared;
    std::set_intersection(a.begin(), a.end(), other.begin(), other.end(),
                          std::back_inserter(shared));
    // front() is evaluated only when the check fails, so it is not called on an empty vector.
    EXPECT_TRUE(shared.empty()) << shared.size() << " shared, first " << shared.front();
  }
}

}  // namespace
