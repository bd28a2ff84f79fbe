// Reads of the statistics cache on a real server: exact cells, the
// in-rebuild set and its live fallback, breakdowns, sums over players, and
// the HUD engine's live panel.

#include <gtest/gtest.h>

#include "HUD/hud_stats_engine.h"
#include "cache_data/dimensional_cache_manager.h"
#include "cache_data/stats_resolver.h"
#include "database/connection_pool.h"
#include "shared/hud_stat_ids.h"
#include "stats/stats_db_support.h"
#include "stats_builder/stats_registry.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using OptText = std::optional<std::string>;

class CacheReadsTest : public testing::DatabaseTest {
 protected:
  // The base SetUp runs first because database() is used right after it. The in-rebuild set
  // outlives a single test, so it is expired here; otherwise players marked by an earlier test
  // could still count as in rebuild.
  void SetUp() override {
    DatabaseTest::SetUp();
    m_conn = std::make_unique<pg::Connection>(database().connect());
    detail::expire_in_rebuild_set();
  }
  pg::Connection& conn() { return *m_conn; }

  // Writes one cell and commits it, since the code under test is not handed this connection and
  // sees only committed rows. The arguments run num, den, value, while the INSERT lists the value
  // first. An empty `valid` stores NULL, which is a different case from false.
  void put(const std::string& player, const std::string& stat, OptText pos, OptText stack,
           std::optional<int> pc, std::int64_t num, std::int64_t den, double value,
           std::optional<bool> valid = true) {
    conn().exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, position, stack_range, "
        "player_count, stat_value, count_value, sample_size, is_valid) VALUES "
        "($1, $2, $3, $4, $5, $6, $7, $8, $9)",
        player, stat, pos, stack, pc, value, num, den, valid);
    conn().commit();
  }

  std::unique_ptr<pg::Connection> m_conn;
};

