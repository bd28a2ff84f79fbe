/*
 * Checks the helpers that treat position, stack range and player count as three optional
 * dimensions, an unset one meaning that the statistic is aggregated over it. Normalisation turns
 * empty text and 0 into unset, and the type name and depth then follow from which dimensions are
 * set.
 */
#include "database/dimensional_schema_utils.h"

#include <gtest/gtest.h>

namespace velmarn {
namespace {

using std::nullopt;

TEST(DimensionalSchemaUtils, ValidatesEachDimension) {
  EXPECT_TRUE(validate_position(nullopt));
  EXPECT_TRUE(validate_position("UTG+1"));
  EXPECT_FALSE(validate_position("SB"));
  EXPECT_FALSE(validate_position(""));
  EXPECT_TRUE(validate_stack_range("200+ BB"));
  EXPECT_FALSE(validate_stack_range("200+"));
  // Counts from 2 to 6 pass; 1 and 7 are the nearest values outside.
  EXPECT_TRUE(validate_player_count(nullopt));
  EXPECT_TRUE(validate_player_count(2));
  EXPECT_TRUE(validate_player_count(6));
  EXPECT_FALSE(validate_player_count(1));
  EXPECT_FALSE(validate_player_count(7));
}

TEST(DimensionalSchemaUtils, NormalisesAggregatedDimensionsToNone) {
  EXPECT_EQ(normalize_dimensions("", "", 0), Dimensions(nullopt, nullopt, nullopt));
  EXPECT_EQ(normalize_dimensions("BTN", nullopt, 6), Dimensions("BTN", nullopt, 6));
}

TEST(DimensionalSchemaUtils, TypeAndDepthFollowTheSetDimensions) {
  struct Case {
    OptionalText position, stack;
    std::optional<int> count;
    std::string_view type;
    int depth;
  } cases[] = {
      {nullopt, nullopt, nullopt, "AGGREGATE_TOTAL", 0},
      {"BTN", nullopt, nullopt, "BY_POSITION", 1},
      {nullopt, "0-50 BB", nullopt, "BY_STACK", 1},
      {nullopt, nullopt, 3, "BY_PLAYER_COUNT", 1},
      {"CO", "0-50 BB", nullopt, "BY_POSITION_STACK", 2},
      {"BTN", nullopt, 6, "BY_POSITION_PLAYER_COUNT", 2},
      {nullopt, "50-70 BB", 2, "BY_STACK_PLAYER_COUNT", 2},
      {"MP", "200+ BB", 4, "BY_ALL_DIMENSIONS", 3},
  };
  // Depth is the number of set dimensions: CO with 0-50 BB and no count gives BY_POSITION_STACK at
  // depth 2.
  for (const auto& c : cases) {
    EXPECT_EQ(get_dimension_type(c.position, c.stack, c.count), c.type);
    EXPECT_EQ(get_dimension_depth(c.position, c.stack, c.count), c.depth);
  }
}

}  // namespace
}  // namespace velmarn
