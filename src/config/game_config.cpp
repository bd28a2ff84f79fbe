/*
 * Turns stack depths, player counts and bet sizes into the keys of the shared tables, and builds
 * the matching stack CASE for SQL.
 */
#include "config/game_config.h"

namespace velmarn {

std::string stack_bb_sql_case(std::string_view stack_bb_expression) {
  static constexpr std::string_view NAME = "stack_bb";
  const std::string replacement = "(" + std::string(stack_bb_expression) + ")";
  std::string sql(STACK_BB_SQL_CASE);
  // The search resumes after the inserted text, so an expression that itself contains stack_bb,
  // such as h.stack_bb, is not expanded again.
  for (auto pos = sql.find(NAME); pos != std::string::npos;
       pos = sql.find(NAME, pos + replacement.size())) {
    sql.replace(pos, NAME.size(), replacement);
  }
  return sql;
}

std::string_view get_stack_range_key(double stack_bb) {
  for (const auto& range : STACK_BB_RANGES) {
    // Upper bounds are excluded: 50 fails the first test and gives "50-70 BB".
    if (range.upper && stack_bb < *range.upper) return range.key;
  }
  return STACK_BB_RANGES.back().key;
}

std::optional<std::string_view> player_count_key(int players) {
  for (const auto& [count, key] : PLAYER_COUNT_FROM_INT) {
    if (count == players) return key;
  }
  return std::nullopt;
}

std::string_view get_bet_raise_size_bucket(std::optional<double> pot_percentage, bool is_allin) {
  if (is_allin) return ALLIN_BUCKET;
  if (!pot_percentage) return BET_RAISE_SIZE_BUCKETS.front().name;
  const double pct = *pot_percentage;
  for (const auto& bucket : BET_RAISE_SIZE_BUCKETS) {
    // A missing bound passes its test. 45 is too large for "Small" and lands in "Half Pot".
    if ((!bucket.from || *bucket.from <= pct) && (!bucket.below || pct < *bucket.below)) {
      return bucket.name;
    }
  }
  return BET_RAISE_SIZE_BUCKETS.back().name;
}

}  // namespace velmarn
