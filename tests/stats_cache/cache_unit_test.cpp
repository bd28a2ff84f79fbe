// Pieces of the statistics cache that need no server: the breakdown
// reshaping, the phase lists, sums over players, the statistic SQL map.

#include <gtest/gtest.h>

#include "HUD/hud_stats_engine.h"
#include "cache_data/stats_resolver.h"
#include "shared/errors.h"
#include "shared/hud_stat_ids.h"
#include "stats_builder/batch_stats_generator.h"
#include "stats_builder/bulk_stats_generator.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

using OptText = std::optional<std::string>;

// Shorthand for the tables below. The value comes before the denominator, and either may be empty.
BreakdownRow row(OptText pos, OptText stack, std::optional<int> pc, std::optional<double> value,
                 std::optional<std::int64_t> den) {
  return {std::move(pos), std::move(stack), pc, value, den};
}

// Of the ten rows six are stored: three by position and one in each other map. A row that has a
// stack or a count but no position has no map to go to and is dropped.
TEST(FormatBreakdown, RoutesEachRowByItsDimensions) {
  const std::vector<BreakdownRow> rows = {
      row(std::nullopt, std::nullopt, std::nullopt, 25.0, 100),   // ALL
      row("BTN", std::nullopt, std::nullopt, 30.0, 40),           // by position
      row("BTN", std::nullopt, 3, 31.0, 10),                      // by position and count
      row("BTN", "50-70 BB", std::nullopt, 0.5, 8),               // by position and stack
      row("CO", "90-120 BB", 6, std::nullopt, 2),                 // all three, no value
      row(std::nullopt, "50-70 BB", std::nullopt, 99.0, 9),       // stack only: dropped
      row(std::nullopt, std::nullopt, 4, 99.0, 9),                // count only: dropped
      row(std::nullopt, "0-50 BB", 2, 99.0, 9),                   // no position: dropped
      row("BTN", std::nullopt, 3, 77.0, 77),                      // same key: first kept
      row("MP", std::nullopt, std::nullopt, 12.0, std::nullopt),  // no denominator: sample 0
  };
  const StatBreakdown b = HUDStatsEngine::_format_breakdown(rows, "vpip");
  EXPECT_EQ(b.stat_id, "vpip");
  ASSERT_EQ(b.by_position.size(), 3u);
  // The aggregate row gives "ALL" its own figures, 25.0 over 100, and BTN is not used for it.
  EXPECT_EQ(b.by_position.at("ALL"), (BreakdownEntry{25.0, 100}));
  EXPECT_EQ(b.by_position.at("BTN"), (BreakdownEntry{30.0, 40}));
  // A missing denominator turns into sample 0, while a missing value, as in the CO row, stays
  // empty.
  EXPECT_EQ(b.by_position.at("MP"), (BreakdownEntry{12.0, 0}));
  ASSERT_EQ(b.by_pos_pc.size(), 1u);
  // The later BTN/3 row with 77.0 must not overwrite the first one.
  EXPECT_EQ(b.by_pos_pc.at(PosPc{"BTN", 3}), (BreakdownEntry{31.0, 10}));
  ASSERT_EQ(b.by_pos_stack.size(), 1u);
  EXPECT_EQ(b.by_pos_stack.at(PosStack{"BTN", "50-70 BB"}), (BreakdownEntry{0.5, 8}));
  ASSERT_EQ(b.by_pos_pc_stack.size(), 1u);
  // The key has the count before the stack range, the reverse of their order in the input row.
  EXPECT_EQ(b.by_pos_pc_stack.at(PosPcStack{"CO", 6, "90-120 BB"}),
            (BreakdownEntry{std::nullopt, 2}));
}

TEST(FormatBreakdown, AllFallsBackToTheFirstPositionAndOnlyAggregateFillsOneMap) {
  const StatBreakdown first =
      HUDStatsEngine::_format_breakdown({row("BTN", std::nullopt, std::nullopt, 40.0, 20),
                                         row("CO", std::nullopt, std::nullopt, 10.0, 30)},
                                        "pfr");
  // Without an aggregate row "ALL" repeats the first position row, 40.0 over 20. It is not a sum
  // or mean of BTN and CO, so the order of the input rows matters.
  EXPECT_EQ(first.by_position.at("ALL"), (BreakdownEntry{40.0, 20}));

  const StatBreakdown only = HUDStatsEngine::_format_breakdown(
      {row(std::nullopt, std::nullopt, std::nullopt, 2.5, 12)}, "af_general");
  EXPECT_EQ(only.by_position.size(), 1u);
  EXPECT_EQ(only.by_position.at("ALL"), (BreakdownEntry{2.5, 12}));
  EXPECT_TRUE(only.by_pos_pc.empty() && only.by_pos_stack.empty() && only.by_pos_pc_stack.empty());

  const StatBreakdown none = HUDStatsEngine::_format_breakdown({}, "pfr");
  // With no rows there is nothing to fall back on, so not even "ALL" is made.
  EXPECT_TRUE(none.all_empty());
}

