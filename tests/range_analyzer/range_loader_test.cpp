/*
 * Runs the observed-range loader against the stored preflop fixture. Each test starts from freshly
 * stored hands and an emptied alias cache, loads charts or lists of hands for a player, and
 * compares them with the case table or with fixed counts. Covered are the sorting of lines into
 * actions, filters, cards found only in raw text, and names joined by an alias.
 */
#include <gtest/gtest.h>

#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "preflop_analyzer/data/range_data_loader.h"
#include "range_analyzer/range_fixture.h"
#include "shared/alias_resolver.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

class RangeLoaderTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Cleared so that names resolved by an earlier test in the same process do not carry over.
    invalidate_cache();
    const auto hands = testing::range_fixture_hands();
    auto conn = get_postgres_connection();
    testing::store_hands(conn.get(), hands);
  }
};

TEST_F(RangeLoaderTest, ClassifiesEveryPreflopLineIntoOneAction) {
  const RangeMatrix chart = load_observed_range_matrix("Hero");
  EXPECT_EQ(chart.stat_id, "observed_actions");
  EXPECT_EQ(chart.player_name, "Hero");
  for (const auto& c : testing::preflop_cases()) {
    const RangeCell* cell = chart.get_cell(c.combo);
    ASSERT_NE(cell, nullptr) << c.combo;
    // AKo holds more than its one table case, so the count of 1 does not apply.
    if (std::string(c.combo) == "AKo") continue;  // checked below
    EXPECT_EQ(cell->denominatore, 1) << c.combo;
    EXPECT_EQ(cell->action_count(c.expected), 1) << c.combo << " expected " << c.expected;
  }
  // Four open raises: three card spellings and one from the raw text.
  const RangeCell* ako = chart.get_cell("AKo");
  EXPECT_EQ(ako->denominatore, 4);
  EXPECT_EQ(ako->action_count("open_raise"), 4);
  EXPECT_EQ(chart.get_cell("66"), nullptr);  // the Short Deck hand
  // 16 cases plus three extra AKo hands make 19. The raise with unknown cards and the Short Deck
  // hand add nothing.
  EXPECT_EQ(chart.total_hands_with_cards,
            static_cast<long long>(testing::preflop_cases().size()) + 3);
  EXPECT_EQ(chart.coverage_count(), static_cast<int>(testing::preflop_cases().size()));
}

TEST_F(RangeLoaderTest, ChartsPerPositionAndFilters) {
  const auto charts =
      load_observed_range_matrices("Hero", std::nullopt, {"UTG", "CO", "BTN"}, std::nullopt);
  ASSERT_EQ(charts.size(), 3u);
  EXPECT_EQ(charts[0].filters.position, "UTG");
  EXPECT_EQ(charts[2].filters.position, "BTN");
  // A requested position without hands still gets its chart, so the results keep the order and
  // number of the request.
  EXPECT_EQ(charts[1].coverage_count(), 0);  // Hero never sat CO
  EXPECT_NE(charts[2].get_cell("KQs"), nullptr);
  EXPECT_EQ(charts[2].get_cell("AKo"), nullptr);
  // Hero sits only UTG or BTN: 13 hands and 6 make up his 19.
  EXPECT_EQ(charts[0].total_hands_with_cards + charts[2].total_hands_with_cards,
            load_observed_range_matrix("Hero").total_hands_with_cards);

  // The heads-up raise belongs to HeroAlt, and no alias links that name to Hero in this test.
  EXPECT_EQ(load_observed_range_matrix("Hero", {"HU", std::nullopt, std::nullopt}).coverage_count(),
            0);
  EXPECT_EQ(load_observed_range_matrix("Hero", {"9way", "BTN", std::nullopt}).coverage_count(),
            charts[2].coverage_count());  // an unknown table size is no filter
  // Coverage counts combos, and the sum works only because no combo occurs at both positions: 10
  // UTG and 6 BTN.
  EXPECT_EQ(
      load_observed_range_matrix("Hero", {"3way", std::nullopt, "90-120 BB"}).coverage_count(),
      charts[0].coverage_count() + charts[2].coverage_count());
  EXPECT_THROW(load_observed_range_matrix(""), ValueError);
}

TEST_F(RangeLoaderTest, RawTextCardsAndAliases) {
  const RangeMatrix x = load_observed_range_matrix("Mr.X+");
  ASSERT_NE(x.get_cell("QQ"), nullptr);
  EXPECT_EQ(x.get_cell("QQ")->action_count("open_raise"), 2);
  // Kings would mean that the cards were read from the similar name's line.
  EXPECT_EQ(x.get_cell("KK"), nullptr);

  AliasManager store;
  ASSERT_TRUE(store.save_alias("Me", {"Hero", "HeroAlt"}));
  // The alias was saved after set-up cleared the cache, so it is cleared again before names are
  // resolved.
  invalidate_cache();
  const RangeMatrix alias = load_observed_range_matrix("[Alias] Me");
  EXPECT_EQ(alias.player_name, "[Alias] Me");
  // Hero's four hands and the one of HeroAlt.
  EXPECT_EQ(alias.get_cell("AKo")->denominatore, 5);
  // A member's name stands for the whole alias.
  EXPECT_EQ(load_observed_range_matrix("HeroAlt").total_hands_with_cards,
            alias.total_hands_with_cards);
  const auto players = get_all_players();
  // The alias entry is listed after the plain names.
  EXPECT_EQ(players.back(), "[Alias] Me");
  EXPECT_EQ(players.front(), "Hero");
}

TEST_F(RangeLoaderTest, HandsOfOneCellAndAction) {
  const auto open = load_observed_hands("Hero", "AKo", "open_raise");
  ASSERT_EQ(open.size(), 4u);
  // Newest id first: 1018, 1017, 1016, 1000. The strict comparison also rules out a hand listed
  // twice.
  for (std::size_t i = 1; i < open.size(); ++i) EXPECT_GT(open[i - 1].hand_id, open[i].hand_id);
  EXPECT_TRUE(load_observed_hands("Hero", "AKs", "open_raise").empty());
  EXPECT_TRUE(load_observed_hands("Hero", "AKo", "limp").empty());

  const auto suited = load_observed_hands("Hero", "KQs", "three_bet", {"3way", "BTN", {}});
  ASSERT_EQ(suited.size(), 1u);
  // The card text comes back as stored.
  EXPECT_EQ(suited[0].cards, "Ks Qs");
  EXPECT_TRUE(load_observed_hands("Hero", "KQs", "three_bet", {"3way", "UTG", {}}).empty());
  EXPECT_EQ(load_observed_hands("Hero", "99", "limp_call").size(), 1u);
  EXPECT_EQ(load_observed_hands("Mr.X+", "QQ", "open_raise").size(), 2u);
}

}  // namespace
}  // namespace velmarn
