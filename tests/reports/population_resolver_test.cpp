/*
 * Checks how a criteria document becomes a sorted list of player names, using a small set of rows
 * in player_stats_cache. The fixture writes and commits those rows; the tests pass JSON criteria
 * to resolve_population_members or preview_population_count and compare the names that come back.
 * One test takes the table away, so that only the name lists can answer. The last one sends
 * criteria through storage and resolves what was read back, which holds saving and resolving to
 * the same document shape.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cache_data/population_resolver.h"
#include "database/connection_pool.h"
#include "database/population_storage.h"
#include "shared/errors.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using ordered_json = nlohmann::ordered_json;
using Names = std::vector<std::string>;

class PopulationResolverTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // name, vpip (none: no row), pfr (none: no row), vpip sample
    struct Row {
      const char* name;
      std::optional<double> vpip;
      std::optional<double> pfr;
      int hands;
    };
    // Values sit on the edges the cases probe: alice is exactly at 20 and at 500 hands, carl just
    // below at 19.99, Bob one hand short of 500. The row with the empty name has a vpip of 50 yet
    // appears in no expected list.
    const Row rows[] = {
        {"alice", 20.0, 15.0, 500},     {"Bob", 30.0, 25.0, 499},
        {"carl", 19.99, 10.0, 900},     {"dora", 100.0, std::nullopt, 2000},
        {"Eve", std::nullopt, 12.0, 0}, {"", 50.0, 50.0, 10},
    };
    auto conn = get_postgres_connection();
    for (const auto& r : rows) {
      // A missing value writes no row at all, which differs from a row holding 0: dora has no pfr
      // row and Eve no vpip row.
      if (r.vpip) add(conn.get(), r.name, "vpip", *r.vpip, r.hands);
      if (r.pfr) add(conn.get(), r.name, "pfr", *r.pfr, r.hands);
    }
    // A dimensional row alone does not make a player known; an invalid
    // all-hands row still counts.
    conn->exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, position, stat_value,"
        " sample_size) VALUES ('zed', 'vpip', 'BTN', 25, 100)");
    conn->exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, stat_value, sample_size,"
        " is_valid) VALUES ('frank', 'vpip', 25, 700, false)");
    conn->commit();
  }
  // Leaves position unset, which makes this a player's overall row, unlike the BTN row written for
  // zed.
  static void add(pg::Connection& conn, const std::string& name, const std::string& stat,
                  double value, int hands) {
    conn.exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, stat_value, sample_size)"
        " VALUES ($1, $2, $3, $4)",
        name, stat, value, hands);
  }
  // An absent bound becomes JSON null, and a pair of nulls restricts nothing: dora passes a pfr of
  // null to null without having a pfr row.
  static ordered_json ranges(std::optional<double> vpip_min, std::optional<double> vpip_max,
                             std::optional<double> pfr_min = std::nullopt,
                             std::optional<double> pfr_max = std::nullopt) {
    auto j = [](std::optional<double> v) { return v ? ordered_json(*v) : ordered_json(); };
    return {{"vpip", {{"min", j(vpip_min)}, {"max", j(vpip_max)}}},
            {"pfr", {{"min", j(pfr_min)}, {"max", j(pfr_max)}}},
            {"limp", {{"min", nullptr}, {"max", nullptr}}}};
  }
};

TEST_F(PopulationResolverTest, RangesMinimumAndNameLists) {
  struct Case {
    const char* what;
    ordered_json criteria;
    Names members;
  };
  // Expected names are in byte order, capitals before small letters. In the min_hands case Bob's
  // 499 falls below 500, Eve has no overall vpip row, and dora and frank have no pfr row for the 0
  // to 100 range; alice and carl remain, and Bob2 joins through include_names.
  const std::vector<Case> cases = {
      {"no range: every player with an overall row",
       ordered_json::object(),
       {"Bob", "Eve", "alice", "carl", "dora", "frank"}},
      {"not an object: the empty document",
       ordered_json::array({1, 2}),
       {"Bob", "Eve", "alice", "carl", "dora", "frank"}},
      {"min only, bound included",
       {{"stat_ranges", ranges(20, std::nullopt)}},
       {"Bob", "alice", "dora", "frank"}},
      {"max only, bound included", {{"stat_ranges", ranges(std::nullopt, 20)}}, {"alice", "carl"}},
      {"two ranges intersect; no pfr row, no member",
       {{"stat_ranges", ranges(20, std::nullopt, 12, 20)}},
       {"alice"}},
      {"min above max: no range member, the included stay",
       {{"stat_ranges", ranges(40, 30)}, {"include_names", {"ghost"}}},
       {"ghost"}},
      {"min_hands drops 499 and players without an overall vpip row",
       {{"min_hands", 500},
        {"stat_ranges", ranges(std::nullopt, std::nullopt, 0, 100)},
        {"include_names", {"Bob2"}}},
       {"Bob2", "alice", "carl"}},
      {"excluded wins over included; included need not exist",
       {{"include_names", {"alice", "x y", "Zed"}},
        {"exclude_names", {"alice", "dora"}},
        {"stat_ranges", ranges(25, std::nullopt)}},
       {"Bob", "Zed", "frank", "x y"}},
      {"malformed entries are skipped",
       {{"stat_ranges", {{"vpip", 5}, {"pfr", {{"min", "high"}}}}},
        {"include_names", {"ok", 7}},
        {"min_hands", "many"}},
       {"Bob", "Eve", "alice", "carl", "dora", "frank", "ok"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_population_members(c.criteria), c.members) << c.what;
  }
  const auto [count, members] = preview_population_count({{"stat_ranges", ranges(40, 30)}});
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(members.empty());
}

TEST_F(PopulationResolverTest, FailedQueriesFallBackToTheNameLists) {
  auto conn = get_postgres_connection();
  conn->exec("ALTER TABLE player_stats_cache RENAME TO player_stats_cache_moved");
  // The commit makes the rename visible to other connections and releases the lock ALTER TABLE
  // holds on the table.
  conn->commit();
  const ordered_json criteria = {
      {"min_hands", 100}, {"include_names", {"b", "A", "c"}}, {"exclude_names", {"c"}}};
  // With no table to query, include_names minus exclude_names is what is left: A, b and c without
  // c, sorted.
  EXPECT_EQ(resolve_population_members(criteria), (Names{"A", "b"}));
  EXPECT_EQ(preview_population_count(criteria).first, 2u);
  conn->exec("ALTER TABLE player_stats_cache_moved RENAME TO player_stats_cache");
  conn->commit();
}

TEST_F(PopulationResolverTest, StoredCriteriaRoundTripAndResolve) {
  // The stored form drops the key extra and fills in version and an empty include_names, as the
  // expected document below shows.
  const ordered_json document = {{"extra", true},
                                 {"stat_ranges", ranges(20, 30)},
                                 {"min_hands", 500},
                                 {"exclude_names", {"Bob"}}};
  save_population_type("  Regs ", document, "tight");
  const auto stored = get_population_type_full("Regs");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->description, "tight");
  // JSONB keeps its own key order inside the ranges: compared unordered.
  const ordered_json expected = {{"version", 1},
                                 {"min_hands", 500},
                                 {"stat_ranges", ranges(20, 30)},
                                 {"include_names", ordered_json::array()},
                                 {"exclude_names", {"Bob"}}};
  // Plain json sorts its object keys, so parsing both dumps into it compares content without
  // order.
  EXPECT_EQ(nlohmann::json::parse(stored->criteria.dump()), nlohmann::json::parse(expected.dump()));
  EXPECT_EQ(stored->criteria.begin().key(), "version");
  // Bob has 499 hands; frank's invalid rows still count.
  EXPECT_EQ(resolve_population_members(stored->criteria), (Names{"alice", "frank"}));

  struct Bad {
    ordered_json criteria;
    const char* message;
  };
  const std::vector<Bad> bad = {
      {{{"stat_ranges", {{"af_general", {{"min", 1}}}}}},
       "Stat 'af_general' non ammessa nei range popolazione."},
      {{{"min_hands", -1}}, "Il campo 'min_hands' deve essere un intero non negativo."},
      {{{"stat_ranges", ranges(40, 30)}}, "Range non valido per 'vpip': min > max."},
  };
  for (const auto& b : bad) {
    try {
      // Reaching ADD_FAILURE means the save went through; an exception of another type would leave
      // the catch and fail the test as well.
      save_population_type("Bad", b.criteria);
      ADD_FAILURE() << "saved " << b.criteria.dump();
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
  EXPECT_FALSE(get_population_type_full("Bad"));
}

}  // namespace
}  // namespace velmarn
