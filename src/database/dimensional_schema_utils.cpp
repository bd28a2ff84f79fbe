/*
 * Checks and classifies the three optional dimensions of a statistics row by plain presence tests,
 * without touching the database. An absent value means aggregated over that dimension, so the
 * validators accept it. The type and depth functions count an empty text or a 0 as set, so raw
 * input should go through normalize_dimensions first.
 */
#include "database/dimensional_schema_utils.h"

#include <algorithm>

#include "config/game_config.h"

namespace velmarn {

bool validate_position(const OptionalText& value) {
  return !value ||
         std::find(ALL_POSITIONS.begin(), ALL_POSITIONS.end(), *value) != ALL_POSITIONS.end();
}

bool validate_stack_range(const OptionalText& value) {
  return !value || std::find(STACK_RANGE_KEYS.begin(), STACK_RANGE_KEYS.end(), *value) !=
                       STACK_RANGE_KEYS.end();
}

bool validate_player_count(std::optional<int> value) {
  return !value || (*value >= 2 && *value <= 6);
}

Dimensions normalize_dimensions(const OptionalText& position, const OptionalText& stack_range,
                                std::optional<int> player_count) {
  // For example "", a stack range and 0 become none, the range and none: BY_STACK with depth 1.
  // Unnormalized they would give BY_ALL_DIMENSIONS and 3.
  return {position && !position->empty() ? position : std::nullopt,
          stack_range && !stack_range->empty() ? stack_range : std::nullopt,
          player_count && *player_count != 0 ? player_count : std::nullopt};
}

std::string_view get_dimension_type(const OptionalText& position, const OptionalText& stack_range,
                                    std::optional<int> player_count) {
  const bool p = position.has_value();
  const bool s = stack_range.has_value();
  const bool c = player_count.has_value();
  // Larger combinations are tested first; a single test placed earlier would hide them.
  if (p && s && c) return DIMENSION_BY_ALL_DIMENSIONS;
  if (p && s) return DIMENSION_BY_POSITION_STACK;
  if (p && c) return DIMENSION_BY_POSITION_PLAYER_COUNT;
  if (s && c) return DIMENSION_BY_STACK_PLAYER_COUNT;
  if (p) return DIMENSION_BY_POSITION;
  if (s) return DIMENSION_BY_STACK;
  if (c) return DIMENSION_BY_PLAYER_COUNT;
  return DIMENSION_AGGREGATE_TOTAL;
}

int get_dimension_depth(const OptionalText& position, const OptionalText& stack_range,
                        std::optional<int> player_count) {
  return int(position.has_value()) + int(stack_range.has_value()) + int(player_count.has_value());
}

}  // namespace velmarn