// The aggregate has numerator 3 and the BTN cell 1, so a lookup that slipped to another cell would
// show a wrong number and not just a hit.
TEST_F(CacheReadsTest, ExactCellsOnlyAndValidRowsOnly) {
  put("p", "vpip", std::nullopt, std::nullopt, std::nullopt, 3, 10, 30.0);
  put("p", "vpip", "BTN", std::nullopt, std::nullopt, 1, 4, 25.0);
  put("p", "vpip", "CO", std::nullopt, std::nullopt, 1, 2, 50.0, false);
  put("p", "vpip", "BTN", "50-70 BB", 3, 1, 1, 100.0, std::nullopt);
  put("p", "pfr", std::nullopt, std::nullopt, std::nullopt, 2, 10, 20.0, std::nullopt);

  DimensionalCacheManager m;
  struct Case {
    OptText pos, stack;
    std::optional<int> pc;
    std::optional<std::int64_t> numerator;  // none: no row
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, 3},
      {"BTN", std::nullopt, std::nullopt, 1},
      {"", std::nullopt, std::nullopt, 3},  // empty text asks for the aggregate
      {std::nullopt, std::nullopt, 0, 3},   // so does player count 0
      {"", "", 0, 3},
      {"CO", std::nullopt, std::nullopt, std::nullopt},  // invalid row is invisible
      {"HJ", std::nullopt, std::nullopt, std::nullopt},  // never the aggregate instead
      {"BTN", "50-70 BB", 3, 1},                         // is_valid NULL reads as valid
      {"BTN", "50-70 BB", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos.value_or("~") + "/" + c.stack.value_or("~") + "/" +
                 (c.pc ? std::to_string(*c.pc) : "~"));
    const auto row = m.get_dimensional_stat_from_cache("p", "vpip", c.pos, c.stack, c.pc);
    // ASSERT stops before the dereference below when only one side has a value.
    ASSERT_EQ(row.has_value(), c.numerator.has_value());
    if (row) {
      EXPECT_EQ(row->numerator, *c.numerator);
    }
  }
  const auto btn = m.get_dimensional_stat_from_cache("p", "vpip", std::string("BTN"));
  ASSERT_TRUE(btn);
  // One dimension is set, the position, hence depth 1 and the type named after it.
  EXPECT_EQ(btn->dimension_type, "BY_POSITION");
  EXPECT_EQ(btn->dimension_depth, 1);
  EXPECT_FALSE(btn->updated_at.empty());

  const auto all = m.get_all_dimensional_stats("p", "vpip");
  // Four vpip rows were put for p; the invalid CO one is left out, which gives 3.
  ASSERT_EQ(all.size(), 3u);  // BTN, BTN/50-70/3, aggregate ("~" sorts last)
  EXPECT_EQ(all[0].position, "BTN");
  EXPECT_EQ(all[0].stack_range, "50-70 BB");
  EXPECT_EQ(all[1].position, "BTN");
  EXPECT_FALSE(all[1].stack_range);
  EXPECT_FALSE(all[2].position);

  // three_bet has no row and is simply absent from the map, not present with zeros. pfr is found
  // although its is_valid is NULL.
  const auto batch = m.get_stats_batch_from_cache("p", {"vpip", "pfr", "three_bet"});
  EXPECT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch.at("vpip").numerator, 3);
  EXPECT_EQ(batch.at("pfr").numerator, 2);
  EXPECT_TRUE(m.get_stats_batch_from_cache("p", {}).empty());

  // A broken table answers as if nothing were there.
  testing::LogCapture logs("cache_data.dimensional_cache_manager");
  // Renaming the table makes each later query on it fail in the server. The commit is needed so
  // that other connections meet the missing name and are not left waiting on the lock of the
  // ALTER.
  conn().exec("ALTER TABLE player_stats_cache RENAME TO psc_away");
  conn().commit();
  EXPECT_FALSE(m.get_dimensional_stat_from_cache("p", "vpip"));
  EXPECT_TRUE(m.get_all_dimensional_stats("p", "vpip").empty());
  EXPECT_TRUE(m.get_stats_batch_from_cache("p", {"vpip"}).empty());
  EXPECT_TRUE(logs.contains("Error retrieving stat from cache for p.vpip: "));
  EXPECT_TRUE(logs.contains("Error retrieving all dimensional stats for p.vpip: "));
  EXPECT_TRUE(logs.contains("Error retrieving batch stats for p: "));
  EXPECT_TRUE(get_all_stats_for_player("p").empty());
}

