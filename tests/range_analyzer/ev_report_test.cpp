/*
 * Checks the EV report queries against a database holding ten fixed hands. Set-up stores those
 * hands and one alias of two names; the tests then ask the report logic for overall, table-size,
 * position and opponent figures. Most expectations are either summed from the same fixture data or
 * worked out by hand. The one-statement breakdown is instead held against the separate
 * single-figure calls, so both ways of computing must agree.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "range_analyzer/range_fixture.h"
#include "report/ev_report_logic.h"
#include "shared/alias_resolver.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

// Inside velmarn, testing:: means the project's own fixture namespace, not GoogleTest's.
class EVReportTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    const auto hands = testing::ev_fixture_hands();
    auto conn = get_postgres_connection();
    testing::store_hands(conn.get(), hands);
    AliasManager store;
    ASSERT_TRUE(store.save_alias("Reg", {"RegA", "RegB"}));
    // Dropped after the alias is written, so that names are resolved with it in place.
    invalidate_cache();
  }

  // The figures summed straight from the fixture's summary values.
  static EVOverallStats expected(const std::vector<std::string>& ids) {
    // The ids must match at least one hand, since the average divides by the count, and each must
    // carry a pnl and EV pair, so 108 may not be passed.
    EVOverallStats s;
    double stakes = 0;
    for (const auto& h : testing::ev_fixture_hero_hands()) {
      if (std::find(ids.begin(), ids.end(), h.id) == ids.end()) continue;
      ++s.total_hands;
      stakes += h.stake;
      s.total_ev += h.hero_pnl_ev->second;
    }
    s.avg_stake = stakes / static_cast<double>(s.total_hands);
    // Hands times average stake is just the sum of the stakes. For 101 and 103 that is 14 * 100 /
    // 2 = 700; the outer factor of 100 rounds to two decimals.
    s.evbb_100 = std::round(s.total_ev * 100.0 / (s.total_hands * s.avg_stake) * 100.0) / 100.0;
    return s;
  }

  EVReportLogic logic;
};

// A failed ASSERT returns from this helper only; the calling test carries on with its next
// statement.
void expect_figures(const std::optional<EVOverallStats>& got, const EVOverallStats& want) {
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->total_hands, want.total_hands);
  EXPECT_NEAR(got->avg_stake, want.avg_stake, 1e-9);
  EXPECT_NEAR(got->total_ev, want.total_ev, 1e-9);
  EXPECT_NEAR(got->evbb_100, want.evbb_100, 1e-9);
}

TEST_F(EVReportTest, OverallFiguresAreTheSumsOfSummary) {
  expect_figures(logic.get_overall_stats("Hero"),
                 expected({"101", "102", "103", "104", "105", "106", "107", "109", "110"}));
  // The end day counts whole, the next midnight does not; a hand without a
  // date fails any period.
  expect_figures(logic.get_overall_stats("Hero", {std::nullopt, "2025-01-31", "2025-01-31"}),
                 expected({"101", "103"}));
  // EV -3 + 4 + 0.5 = 1.5 over stakes of 6 gives 25 per 100 hands.
  expect_figures(logic.get_overall_stats("Hero", {2.0, std::nullopt, std::nullopt}),
                 expected({"102", "106", "107"}));
  EXPECT_FALSE(logic.get_overall_stats("Nobody").has_value());
  // A filter that matches no hand yields no value, not a row of zeros.
  EXPECT_FALSE(logic.get_overall_stats("Hero", {5.0, std::nullopt, std::nullopt}).has_value());
}

TEST_F(EVReportTest, TableSizesAndPositions) {
  const auto three = logic.get_stats_by_player_count("Hero", 3);
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->total_hands, 1);
  EXPECT_NEAR(three->evbb_100, expected({"103"}).evbb_100, 1e-9);
  // 101 and 102; Hero also sat in 108 but has no pnl row there.
  EXPECT_EQ(logic.get_stats_by_player_count("Hero", 6)->total_hands, 2);
  EXPECT_FALSE(logic.get_stats_by_player_count("Hero", 4).has_value());
  // Another player of the three-handed hand counts it under size 3 alone;
  // one without a pnl row there does not count it.
  ASSERT_TRUE(logic.get_stats_by_player_count("P1", 3).has_value());
  EXPECT_EQ(logic.get_stats_by_player_count("P1", 3)->total_hands, 1);
  // P1 holds the second seat of each six-handed hand, the one seat besides Hero's that the fixture
  // gives a result.
  EXPECT_EQ(logic.get_stats_by_player_count("P1", 6)->total_hands, 3);  // 108 too
  EXPECT_FALSE(logic.get_stats_by_player_count("P2", 3).has_value());

  const auto hu = logic.get_stats_by_position("Hero", 2);
  ASSERT_EQ(hu.size(), 2u);
  EXPECT_EQ(hu[0].position, "BTN");
  EXPECT_EQ(hu[0].total_hands, 4);  // 104, 106, 109, 110
  // EV 1.5 + 4 - 1 + 1 = 5.5 over stakes of 4.5, so 122.22.
  EXPECT_NEAR(hu[0].evbb_100, expected({"104", "106", "109", "110"}).evbb_100, 1e-9);
  EXPECT_EQ(hu[1].position, "CO");
  EXPECT_EQ(hu[1].total_hands, 2);
  EXPECT_TRUE(logic.get_stats_by_position("Nobody", 2).empty());
}

TEST_F(EVReportTest, OneStatementBreakdownEqualsTheSingleFigures) {
  // The second filter set leaves 101, 103, 104 and 105: 102 falls in February, 109 has no date and
  // 108 no pnl.
  for (const EVReportFilters& filters :
       {EVReportFilters{}, EVReportFilters{1.0, "2025-01-01", "2025-01-31"}}) {
    const auto all = logic.get_report_breakdown("Hero", filters);
    const auto overall = logic.get_overall_stats("Hero", filters);
    ASSERT_TRUE(all.overall && overall);
    EXPECT_EQ(all.overall->total_hands, overall->total_hands);
    EXPECT_DOUBLE_EQ(all.overall->evbb_100, overall->evbb_100);
    EXPECT_DOUBLE_EQ(all.overall->total_ev, overall->total_ev);
    for (int size = 2; size <= 6; ++size) {
      const auto single = logic.get_stats_by_player_count("Hero", size, filters);
      // A size without hands must be missing from the map, just as the single call returns no
      // value.
      ASSERT_EQ(all.by_table_size.contains(size), single.has_value()) << size;
      if (single) {
        EXPECT_EQ(all.by_table_size.at(size).total_hands, single->total_hands);
        EXPECT_DOUBLE_EQ(all.by_table_size.at(size).evbb_100, single->evbb_100);
      }
      const auto positions = logic.get_stats_by_position("Hero", size, filters);
      const auto it = all.by_position.find(size);
      // A missing size must pair with an empty list. Once this holds, the loop below never
      // dereferences an end iterator.
      ASSERT_EQ(it == all.by_position.end() ? 0u : it->second.size(), positions.size());
      for (std::size_t i = 0; i < positions.size(); ++i) {
        EXPECT_EQ(it->second[i].position, positions[i].position);
        EXPECT_EQ(it->second[i].total_hands, positions[i].total_hands);
        EXPECT_DOUBLE_EQ(it->second[i].evbb_100, positions[i].evbb_100);
      }
    }
  }
  EXPECT_FALSE(logic.get_report_breakdown("Nobody").overall.has_value());
}

TEST_F(EVReportTest, HeadsUpOpponentsMergedByAlias) {
  const auto all = logic.get_hu_opponents_stats("Hero", {}, 1);
  ASSERT_EQ(all.size(), 3u);
  // By EV bb/100: Reg (4.5 over 2 hands at 2) 112.5, CoinOnly 200, Villain -50.
  EXPECT_EQ(all[0].opponent_name, "CoinOnly");
  EXPECT_EQ(all[1].opponent_name, "Reg");
  EXPECT_EQ(all[1].total_hands, 2);
  EXPECT_DOUBLE_EQ(all[1].net_won, 2.0);
  EXPECT_DOUBLE_EQ(all[1].net_won_ev, 4.5);
  EXPECT_DOUBLE_EQ(all[1].avg_stake, 2.0);
  EXPECT_DOUBLE_EQ(all[1].evbb_100, 112.5);
  EXPECT_DOUBLE_EQ(all[1].bb_100, 50.0);
  EXPECT_EQ(all[2].opponent_name, "Villain");
  EXPECT_EQ(all[2].total_hands, 3);
  // Hands 104, 105 and 109: EV 1.5 - 2 - 1 and pnl 2 - 1 - 2.5 both come to -1.5, over three hands
  // at stake 1.
  EXPECT_DOUBLE_EQ(all[2].net_won_ev, -1.5);
  EXPECT_DOUBLE_EQ(all[2].evbb_100, -50.0);
  EXPECT_DOUBLE_EQ(all[2].bb_100, -50.0);

  // The threshold applies to each real name before the merge.
  const auto two = logic.get_hu_opponents_stats("Hero", {}, 2);
  // RegA and RegB have one hand each, so neither reaches 2, although Reg would after merging.
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].opponent_name, "Villain");
  // Only 107 fits the stake and the day, so Reg appears through RegB alone.
  EXPECT_TRUE(logic.get_hu_opponents_stats("Hero", {2.0, "2025-01-18", "2025-01-18"}, 1).size() ==
              1u);
  EXPECT_TRUE(logic.get_hu_opponents_stats("Nobody", {}, 1).empty());
}

TEST_F(EVReportTest, SelectorLists) {
  const auto players = logic.get_all_players_from_db();
  // This name occurs only in hand 110, whose room is coinpoker. The stake list below still
  // contains that hand's 0.5.
  EXPECT_EQ(std::count(players.begin(), players.end(), "CoinOnly"), 0);
  EXPECT_TRUE(std::is_sorted(players.begin(), players.end()));
  EXPECT_EQ(std::count(players.begin(), players.end(), "Hero"), 1);
  EXPECT_EQ(logic.get_all_stakes_from_db(), (std::vector<double>{0.5, 1.0, 2.0}));
  EXPECT_EQ(logic.get_players_for_alias("RegB"), (std::vector<std::string>{"RegA", "RegB"}));
}

}  // namespace
}  // namespace velmarn
