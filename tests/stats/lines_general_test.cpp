// Line and general statistics, counted from players, actions, showdown and
// hands.

#include <gtest/gtest.h>

#include <tuple>

#include "stats_builder/general_stats.h"
#include "stats_builder/lines_stats.h"
#include "stats_builder/stats_registry.h"
#include "stats_db_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::ActionSpec;
using testing::HandSpec;

// Gives each test one connection of its own for writing hands. The statistics get no connection
// from here, since get_stat() takes only an id, so a test must commit what it adds before
// calculating: another database session does not see uncommitted rows.
class LinesGeneralTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    // The base part comes first because database() is used on the next line, and googletest runs
    // only this override, never the base one by itself.
    DatabaseTest::SetUp();
    m_conn = std::make_unique<pg::Connection>(database().connect());
    testing::ensure_stat_tables(*m_conn);
  }
  // Dereferences m_conn, so it may be used only once SetUp() has run.
  pg::Connection& conn() { return *m_conn; }
  void add(const HandSpec& h) { testing::insert_hand(conn(), h); }

  // A pointer because the connection can open only inside SetUp(). As a member of the derived
  // class it is destroyed before the DatabaseTest part, and after TearDown().
  std::unique_ptr<pg::Connection> m_conn;
};

using Counts = std::pair<std::int64_t, std::int64_t>;

// Returns numerator and denominator as one pair, so a single comparison checks both. The id must
// be registered: get_stat() answers null for an unknown one, and the result is dereferenced at
// once.
Counts counts(const std::string& id, const std::string& player,
              std::optional<std::string> position = std::nullopt,
              std::optional<int> player_count = std::nullopt) {
  // The third argument is the stack range, left unset here; tests that filter on it call
  // calculate() themselves.
  const StatResult r = get_stat(id)->calculate(player, position, std::nullopt, player_count);
  return {r.numerator, r.denominator};
}

