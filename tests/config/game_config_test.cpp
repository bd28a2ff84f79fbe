/*
 * Pins the lookup functions and constant tables of the configuration headers, from bet sizes and
 * stack depths to HUD reliability and colours. The larger tests walk rows of input and expected
 * result that sit on both sides of a boundary, and print the input on failure, so a moved
 * threshold points at its row. Other checks compare parallel tables index by index, since entries
 * at one index must describe the same thing. The tests share no state and can run in any order.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/colors.h"
#include "config/game_config.h"
#include "config/hud_config.h"

namespace velmarn {
namespace {

TEST(GameConfig, BetSizeBuckets) {
  struct Case {
    std::optional<double> pct;
    bool allin;
    std::string_view bucket;
  };
  // NaN compares false with any bound, and the result expected for it is the last, open-ended
  // bucket rather than Tiny. Turning the comparisons round in the function could change that.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Lower bounds belong to the bucket they open: 9.99 is Tiny, 10 is Small. A missing or negative
  // percentage counts as Tiny, and the all-in flag wins over the percentage, so 30 with the flag
  // gives Allin.
  const Case cases[] = {
      {std::nullopt, false, "Tiny"}, {-5, false, "Tiny"},          {9.99, false, "Tiny"},
      {10, false, "Small"},          {44.99, false, "Small"},      {45, false, "Half Pot"},
      {55, false, "2/3 Pot"},        {70, false, "3/4 Pot"},       {95, false, "Full Pot"},
      {104.9, false, "Full Pot"},    {105, false, "Overpot"},      {199.99, false, "Overpot"},
      {200, false, "2x Pot"},        {250, false, "Overpot Plus"}, {1e9, false, "Overpot Plus"},
      {nan, false, "Overpot Plus"},  {30, true, "Allin"},          {std::nullopt, true, "Allin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_bet_raise_size_bucket(c.pct, c.allin), c.bucket)
        << (c.pct ? std::to_string(*c.pct) : "none") << " allin=" << c.allin;
  }
}

TEST(GameConfig, BucketNamesAndLabelsLineUp) {
  // The extra entry is the all-in bucket, which has no row in the percentage table. This must be
  // an ASSERT, because the loop indexes both tables with one counter.
  ASSERT_EQ(SIZING_BUCKET_CANONICAL_ORDER.size(), BET_RAISE_SIZE_BUCKETS.size() + 1);
  for (std::size_t i = 0; i < BET_RAISE_SIZE_BUCKETS.size(); ++i) {
    EXPECT_EQ(SIZING_BUCKET_CANONICAL_ORDER[i], BET_RAISE_SIZE_BUCKETS[i].name);
    const std::string_view label =
        SIZING_BUCKET_CANONICAL_LABELS.at(BET_RAISE_SIZE_BUCKETS[i].name);
    EXPECT_EQ(label.find('('), 11u) << label;  // ranges start in one column
  }
  EXPECT_EQ(SIZING_BUCKET_CANONICAL_ORDER.back(), ALLIN_BUCKET);
  // Eight characters and three spaces put the parenthesis at index 11, the column the loop
  // demands.
  EXPECT_EQ(SIZING_BUCKET_CANONICAL_LABELS.at("Overpot Plus"), "Overpot+   (250%+)");
  EXPECT_EQ(SIZING_BUCKET_CANONICAL_LABELS.at("Allin"), "Allin");
}

TEST(GameConfig, StackRangesAndPlayerCounts) {
  struct Case {
    double bb;
    std::string_view key;
  };
  // A negative stack lands in the first range, and 50 already belongs to the second.
  for (const Case& c : {Case{-1, "0-50 BB"}, Case{0, "0-50 BB"}, Case{49.99, "0-50 BB"},
                        Case{50, "50-70 BB"}, Case{119.9, "90-120 BB"}, Case{160, "160-200 BB"},
                        Case{200, "200+ BB"}, Case{5000, "200+ BB"}}) {
    EXPECT_EQ(get_stack_range_key(c.bb), c.key) << c.bb;
  }
  for (std::size_t i = 0; i < STACK_RANGE_KEYS.size(); ++i) {
    EXPECT_EQ(STACK_BB_RANGES[i].key, STACK_RANGE_KEYS[i]);
    // GENERAL takes index 0, so every real range sits one place later here.
    EXPECT_EQ(STACK_RANGES_LIST_WITH_GENERAL[i + 1], STACK_RANGES_LIST[i]);
  }
  EXPECT_EQ(STACK_RANGES_LIST_WITH_GENERAL[0], (KeyLabel{"GENERAL", "General"}));
  // The caller's expression replaces the column, so the name stack_bb must not remain in the SQL.
  EXPECT_EQ(stack_bb_sql_case("p.stack / h.stake").find("stack_bb"), std::string::npos);
  EXPECT_NE(stack_bb_sql_case("x").find("WHEN (x) < 50 THEN '0-50 BB'"), std::string::npos);

  EXPECT_EQ(player_count_key(2), "HU");
  EXPECT_EQ(player_count_key(6), "6way");
  EXPECT_EQ(player_count_key(7), std::nullopt);
  EXPECT_EQ(PLAYER_COUNT_VALUES.at("4way"), 4);
  EXPECT_EQ(PLAYER_COUNT_LABELS.at("3way"), "3-way");
  EXPECT_EQ(POSITIONS_BY_COUNT.at("HU"), (std::vector<std::string_view>{"CO", "BTN"}));
  EXPECT_EQ(POSITIONS_BY_COUNT.at("6way").size(), ALL_POSITIONS.size());
}

TEST(HudConfig, ReliabilityByDepth) {
  struct Case {
    std::int64_t sample;
    int depth;
    ReliabilityLevel level;
  };
  // The bounds depend on depth: 50 is MEDIUM at depth 1, but 74 is still LOW at depth 2 and 149 at
  // depth 3.
  const Case cases[] = {
      {0, 1, ReliabilityLevel::NONE},     {49, 1, ReliabilityLevel::LOW},
      {50, 1, ReliabilityLevel::MEDIUM},  {199, 1, ReliabilityLevel::MEDIUM},
      {200, 1, ReliabilityLevel::HIGH},   {99, 0, ReliabilityLevel::LOW},
      {500, 0, ReliabilityLevel::HIGH},   {74, 2, ReliabilityLevel::LOW},
      {300, 2, ReliabilityLevel::HIGH},   {149, 3, ReliabilityLevel::LOW},
      {150, 3, ReliabilityLevel::MEDIUM}, {49, 7, ReliabilityLevel::LOW},  // no row: 50 / 200
      {50, 7, ReliabilityLevel::MEDIUM},  {200, 7, ReliabilityLevel::HIGH},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_sample_size_reliability(c.sample, c.depth), c.level)
        << c.sample << " at depth " << c.depth;
  }
}

TEST(HudConfig, ShowThresholdsAndColours) {
  EXPECT_FALSE(should_show_stat(29, 1));
  EXPECT_TRUE(should_show_stat(30, 1));
  EXPECT_FALSE(should_show_stat(99, 3));
  EXPECT_TRUE(should_show_stat(50, 9));
  EXPECT_FALSE(should_show_stat(49, 9));

  for (auto level : {ReliabilityLevel::HIGH, ReliabilityLevel::MEDIUM, ReliabilityLevel::LOW,
                     ReliabilityLevel::NONE}) {
    EXPECT_NE(get_reliability_color(to_string(level)), "");
  }
  EXPECT_EQ(get_reliability_color("HIGH"), "#55FF55");
  EXPECT_EQ(get_reliability_color("MEDIUM"), "#FFFF55");
  EXPECT_EQ(get_reliability_color("LOW"), "#FF8855");
  EXPECT_EQ(get_reliability_color("NONE"), "#888888");
  // Lookup is case-sensitive, and an unmatched name gets the NONE grey instead of an error.
  EXPECT_EQ(get_reliability_color("high"), "#888888");
}

TEST(Colors, ProfitColour) {
  // Break-even takes the profit colour; only a negative amount turns red.
  EXPECT_EQ(profit_color(0), "#4caf50");
  EXPECT_EQ(profit_color(12.5), "#4caf50");
  EXPECT_EQ(profit_color(-0.01), "#ef5350");
  EXPECT_EQ(PREFLOP_ACTION_COLORS.at("three_bet"), "#1565c0");
}

}  // namespace
}  // namespace velmarn