// p gets a cached aggregate equal to his live figures, while q gets an invented 1 of 2. The test
// then moves p into rebuild and checks which answers change from cached to live.
TEST_F(CacheReadsTest, LiveFiguresOnlyForPlayersInRebuild) {
  testing::ensure_stat_tables(conn());
  testing::fill_random_flags(conn(), {"p", "q"}, 300, 11);
  // calculate runs below without being given this connection, so the random hands have to be
  // committed first.
  conn().commit();
  auto vpip = get_stat("vpip");
  const StatResult overall = vpip->calculate("p");
  const StatResult btn = vpip->calculate("p", std::string("BTN"));
  put("p", "vpip", std::nullopt, std::nullopt, std::nullopt, overall.numerator, overall.denominator,
      overall.value);
  put("q", "vpip", std::nullopt, std::nullopt, std::nullopt, 1, 2, 50.0);

  // Not in rebuild: the missing BTN cell stays missing, the breakdown has
  // only what the cache holds.
  EXPECT_FALSE(is_player_in_rebuild("p"));
  EXPECT_TRUE(get_stats_for_player("p", {"vpip"}, std::string("BTN")).empty());
  // pfr was asked for too, but it has no cached row and p is not in rebuild, so only vpip comes
  // back.
  const auto hit = get_stats_for_player("p", {"vpip", "pfr"});
  ASSERT_EQ(hit.keys(), std::vector<std::string>{"vpip"});
  EXPECT_EQ(hit.at("vpip").numerator, overall.numerator);
  EXPECT_TRUE(hit.at("vpip").enough_sample);
  EXPECT_EQ(get_all_stats_for_player("p").size(), 1u);
  const StatBreakdown cached = get_stats_breakdown_for_player("p", "vpip");
  EXPECT_EQ(cached.by_position.size(), 1u);
  EXPECT_TRUE(get_stats_breakdown_for_player("p", "pfr").all_empty());

  // An import marks p's dimensional rows invalid; the set is reused for a
  // while, then read again.
  put("p", "vpip", "CO", std::nullopt, std::nullopt, 0, 1, 0.0, false);
  // The new invalid row is not noticed yet because the set loaded by the earlier check is still in
  // use. This holds only while the steps since that load take less than IN_REBUILD_TTL_S, five
  // seconds.
  EXPECT_FALSE(is_player_in_rebuild("p"));
  detail::expire_in_rebuild_set();
  EXPECT_TRUE(is_player_in_rebuild("p"));
  EXPECT_FALSE(is_player_in_rebuild("q"));
  EXPECT_EQ(IN_REBUILD_TTL_S, 5.0);

  // An unknown statistic is dropped from the answer without an exception and does not disturb the
  // known one. The BTN cell, missing from the cache, must now equal the whole result of the direct
  // calculation.
  const auto live = get_stats_for_player("p", {"vpip", "no_such_stat"}, std::string("BTN"));
  ASSERT_EQ(live.keys(), std::vector<std::string>{"vpip"});
  EXPECT_EQ(live.at("vpip"), btn);
  // The aggregate still comes from the cache, the rest of the 224 live.
  const auto every = get_all_stats_for_player("p");
  EXPECT_EQ(every.size(), 224u);
  EXPECT_EQ(every.at("vpip").enough_sample, overall.denominator > 0);
  // q is not in rebuild: only his cached cell.
  EXPECT_EQ(get_all_stats_for_player("q").size(), 1u);

  // Breakdown: with a valid aggregate row the cache answers; without one, live.
  EXPECT_EQ(get_stats_breakdown_for_player("p", "vpip").by_position.size(), 1u);
  const StatBreakdown pfr_live = get_stats_breakdown_for_player("p", "pfr");
  HUDStatsEngine engine;
  // pfr has no cached row for p, so the resolver must give exactly what the engine computes from
  // the hands.
  const auto expected = engine.calculate_stat_breakdown("p", "pfr");
  ASSERT_TRUE(expected);
  EXPECT_FALSE(pfr_live.by_position.empty());
  EXPECT_EQ(pfr_live, *expected);
  EXPECT_TRUE(get_stats_breakdown_for_player("p", "no_such_stat").all_empty());
}

// vpip adds to 3 + 1 = 4 over 10 + 10 = 20, or 20 percent. af_general adds to 12 over 6 and stays
// a ratio, 2.0, not 200. "nobody" has no rows and contributes nothing.
TEST_F(CacheReadsTest, SumsOverPlayersFromTheCache) {
  put("a", "vpip", std::nullopt, std::nullopt, std::nullopt, 3, 10, 30.0);
  put("b", "vpip", std::nullopt, std::nullopt, std::nullopt, 1, 10, 10.0);
  put("a", "af_general", std::nullopt, std::nullopt, std::nullopt, 8, 4, 2.0);
  put("b", "af_general", std::nullopt, std::nullopt, std::nullopt, 4, 2, 2.0);
  put("b", "pfr", std::nullopt, std::nullopt, std::nullopt, 1, 4, 25.0);

  const auto sum =
      get_aggregated_stats_for_players({"a", "b", "nobody"}, {"vpip", "af_general", "pfr"});
  // The keys follow the order of the request; sorted by name, af_general would come first.
  EXPECT_EQ(sum.keys(), (std::vector<std::string>{"vpip", "af_general", "pfr"}));
  EXPECT_EQ(sum.at("vpip").numerator, 4);
  EXPECT_EQ(sum.at("vpip").denominator, 20);
  EXPECT_EQ(sum.at("vpip").value, 20.0);
  EXPECT_EQ(sum.at("af_general").value, 2.0);
  EXPECT_EQ(sum.at("pfr").value, 25.0);  // one member: unchanged

  const auto all = get_all_stats_for_players({"a", "b"});
  EXPECT_EQ(all.at("vpip").value, 20.0);
  // The sample is the summed denominator, 4 + 2.
  EXPECT_EQ(all.at("af_general").sample_size, 6);
  EXPECT_TRUE(get_all_stats_for_players({}).empty());
}

