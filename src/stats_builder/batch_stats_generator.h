#pragma once

// Full regeneration of the statistics cache: the bulk path first, then, for
// every player, the statistics the bulk path did not produce, computed from
// each statistic's own breakdown and appended by COPY in batches.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "database/bulk_operations.h"
#include "shared/ordered_map.h"
#include "stats_builder/bulk_stats_generator.h"
#include "stats_builder/dimensional_calculator.h"

namespace velmarn {

// (done, total, "Processed {player_name}")
using BatchProgressCallback = std::function<void(int, int, const std::string&)>;

struct BatchGenerationResult {
  std::int64_t players_processed = 0;
  std::optional<std::int64_t> players_with_saved_stats;  // records involving the bulk path
  std::int64_t stats_calculated = 0;
  std::int64_t stats_saved = 0;
  std::int64_t dimensions_generated = 0;
  std::int64_t errors = 0;
  double elapsed_time = 0.0;
  double elapsed_s = 0.0;
  double stats_per_second = 0.0;
  double bulk_elapsed_s = 0.0;
  std::int64_t bulk_dimensions = 0;
  OrderedMap<std::string, GroupBreakdown> bulk_query_breakdown;
  std::optional<double> bulk_insert_elapsed_s;
  double fallback_elapsed_s = 0.0;
  std::vector<std::string> fallback_stats;
  std::int64_t fallback_dimensions = 0;
  std::vector<std::string> bulk_generated_stats;
  OrderedMap<std::string, std::vector<std::string>> error_details;
  // The bulk path's replacement phases (benchmarks and logs).
  ReplacementTimings bulk_replacement;
};

// A fallback breakdown row as the cache writer takes it; none when the row
// names a dimension without a value (such a cell has no place of its own in
// the cache and would take the aggregate row's key).
std::optional<StatsDataRow> fallback_row(const std::string& player, const StatResult& row);

class BatchStatsGenerator {
 public:
  explicit BatchStatsGenerator(std::shared_ptr<DimensionalStatsCalculator> calculator = nullptr,
                               std::shared_ptr<BulkOperationsManager> writer = nullptr);

  BatchGenerationResult generate_all_stats(int max_workers = 8, int batch_size = 1000,
                                           const std::string& table_name = PLAYER_STATS_CACHE,
                                           BatchProgressCallback progress = nullptr);

  // stat_names: none = every registered id.
  BatchGenerationResult generate_stats_for_players(
      const std::vector<std::string>& player_names,
      const std::optional<std::vector<std::string>>& stat_names = std::nullopt, int max_workers = 8,
      int batch_size = 1000, const std::string& table_name = PLAYER_STATS_CACHE,
      BatchProgressCallback progress = nullptr);

 private:
  BatchGenerationResult counters_record() const;
  void save_batch(std::vector<StatsDataRow>& pending, const std::string& table_name);
  void log_summary() const;
  // Removes the rows of the statistics the fallback is about to compute for
  // every player, so that rows a failed or partial bulk path left behind
  // never meet the fallback's rows for the same cells.
  void clear_fallback_statistics(const std::vector<std::string>& stat_ids,
                                 const std::string& table_name);

  std::shared_ptr<DimensionalStatsCalculator> m_calculator;
  std::shared_ptr<BulkOperationsManager> m_writer;
  std::shared_ptr<spdlog::logger> m_log;

  std::int64_t m_players_processed = 0;
  std::atomic<std::int64_t> m_stats_calculated{0};
  std::int64_t m_stats_saved = 0;
  std::int64_t m_dimensions_generated = 0;
  std::int64_t m_errors = 0;
  std::optional<std::chrono::steady_clock::time_point> m_start_time;
  std::optional<std::chrono::steady_clock::time_point> m_end_time;
  OrderedMap<std::string, std::vector<std::string>> m_error_details;
};

}  // namespace velmarn
