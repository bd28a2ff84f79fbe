#pragma once

// The dimension model of player_stats_cache: a row aggregates over a dimension
// by leaving it NULL (never empty text, never 0).

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace velmarn {

inline constexpr std::string_view DIMENSION_AGGREGATE_TOTAL = "AGGREGATE_TOTAL";
inline constexpr std::string_view DIMENSION_BY_POSITION = "BY_POSITION";
inline constexpr std::string_view DIMENSION_BY_STACK = "BY_STACK";
inline constexpr std::string_view DIMENSION_BY_PLAYER_COUNT = "BY_PLAYER_COUNT";
inline constexpr std::string_view DIMENSION_BY_POSITION_STACK = "BY_POSITION_STACK";
inline constexpr std::string_view DIMENSION_BY_POSITION_PLAYER_COUNT = "BY_POSITION_PLAYER_COUNT";
inline constexpr std::string_view DIMENSION_BY_STACK_PLAYER_COUNT = "BY_STACK_PLAYER_COUNT";
inline constexpr std::string_view DIMENSION_BY_ALL_DIMENSIONS = "BY_ALL_DIMENSIONS";

using OptionalText = std::optional<std::string>;
using Dimensions = std::tuple<OptionalText, OptionalText, std::optional<int>>;

// True for none or one of ALL_POSITIONS.
bool validate_position(const OptionalText& value);
// True for none or one of STACK_RANGE_KEYS.
bool validate_stack_range(const OptionalText& value);
// True for none or 2 to 6.
bool validate_player_count(std::optional<int> value);

// Empty position or stack range and a player count of 0 become none.
Dimensions normalize_dimensions(const OptionalText& position, const OptionalText& stack_range,
                                std::optional<int> player_count);

// The type by which of the three are set ("AGGREGATE_TOTAL" ... "BY_ALL_DIMENSIONS").
std::string_view get_dimension_type(const OptionalText& position, const OptionalText& stack_range,
                                    std::optional<int> player_count);
// How many of the three are set (0 to 3).
int get_dimension_depth(const OptionalText& position, const OptionalText& stack_range,
                        std::optional<int> player_count);

}  // namespace velmarn