// The sizes are fixed numbers, so adding an id to a phase list means changing them here as well as
// the panel sizes the engine tests expect.
TEST(PhaseIds, ListsAreKnownDisjointAndSplitIntoPanelStatistics) {
  EXPECT_EQ(PREFLOP_PHASE_IDS.size(), 16u);
  EXPECT_EQ(POSTFLOP_PHASE_IDS.size(), 24u);
  EXPECT_NO_THROW(validate_phase_ids(PREFLOP_PHASE_IDS, POSTFLOP_PHASE_IDS));
  EXPECT_EQ(HUDStatsEngine::panel_stat_ids().size(), 37u);
  EXPECT_EQ(HUDStatsEngine::preflop_panel_stat_ids().front(), "vpip");

  try {
    // pfr is in both lists. FAIL ends the test when nothing is thrown, and the message is compared
    // in full, so its Italian wording is part of the check.
    validate_phase_ids({"vpip", "pfr"}, {"cbet_flop", "pfr"});
    FAIL() << "overlap accepted";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "PREFLOP_PHASE_IDS e POSTFLOP_PHASE_IDS devono essere disgiunti");
  }
  try {
    // The first list is valid, so the message has to name the second one, where the unknown id is.
    validate_phase_ids({"vpip"}, {"no_such_stat"});
    FAIL() << "unknown id accepted";
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("POSTFLOP_PHASE_IDS"), std::string::npos) << e.what();
  }
}

// Builds one player's result. The value is taken as given and not computed from num and den, so a
// test can see whether the sum recomputes it.
StatResult member(const std::string& id, std::int64_t num, std::int64_t den, double value) {
  StatResult r;
  r.stat_id = id;
  r.numerator = num;
  r.denominator = den;
  r.sample_size = den;
  r.value = value;
  r.enough_sample = den > 0;
  return r;
}

TEST(SumOverPlayers, PercentagesOfSumsAndTheAggressionFactorStaysARatio) {
  struct Case {
    const char* what;
    std::vector<StatResult> members;
    double value;
    std::int64_t numerator, denominator;
    bool enough;
  };
  // The value comes from the summed counts. For 5 over 2 and 2 over 1 that is 7 / 3, rounded to
  // 2.33, where a mean of the two ratios would give 2.25. With denominators 0 there is nothing to
  // divide, so the value is that of the member added last, 2.0, while the numerators still add to
  // 5.
  const std::vector<Case> cases = {
      {"two members",
       {member("vpip", 3, 10, 30.0), member("vpip", 1, 10, 10.0)},
       20.0,
       4,
       20,
       true},
      {"single member passes through", {member("vpip", 1, 3, 33.33)}, 33.33, 1, 3, true},
      {"aggression ratio",
       {member("af_general", 8, 4, 2.0), member("af_general", 4, 2, 2.0)},
       2.0,
       12,
       6,
       true},
      {"aggression 7 over 3",
       {member("af_general", 5, 2, 2.5), member("af_general", 2, 1, 2.0)},
       2.33,
       7,
       3,
       true},
      {"zero denominators keep the added value",
       {member("af_general", 3, 0, 3.0), member("af_general", 2, 0, 2.0)},
       2.0,
       5,
       0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StatResultMap sum;
    // Both members share one id, so they must end in a single entry. The first one added is kept
    // as it is, which is how 33.33 passes through.
    for (const auto& m : c.members) add_to_sum(sum, m);
    ASSERT_EQ(sum.size(), 1u);
    const StatResult& r = sum.begin()->second;
    EXPECT_DOUBLE_EQ(r.value, c.value);
    EXPECT_EQ(r.numerator, c.numerator);
    EXPECT_EQ(r.denominator, c.denominator);
    EXPECT_EQ(r.sample_size, c.denominator);
    EXPECT_EQ(r.enough_sample, c.enough);
  }
}

// The totals are exact, so a statistic that drops out of the map, or changes between declared and
// not, fails here: 149 declared ones leave 62 others.
TEST(StatisticSqlMap, EveryFlagStatisticMappedDeclaredOnesApart) {
  const StatSqlMap& map = statistic_sql_map();
  EXPECT_EQ(map.size(), 211u);
  int declared = 0;
  for (const auto& [id, sql] : map) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(sql.numerator.empty());
    if (sql.declared) {
      ++declared;
    } else {
      EXPECT_TRUE(sql.row_conditions.empty()) << "row conditions are folded in";
    }
  }
  EXPECT_EQ(declared, 149);
  EXPECT_TRUE(map.at("vpip").declared);
  // Registry order within a street.
  const auto groups = street_groups();
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].street, "preflop");
  EXPECT_EQ(groups[0].stat_ids.front(), STATS_BY_STREET.find("preflop")->front()->stat_id);
}