TEST_F(LinesGeneralTest, LinesCountBetAndCheckPatternsByPotType) {
  // Raised pot: hero checks flop and turn (check-calls there) and bets the river.
  add({.hand_id = "1",
       .seats = {{"hero", "UTG", 100}, {"vil", "BTN", 300}},
       .actions = {{"preflop", "hero", "raise", 3},
                   {"preflop", "vil", "call", 3},
                   {"flop", "hero", "checks"},
                   {"flop", "vil", "checks"},
                   {"turn", "hero", "checks"},
                   {"turn", "vil", "bets", 5},
                   {"turn", "hero", "calls", 5},
                   {"river", "hero", "bets", 10},
                   {"river", "vil", "calls", 10}}});
  // Raised pot: hero checks, then raises the flop: in the population, no pattern.
  add({.hand_id = "2",
       .seats = {{"hero", "UTG", 100}, {"vil", "BTN", 300}},
       .actions = {{"preflop", "vil", "raise", 3},
                   {"preflop", "hero", "call", 3},
                   {"flop", "hero", "checks"},
                   {"flop", "vil", "bets", 2},
                   {"flop", "hero", "raises", 8},
                   {"flop", "vil", "calls", 8},
                   {"turn", "hero", "bets", 10},
                   {"turn", "vil", "calls", 10},
                   {"river", "hero", "checks"},
                   {"river", "vil", "checks"}}});
  // Limped pot, b-x-b.
  add({.hand_id = "3",
       .seats = {{"hero", "UTG", 100}, {"vil", "BTN", 300}},
       .actions = {{"preflop", "hero", "call", 1},
                   {"preflop", "vil", "check"},
                   {"flop", "hero", "bets", 1},
                   {"flop", "vil", "calls", 1},
                   {"turn", "hero", "checks"},
                   {"turn", "vil", "checks"},
                   {"river", "hero", "bets", 2},
                   {"river", "vil", "folds"}}});
  // The same x-x-b line in a Short Deck hand does not count.
  add({.hand_id = "4",
       .seats = {{"hero", "UTG", 100}, {"vil", "BTN", 300}},
       .actions = {{"preflop", "hero", "raise", 3},
                   {"preflop", "vil", "call", 3},
                   {"flop", "hero", "checks"},
                   {"flop", "vil", "checks"},
                   {"turn", "hero", "checks"},
                   {"turn", "vil", "checks"},
                   {"river", "hero", "bets", 10},
                   {"river", "vil", "folds"}},
       .game_type = "Hold'em No Limit short deck"});
  // Makes the four hands visible to the statistics, which do not read through this connection.
  conn().commit();

  // Id, numerator, denominator. Hands 1 and 2 form the raised-pot population, hence 2 below each
  // of those lines, and only hand 1 fits a pattern: its turn check-call still reads as x, giving
  // x-x-b. Hand 2 would be xbx or bbx if its flop check-raise were read as a plain check or bet,
  // and both stay at 0. Hand 3 is the whole limped population.
  const std::vector<std::tuple<const char*, std::int64_t, std::int64_t>> hero = {
      {"xxb_raised_pot", 1, 2}, {"xbx_raised_pot", 0, 2}, {"bxx_raised_pot", 0, 2},
      {"bbx_raised_pot", 0, 2}, {"bxb_raised_pot", 0, 2}, {"bxb_limped_pot", 1, 1},
      {"xxb_limped_pot", 0, 1},
  };
  for (const auto& [id, num, den] : hero) {
    EXPECT_EQ(counts(id, "hero"), (Counts{num, den})) << id;
  }
  // The villain only calls on the river of hand 1 and on the turn of hand 2:
  // streets he does not play, so neither hand is in his population.
  EXPECT_EQ(counts("xbx_raised_pot", "vil"), (Counts{0, 0}));
  // The hero sits UTG in every hand, so asking for BTN empties the denominator too, not just the
  // numerator.
  EXPECT_EQ(counts("xxb_raised_pot", "hero", "BTN"), (Counts{0, 0}));
  EXPECT_EQ(counts("xxb_raised_pot", "hero", "UTG", 2), (Counts{1, 2}));

  auto xxb = get_stat("xxb_raised_pot");
  // A cast to a reference throws std::bad_cast on a wrong type instead of giving null. The
  // reference points into the object xxb owns, so xxb must stay alive while line is used.
  auto& line = dynamic_cast<LineStatistic&>(*xxb);
  EXPECT_EQ(line._line_pattern(), "xxb");
  // By default only hands that fit the pattern are listed. With the last argument false the whole
  // population comes back, and the vector comparison fixes its order as well: hand 2 before hand
  // 1.
  EXPECT_EQ(line.get_hand_ids("hero"), std::vector<std::string>{"1"});
  EXPECT_EQ(line.get_hand_ids("hero", std::nullopt, std::nullopt, std::nullopt, false),
            (std::vector<std::string>{"2", "1"}));
  // The hero's stack of 100 falls in the 90-120 BB range, so both hands stay; the 0-50 BB range
  // keeps none.
  EXPECT_EQ(line.calculate("hero", std::nullopt, "90-120 BB").denominator, 2);
  EXPECT_EQ(line.calculate("hero", std::nullopt, "0-50 BB").denominator, 0);

  // Full cells only, with the stack range of the players row.
  const auto rows = xxb->calculate_all_dimensions("hero");
  // One row, because hands 1 and 2 share position, stack range and player count: 1 of 2 is 50.0.
  // It is an ASSERT since rows[0] is read next.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].position, "UTG");
  EXPECT_EQ(rows[0].stack_range, "90-120 BB");
  EXPECT_EQ(rows[0].player_count, 2);
  EXPECT_EQ(rows[0].numerator, 1);
  EXPECT_EQ(rows[0].denominator, 2);
  EXPECT_EQ(rows[0].value, 50.0);
  EXPECT_TRUE(get_stat("xxb_raised_pot")->calculate_all_dimensions("nobody").empty());

  // Counted together, every line statistic gives its own calculate.
  std::vector<std::unique_ptr<BaseStatistic>> owned;
  // Borrowed pointers into the objects held by owned. They survive growth of that vector, which
  // moves the unique_ptrs and not the statistics. Both vectors are filled in the same loop, so
  // index i means the same statistic in each.
  std::vector<const LineStatistic*> all;
  for (const StatType& type : LINES_STATS) {
    owned.push_back(type.create());
    all.push_back(dynamic_cast<const LineStatistic*>(owned.back().get()));
  }
  using Cell = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<int>>;
  for (const char* player : {"hero", "vil"}) {
    // No filter, position with player count, stack range alone, and a set that matches nothing
    // because every hand has two seats, not three.
    for (const auto& [pos, stack, pc] :
         {Cell{}, Cell{"UTG", std::nullopt, 2}, Cell{std::nullopt, "90-120 BB", std::nullopt},
          Cell{"BTN", "0-50 BB", 3}}) {
      const auto together = calculate_line_statistics(all, player, pos, stack, pc);
      ASSERT_EQ(together.size(), all.size());
      for (std::size_t i = 0; i < all.size(); ++i) {
        // Compares whole results, not just the two counts, so the shared calculation must also
        // agree on value and sample fields.
        EXPECT_EQ(together[i], owned[i]->calculate(player, pos, stack, pc))
            << all[i]->stat_id() << " " << player;
      }
    }
  }
}

