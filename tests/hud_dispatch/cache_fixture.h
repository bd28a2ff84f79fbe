/*
 * Inserts one hand-written cell into player_stats_cache, commits it and then expires the
 * in-rebuild set, so a test can set up exact cache contents.
 */
#pragma once

// Rows of player_stats_cache written straight into a test database.

#include <cstdint>
#include <optional>
#include <string>

#include "cache_data/stats_resolver.h"
#include "database/pg_connection.h"

namespace velmarn::testing {

using OptText = std::optional<std::string>;

// An absent dimension is stored as NULL. The numerator goes to count_value and the denominator to
// sample_size; value is stored as given, not worked out from the two.
inline void put_cell(pg::Connection& conn, const std::string& player, const std::string& stat,
                     OptText position, OptText stack, std::optional<int> player_count,
                     std::int64_t numerator, std::int64_t denominator, double value,
                     std::optional<bool> valid = true) {
  conn.exec(
      "INSERT INTO player_stats_cache (player_name, stat_name, position, stack_range, "
      "player_count, stat_value, count_value, sample_size, is_valid) VALUES "
      "($1, $2, $3, $4, $5, $6, $7, $8, $9)",
      player, stat, position, stack, player_count, value, numerator, denominator, valid);
  conn.commit();
  detail::expire_in_rebuild_set();
}

}  // namespace velmarn::testing
