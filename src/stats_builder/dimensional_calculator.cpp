/*
 * Computes the requested statistics for one player, in sequence, and returns the rows whose sample
 * is large enough for their depth. Each statistic borrows a connection, computes its rows, and
 * gives up the connection before the rows are filtered. A std::exception costs only the statistic
 * that raised it.
 */
#include "stats_builder/dimensional_calculator.h"

#include <algorithm>
#include <chrono>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/dimensional_schema_utils.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {

DimensionalStatsCalculator::DimensionalStatsCalculator()
    : m_log(get_logger("stats_builder.dimensional_calculator")) {}

OrderedMap<std::string, std::vector<StatResult>>
DimensionalStatsCalculator::calculate_player_dimensional_stats(
    const std::string& player_name, const std::vector<std::string>& stat_names) {
  const auto start = std::chrono::steady_clock::now();
  VLOG_DEBUG(m_log, "Calculating {} statistics for {} (max_workers=1)", stat_names.size(),
             player_name);
  OrderedMap<std::string, std::vector<StatResult>> out;
  std::size_t kept_total = 0;
  // One statistic at a time: a player task holds at most one connection.
  for (const auto& stat_name : stat_names) {
    std::vector<StatResult> kept;
    try {
      auto stat = get_stat(stat_name);
      if (!stat) {
        VLOG_WARNING(m_log, "Unknown statistic: {}", stat_name);
        // An unknown name still gets a key with an empty list, as a failed one does, so callers
        // can't tell these from a statistic with no rows.
        out.insert_or_assign(stat_name, {});
        continue;
      }
      std::vector<StatResult> rows;
      {
        auto conn = get_postgres_connection();
        // The statistic holds a raw pointer to conn, so it is cleared on both the normal and the
        // throwing path before conn goes out of scope.
        stat->set_connection(&*conn);
        try {
          rows = stat->calculate_all_dimensions(player_name);
        } catch (...) {
          stat->set_connection(nullptr);
          throw;
        }
        stat->set_connection(nullptr);
        // Nothing of the statistic's reads stays open on the connection.
        conn->rollback();
      }
      for (auto& row : rows) {
        // The depth indexes MIN_SAMPLE_BY_DEPTH directly, so it must stay within that table.
        const int depth = get_dimension_depth(row.position, row.stack_range, row.player_count);
        if (row.sample_size >= MIN_SAMPLE_BY_DEPTH[static_cast<std::size_t>(depth)]) {
          kept.push_back(std::move(row));
        } else {
          VLOG_DEBUG(m_log, "Dropped {} cell of {} (depth {}, sample {})", stat_name, player_name,
                     depth, row.sample_size);
        }
      }
    } catch (const std::exception& e) {
      VLOG_ERROR(m_log, "Error calculating {} for {}: {}", stat_name, player_name, e.what());
      kept.clear();
    }
    kept_total += kept.size();
    // A name requested twice keeps its last result, though kept_total counts both runs.
    out.insert_or_assign(stat_name, std::move(kept));
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The 0.001 floor avoids dividing by zero: 5 rows in 0.0002 s log as 5000 rows/s.
  VLOG_DEBUG(m_log, "{} rows for {} in {:.3f}s ({:.0f} rows/s)", kept_total, player_name, elapsed,
             static_cast<double>(kept_total) / std::max(elapsed, 0.001));
  return out;
}

}  // namespace velmarn