// A hand of `player` with the given postflop actions and optional showdown.
HandSpec postflop_hand(const std::string& id, std::vector<ActionSpec> actions,
                       std::vector<std::pair<std::string, int>> showdown = {}) {
  HandSpec h{.hand_id = id, .seats = {{"hero", "BTN", 100}, {"vil", "CO", 100}}};
  // A raised pot the hero calls. That preflop call is in every hand built here, yet the aggression
  // test expects a denominator of 0 after seven of them: preflop actions do not count there.
  h.actions = {{"preflop", "vil", "raise", 3}, {"preflop", "hero", "call", 3}};
  h.actions.insert(h.actions.end(), actions.begin(), actions.end());
  h.showdown = std::move(showdown);
  return h;
}

TEST_F(LinesGeneralTest, AggressionFactorIsARatioWithItsOwnSampleRule) {
  // Seven bets or raises and no call.
  for (int i = 0; i < 7; ++i) {
    // Even i bets and odd i raises: four bets and three raises, which must weigh the same.
    add(postflop_hand("a" + std::to_string(i), {{"flop", "hero", i % 2 ? "raises" : "bets", 2}}));
  }
  conn().commit();
  // The same object is asked again after each commit below, so it must read the database anew each
  // time and keep no earlier counts.
  auto af = get_stat("af_general");
  StatResult r = af->calculate("hero");
  // With no calls to divide by, the value is the numerator itself, 7. The sample is 7 + 0 actions,
  // below the 50 this statistic needs.
  EXPECT_EQ(r.value, 7.0);
  EXPECT_EQ(r.numerator, 7);
  EXPECT_EQ(r.denominator, 0);
  EXPECT_EQ(r.sample_size, 7);
  EXPECT_FALSE(r.enough_sample);

  // Three aggressive against two passive.
  conn().exec("DELETE FROM actions WHERE hand_id IN ('a3', 'a4', 'a5', 'a6') AND street = 'flop'");
  // Adds the two passive actions, spelled "calls" and "call"; the check and the fold count on
  // neither side. The hands a0 to a2 are left, so 3 / 2 = 1.5 on a sample of 5.
  add(postflop_hand("c1", {{"turn", "hero", "calls", 2}, {"river", "hero", "checks"}}));
  add(postflop_hand("c2", {{"river", "hero", "call", 2}, {"river", "hero", "folds"}}));
  conn().commit();
  r = af->calculate("hero");
  EXPECT_EQ(r.value, 1.5);
  EXPECT_EQ(r.sample_size, 5);

  const StatResult none = af->calculate("nobody");
  EXPECT_EQ(none.value, 0.0);
  EXPECT_EQ(none.sample_size, 0);
  EXPECT_FALSE(none.enough_sample);

  // 49 actions in all are short of the sample, 50 are enough.
  std::vector<ActionSpec> many;
  // 22 bets and 22 calls, all in one hand, bring the totals to 25 aggressive and 24 passive, or
  // 49. Actions are counted here, not hands.
  for (int i = 0; i < 44; ++i) many.push_back({"turn", "hero", i % 2 ? "calls" : "bets", 1});
  add(postflop_hand("m", many));
  conn().commit();
  r = af->calculate("hero");
  EXPECT_EQ(r.sample_size, 49);
  EXPECT_FALSE(r.enough_sample);
  add(postflop_hand("n", {{"river", "hero", "bets", 1}}));
  conn().commit();
  r = af->calculate("hero");
  EXPECT_EQ(r.sample_size, 50);
  EXPECT_TRUE(r.enough_sample);
  // A Short Deck hand's actions are not counted.
  HandSpec short_deck = postflop_hand("sd", {{"river", "hero", "bets", 1}});
  // Upper case here and lower case in the line test: the exclusion must ignore case.
  short_deck.game_type = "Hold'em No Limit SHORT DECK";
  add(short_deck);
  conn().commit();
  EXPECT_EQ(af->calculate("hero").sample_size, 50);
  // Only the player count filter applies: every hand here is heads-up.
  EXPECT_EQ(af->calculate("hero", "UTG", "0-50 BB", 2, 1, 1).sample_size, 50);
  EXPECT_EQ(af->calculate("hero", std::nullopt, std::nullopt, 3).sample_size, 0);
  // Yields a single total row with no position, stack range or player count, since this statistic
  // is not split by them.
  const auto rows = af->calculate_all_dimensions("hero");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sample_size, 50);
  EXPECT_FALSE(rows[0].position || rows[0].stack_range || rows[0].player_count);
}