// Each phase argument is tried in turn, then a player without hands. The keys of a panel are fixed
// by the phase, so a missing figure shows as an empty value and not as a missing key.
TEST_F(CacheReadsTest, HudEngineComputesPanelsLive) {
  testing::ensure_stat_tables(conn());
  testing::fill_random_flags(conn(), {"p"}, 120, 5);
  conn().commit();
  HUDStatsEngine engine;

  const PanelStats post =
      engine.calculate_hud_stats("p", std::nullopt, std::nullopt, std::nullopt, "postflop");
  // The postflop panel holds exactly the listed ids in their order and carries neither the hand
  // total nor the player count filter.
  EXPECT_EQ(post.keys(), POSTFLOP_PHASE_IDS);
  EXPECT_FALSE(post.contains(PANEL_TOTAL_HANDS));
  EXPECT_FALSE(post.contains(PANEL_PLAYER_COUNT_FILTER));

  const PanelStats all = engine.calculate_hud_stats("p", std::nullopt, std::nullopt, 6);
  EXPECT_EQ(all.size(), 3u + 37u + 3u);
  EXPECT_EQ(all.keys().front(), "AF");
  // The same figure is present under both spellings of the key.
  EXPECT_EQ(all.at("fold_to_3bet"), all.at("fold_to_three_bet"));
  EXPECT_EQ(all.at(PANEL_PLAYER_COUNT_FILTER), 6);
  auto vpip = get_stat("vpip");
  const StatResult v = vpip->calculate("p", std::nullopt, std::nullopt, 6);
  // The hand total is the vpip denominator under the same filter, here 6 players, so it is not the
  // player's total over all table sizes.
  EXPECT_EQ(all.at(PANEL_TOTAL_HANDS), static_cast<double>(v.denominator));
  // With no hands the value must be empty, since 0.0 would read as a measured zero percent.
  EXPECT_EQ(all.at("vpip"),
            v.denominator > 0 ? std::optional<double>(v.value) : std::nullopt);

  const PanelStats pre =
      engine.calculate_hud_stats("p", std::nullopt, std::nullopt, std::nullopt, "preflop");
  EXPECT_EQ(pre.size(), 3u + 13u + 3u);
  // Without a filter the key is still there, with an empty value.
  EXPECT_EQ(pre.at(PANEL_PLAYER_COUNT_FILTER), std::nullopt);

  const PanelStats nobody = engine.calculate_hud_stats("nobody");
  // The hand total is the one entry that becomes 0.0 for an unknown player; the loop below
  // requires the others to be empty.
  EXPECT_EQ(nobody.at(PANEL_TOTAL_HANDS), 0.0);
  for (const auto& [key, value] : nobody) {
    if (key != PANEL_TOTAL_HANDS) {
      EXPECT_FALSE(value) << key;
    }
  }

  // The engine answers an unknown statistic with no breakdown at all, whereas the resolver returns
  // one whose maps are empty.
  EXPECT_FALSE(engine.calculate_stat_breakdown("p", "no_such_stat"));
  const auto b = engine.calculate_stat_breakdown("p", "vpip");
  ASSERT_TRUE(b);
  // The row without a position is filed under "ALL", and no entry may have an empty text as its
  // position.
  EXPECT_TRUE(b->by_position.contains("ALL"));
  EXPECT_FALSE(b->by_position.contains(""));
}

}  // namespace
}  // namespace velmarn
