// The bulk generator on a real server: every cached cell equals the
// statistic's own breakdown, the aggregate rows equal calculate, the street
// workers do not change the result, and the per-player path replaces only
// the requested players, with figures equal to the full path's.

#include <gtest/gtest.h>

#include <algorithm>

#include "cache_db_support.h"
#include "config/game_config.h"
#include "database/connection_pool.h"
#include "database/dimensional_schema_utils.h"
#include "stats/stats_db_support.h"
#include "stats_builder/bulk_stats_generator.h"
#include "stats_builder/stats_registry.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::CellFigures;
using testing::CellKey;

int depth_of(const CellKey& k) {
  return std::get<2>(k).has_value() + std::get<3>(k).has_value() + std::get<4>(k).has_value();
}

bool names_unknown_dimension(const StatResult& r) {
  return (r.position && r.position->empty()) || (r.stack_range && r.stack_range->empty());
}

class BulkGenerationTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    m_conn = std::make_unique<pg::Connection>(database().connect());
    testing::ensure_stat_tables(*m_conn);
    m_conn->commit();
  }
  pg::Connection& conn() { return *m_conn; }

  // A few hands for the general statistics' edge cases: one player only
  // bets after the flop, one only checks.
  void add_general_edge_hands() {
    for (int i = 0; i < 3; ++i) {
      testing::HandSpec h;
      h.hand_id = "g" + std::to_string(i);
      h.seats = {{"bettor", "BTN"}, {"checker", "CO"}};
      h.actions = {{"preflop", "bettor", "raise", 2}, {"preflop", "checker", "call", 2},
                   {"flop", "checker", "check", 0},   {"flop", "bettor", "bets", 1},
                   {"flop", "checker", "calls", 1},   {"turn", "checker", "checks", 0},
                   {"turn", "bettor", "bets", 2},     {"turn", "checker", "folds", 0}};
      testing::insert_hand(conn(), h);
    }
    conn().commit();
  }

  std::unique_ptr<pg::Connection> m_conn;
};