TEST_F(LinesGeneralTest, ShowdownStatisticsCountHands) {
  // The pairs give a player and whether he won: 1 for the hero here, 0 in s2.
  add(postflop_hand("s1", {{"flop", "hero", "calls", 2}}, {{"hero", 1}, {"vil", 0}}));
  add(postflop_hand("s2", {{"flop", "hero", "checks"}}, {{"hero", 0}, {"vil", 1}}));
  add(postflop_hand("s3", {{"flop", "hero", "folds"}}));
  // Folded preflop: outside the population of going to showdown.
  add({.hand_id = "s4",
       .seats = {{"hero", "BTN", 100}, {"vil", "CO", 100}},
       .actions = {{"preflop", "vil", "raise", 3}, {"preflop", "hero", "fold"}}});
  conn().commit();
  // Three hands saw the flop and two reached showdown; s3 stays in the denominator because the
  // hero folded only on the flop. The next statistic divides wins by showdowns, 1 of 2.
  EXPECT_EQ(counts("wtsd_general", "hero"), (Counts{2, 3}));
  EXPECT_EQ(counts("wsd_general", "hero"), (Counts{1, 2}));
  EXPECT_EQ(counts("wsd_general", "vil"), (Counts{1, 2}));
  EXPECT_EQ(get_stat("wtsd_general")->calculate("hero").value, 66.67);
  EXPECT_EQ(counts("wtsd_general", "hero", std::nullopt, 6), (Counts{0, 0}));
  // A player without hands still gets one row, with value 0, whereas a line statistic returns no
  // rows at all.
  const auto rows = get_stat("wsd_general")->calculate_all_dimensions("nobody");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value, 0.0);
}

}  // namespace
}  // namespace velmarn