// Leading ANDs are stripped in either case and repeatedly, so "  AND  and f.a" becomes "f.a".
// Entries with nothing left disappear. "ANDROID = 1" survives because AND has to be a whole word.
TEST(StatisticSqlMap, RowConditionsAreCleanedAndFoldedIntoBothColumns) {
  EXPECT_EQ(clean_row_conditions({"  AND  and f.a", "AND", "  ", "f.b ", "ANDROID = 1"}),
            (std::vector<std::string>{"f.a", "f.b", "ANDROID = 1"}));
  StatSql s;
  s.numerator = "f.x";
  s.row_conditions = {"f.a", "f.b"};
  // Each condition gets its own parentheses, so an OR inside one cannot change how the others
  // bind. The row conditions limit both columns, which keeps the numerator within the denominator.
  EXPECT_EQ(numerator_column_sql(s), "COUNT(*) FILTER (WHERE (f.a) AND (f.b) AND (f.x))");
  EXPECT_EQ(denominator_column_sql(s), "COUNT(*) FILTER (WHERE (f.a) AND (f.b))");
  s.row_conditions.clear();
  // With no condition at all the FILTER clause is left out, since an empty WHERE is not valid SQL.
  EXPECT_EQ(denominator_column_sql(s), "COUNT(*)");
  s.denominator = "(f.p)";
  // A denominator that already has its parentheses comes out with a single pair.
  EXPECT_EQ(denominator_column_sql(s), "COUNT(*) FILTER (WHERE (f.p))");
}

TEST(StatisticSqlMap, StreetQueriesProbeOtherTablesRowByRowOnlyWhenAsked) {
  const StreetGroup preflop = street_groups().front();
  // The full query covers all players and takes no parameter; the other one expects the player
  // list as $1. In PostgreSQL the OFFSET 0 checked at the end keeps the subquery from being merged
  // into the outer query, which would repeat its conditions inside the aggregates.
  const std::string all = build_street_query(preflop, false);
  const std::string few = build_street_query(preflop, true, true);
  EXPECT_EQ(all.find("(SELECT ("), std::string::npos);
  EXPECT_NE(few.find("(SELECT (("), std::string::npos);
  EXPECT_NE(few.find("f.player_name = ANY($1)"), std::string::npos);
  EXPECT_EQ(all.find("$1"), std::string::npos);
  // Every condition is computed once per row below the grouping sets.
  EXPECT_NE(all.find(" OFFSET 0) r GROUP BY GROUPING SETS"), std::string::npos);
}

// An unset dimension marks an aggregate and is stored. An empty position or a player count of 0 is
// refused, because cache lookups read those two as a request for the aggregate and could never ask
// for such a cell.
TEST(FallbackRow, CellsWithoutADimensionValueAreNotStored) {
  StatResult r = member("vpip", 1, 2, 50.0);
  EXPECT_TRUE(fallback_row("p", r).has_value());
  r.position = "";
  EXPECT_FALSE(fallback_row("p", r).has_value());
  r.position = "BTN";
  // The position is valid again here, so the count of 0 alone must cause the refusal.
  r.player_count = 0;
  EXPECT_FALSE(fallback_row("p", r).has_value());
  r.player_count = 3;
  const auto stored = fallback_row("p", r);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->position, "BTN");
  EXPECT_EQ(stored->player_count, 3);
  EXPECT_EQ(stored->denominator, 2);
}

}  // namespace
}  // namespace velmarn