TEST_F(BulkGenerationTest, EveryCachedCellEqualsTheStatisticsOwnBreakdown) {
  const std::vector<std::string> players = {"hero", "villain"};
  testing::fill_random_flags(conn(), players, 1500, 20261222);
  add_general_edge_hands();

  testing::LogCapture logs("stats_builder.bulk_stats_generator");
  BulkStatsGenerator generator;
  const BulkGenerationResult result = generator.generate_all_flag_stats();
  const auto cache = testing::read_cache(conn());

  EXPECT_EQ(result.generated_stat_ids.size(), 224u);
  EXPECT_EQ(result.dimensions_generated, static_cast<std::int64_t>(cache.size()));
  EXPECT_EQ(result.players_processed, 4);
  EXPECT_EQ(result.errors, 0);
  EXPECT_TRUE(result.bulk_insert_elapsed_s.has_value());
  EXPECT_EQ(result.bulk_query_breakdown.keys(),
            (std::vector<std::string>{"general", "lines", "preflop", "flop", "turn", "river"}));
  EXPECT_EQ(result.stats_calculated, 211 * 2);
  EXPECT_TRUE(logs.contains("BULK STATS GENERATION - Starting"));
  EXPECT_TRUE(logs.contains("Executing bulk query for preflop"));

  // Every key is a real cell: known dimension values, NULL for aggregates.
  for (const auto& [key, figures] : cache) {
    const auto& [player, stat, pos, stack, pc] = key;
    if (pos) {
      EXPECT_TRUE(validate_position(pos)) << *pos;
    }
    if (stack) {
      EXPECT_NE(std::find(STACK_RANGE_KEYS.begin(), STACK_RANGE_KEYS.end(), *stack),
                STACK_RANGE_KEYS.end())
          << *stack;
    }
    if (pc) {
      EXPECT_TRUE(*pc >= 2 && *pc <= 6);
    }
    if (stat != "af_general" && stat.find("_general") == std::string::npos) {
      EXPECT_GE(figures.denominator, 1) << stat;
    }
  }

  const auto cell = [&](const std::string& player, const std::string& stat,
                        const StatResult& r) -> const CellFigures* {
    const auto it = cache.find(CellKey{player, stat, r.position, r.stack_range, r.player_count});
    return it == cache.end() ? nullptr : &it->second;
  };

  int checked_cells = 0;
  for (const StatType* type : STAT_REGISTRY) {
    if (type->kind == StatKind::General) continue;
    SCOPED_TRACE(type->stat_id);
    auto stat = type->create();
    stat->set_connection(&conn());
    for (const auto& player : players) {
      SCOPED_TRACE(player);
      // The overall figure is always the real one, even where a cell of an
      // empty-text position exists beside it.
      const StatResult overall = stat->calculate(player);
      const CellFigures* agg = cell(player, type->stat_id, StatResult{});
      if (overall.denominator > 0) {
        ASSERT_NE(agg, nullptr);
        EXPECT_EQ(agg->numerator, overall.numerator);
        EXPECT_EQ(agg->denominator, overall.denominator);
        EXPECT_EQ(agg->value, overall.value);
      }
      // Cell by cell both ways, above the breakdown's own thresholds.
      std::set<CellKey> breakdown_keys;
      for (const StatResult& r : stat->calculate_all_dimensions(player)) {
        if (names_unknown_dimension(r)) continue;
        breakdown_keys.insert(
            CellKey{player, type->stat_id, r.position, r.stack_range, r.player_count});
        const CellFigures* c = cell(player, type->stat_id, r);
        ASSERT_NE(c, nullptr) << "cell missing from the cache";
        EXPECT_EQ(c->numerator, r.numerator);
        EXPECT_EQ(c->denominator, r.denominator);
        EXPECT_EQ(c->value, r.value);
        ++checked_cells;
      }
      const auto first = cache.lower_bound(
          CellKey{player, type->stat_id, std::nullopt, std::nullopt, std::nullopt});
      for (auto it = first; it != cache.end() && std::get<0>(it->first) == player &&
                            std::get<1>(it->first) == type->stat_id;
           ++it) {
        const auto& [key, figures] = *it;
        const int depth = depth_of(key);
        const bool listed = type->kind == StatKind::Line
                                ? depth == 3
                                : figures.denominator >= BREAKDOWN_MIN_DENOMINATORS[depth];
        if (listed) {
          EXPECT_TRUE(breakdown_keys.contains(key)) << "cell not in the breakdown";
        }
      }
    }
    stat->set_connection(nullptr);
  }
  EXPECT_GT(checked_cells, 5000);

  // General statistics: one aggregate row per player met by each query.
  for (const char* id : GENERAL_STAT_IDS) {
    SCOPED_TRACE(id);
    auto stat = get_stat(id);
    stat->set_connection(&conn());
    for (const std::string player : {"hero", "villain", "bettor", "checker"}) {
      const StatResult r = stat->calculate(player);
      const auto it = cache.find(CellKey{player, id, std::nullopt, std::nullopt, std::nullopt});
      const bool expected = std::string(id) == "af_general" ? r.sample_size > 0 : r.denominator > 0;
      ASSERT_EQ(it != cache.end(), expected) << player;
      if (!expected) continue;
      EXPECT_EQ(it->second.numerator, r.numerator) << player;
      EXPECT_EQ(it->second.denominator, r.denominator) << player;
      EXPECT_EQ(it->second.value, r.value) << player;
    }
    stat->set_connection(nullptr);
  }
  // Bets without a postflop call: the count itself, over no sample.
  const auto af =
      cache.find(CellKey{"bettor", "af_general", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_NE(af, cache.end());
  EXPECT_EQ(af->second, (CellFigures{6.0, 6, 0}));
  EXPECT_EQ(
      cache.count(CellKey{"checker", "wsd_general", std::nullopt, std::nullopt, std::nullopt}), 0u);
}

TEST_F(BulkGenerationTest, StreetWorkersAndThePerPlayerPathGiveTheSameRows) {
  testing::fill_random_flags(conn(), {"hero", "villain", "third"}, 400, 7);
  add_general_edge_hands();

  BulkStatsGenerator generator;
  generator.generate_all_flag_stats(PLAYER_STATS_CACHE, 1);
  const auto sequential = testing::cache_snapshot(conn());
  const BulkGenerationResult parallel = generator.generate_all_flag_stats(PLAYER_STATS_CACHE, 4);
  const auto four = testing::cache_snapshot(conn());
  ASSERT_GT(sequential.size(), 10000u);
  EXPECT_EQ(sequential, four);

  // A dry run computes and writes nothing.
  const PlayerGenerationResult dry =
      generator.generate_for_players({"villain"}, PLAYER_STATS_CACHE, true);
  EXPECT_TRUE(dry.dry_run);
  EXPECT_GT(dry.dimensions_computed.value_or(0), 0);
  EXPECT_FALSE(dry.bulk_insert_elapsed_s.has_value());

  // The per-player path over villain (named twice) gives villain's rows of
  // the full path; line and general figures are computed for him alone, and
  // nobody else's rows are touched.
  conn().exec("DELETE FROM player_stats_cache WHERE player_name = 'villain'");
  conn().exec("UPDATE player_stats_cache SET stat_value = -1 WHERE player_name = 'hero'");
  conn().commit();
  const PlayerGenerationResult one =
      generator.generate_for_players({"villain", "villain"}, PLAYER_STATS_CACHE);
  EXPECT_EQ(one.players_requested, 1);
  EXPECT_EQ(one.players_processed, 1);
  EXPECT_EQ(one.generated_stat_ids.size(), 224u);
  // General rows of villain alone (his af and wtsd; no showdown rows here).
  EXPECT_EQ(one.query_breakdown.at("general").rows, 2);
  EXPECT_GT(parallel.bulk_query_breakdown.at("general").rows, 2);
  EXPECT_LT(one.query_breakdown.at("lines").rows, parallel.bulk_query_breakdown.at("lines").rows);
  EXPECT_TRUE(one.bulk_insert_elapsed_s.has_value());
  const auto villain_rows = [](const std::vector<std::string>& snapshot) {
    std::vector<std::string> out;
    for (const auto& line : snapshot) {
      if (line.starts_with("villain|")) out.push_back(line);
    }
    return out;
  };
  const auto after = testing::cache_snapshot(conn());
  EXPECT_EQ(villain_rows(after), villain_rows(four));
  EXPECT_EQ(static_cast<std::int64_t>(after.size()), parallel.dimensions_generated);
  const auto hero_total = conn().exec(
      "SELECT COUNT(*), COUNT(*) FILTER (WHERE stat_value = -1) FROM player_stats_cache"
      " WHERE player_name = 'hero'");
  EXPECT_EQ(hero_total[0].get<std::int64_t>(0), hero_total[0].get<std::int64_t>(1));
  conn().rollback();

  // Nothing to compute: the player's rows and everyone else's stay.
  const PlayerGenerationResult nobody = generator.generate_for_players({"nobody"});
  EXPECT_EQ(nobody.dimensions_generated, 0);
  EXPECT_FALSE(nobody.bulk_insert_elapsed_s.has_value());
  EXPECT_EQ(testing::cache_rows(conn()), parallel.dimensions_generated);

  const PlayerGenerationResult empty = generator.generate_for_players({});
  EXPECT_EQ(empty.players_requested, 0);
  EXPECT_EQ(empty.elapsed_s, 0.0);
  EXPECT_EQ(empty.dimensions_generated, 0);
}

TEST_F(BulkGenerationTest, WithoutHandsNothingIsWrittenAndTheTableStays) {
  conn().exec(
      "INSERT INTO player_stats_cache (player_name, stat_name, stat_value, count_value, "
      "sample_size) VALUES ('old', 'vpip', 50, 1, 2)");
  conn().commit();
  BulkStatsGenerator generator;
  const BulkGenerationResult result = generator.generate_all_flag_stats();
  EXPECT_EQ(result.dimensions_generated, 0);
  EXPECT_FALSE(result.bulk_insert_elapsed_s.has_value());
  // The general and line groups ran, so their ids count as generated.
  EXPECT_EQ(result.generated_stat_ids.size(), 13u);
  EXPECT_EQ(testing::cache_rows(conn()), 1);
}

}  // namespace
}  // namespace velmarn
