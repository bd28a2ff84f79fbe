#include "stats_builder/batch_stats_generator.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double round_3(double seconds) {
  return std::round(seconds * 1000.0) / 1000.0;
}

const std::string BANNER(80, '=');

std::string with_thousands(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Finished player tasks, handed to the collecting thread in completion order.
struct PlayerOutcome {
  std::string player;
  OrderedMap<std::string, std::vector<StatResult>> stats;
  std::string error;
  bool failed = false;
};

class OutcomeQueue {
 public:
  void push(PlayerOutcome outcome) {
    {
      std::lock_guard lock(m_mutex);
      m_items.push_back(std::move(outcome));
    }
    m_cv.notify_one();
  }
  PlayerOutcome pop() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return !m_items.empty(); });
    PlayerOutcome out = std::move(m_items.front());
    m_items.pop_front();
    return out;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<PlayerOutcome> m_items;
};

}  // namespace

std::optional<StatsDataRow> fallback_row(const std::string& player, const StatResult& row) {
  if ((row.position && row.position->empty()) || (row.stack_range && row.stack_range->empty()) ||
      (row.player_count && *row.player_count == 0)) {
    return std::nullopt;
  }
  StatsDataRow out;
  out.player = player;
  out.stat_name = row.stat_id;
  out.position = row.position;
  out.stack_range = row.stack_range;
  out.player_count = row.player_count;
  out.value = row.value;
  out.numerator = row.numerator;
  out.denominator = row.denominator;
  return out;
}

BatchStatsGenerator::BatchStatsGenerator(std::shared_ptr<DimensionalStatsCalculator> calculator,
                                         std::shared_ptr<BulkOperationsManager> writer)
    : m_calculator(calculator ? std::move(calculator)
                              : std::make_shared<DimensionalStatsCalculator>()),
      m_writer(writer ? std::move(writer) : std::make_shared<BulkOperationsManager>()),
      m_log(get_logger("stats_builder.batch_stats_generator")) {}

BatchGenerationResult BatchStatsGenerator::counters_record() const {
  BatchGenerationResult r;
  r.players_processed = m_players_processed;
  r.stats_calculated = m_stats_calculated.load();
  r.stats_saved = m_stats_saved;
  r.dimensions_generated = m_dimensions_generated;
  r.errors = m_errors;
  if (m_start_time) {
    const auto end = m_end_time.value_or(Clock::now());
    r.elapsed_time = std::chrono::duration<double>(end - *m_start_time).count();
  }
  r.elapsed_s = round_3(r.elapsed_time);
  r.stats_per_second =
      r.elapsed_time > 0 ? static_cast<double>(r.dimensions_generated) / r.elapsed_time : 0.0;
  r.fallback_elapsed_s = r.elapsed_s;
  r.fallback_dimensions = r.dimensions_generated;
  r.error_details = m_error_details;
  return r;
}

void BatchStatsGenerator::save_batch(std::vector<StatsDataRow>& pending,
                                     const std::string& table_name) {
  if (pending.empty()) return;
  try {
    const auto [written, seconds] = m_writer->bulk_insert_stats_copy(pending, table_name);
    (void)seconds;
    m_stats_saved += written;
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Error saving stats batch: {}", e.what());
    ++m_errors;
  }
  pending.clear();
}

void BatchStatsGenerator::clear_fallback_statistics(const std::vector<std::string>& stat_ids,
                                                    const std::string& table_name) {
  if (stat_ids.empty() || table_name != PLAYER_STATS_CACHE) return;
  try {
    auto conn = get_postgres_connection();
    lock_cache_for_player_write(*conn);
    const auto removed =
        conn->exec("DELETE FROM player_stats_cache WHERE stat_name = ANY($1)", stat_ids)
            .affected_rows();
    conn->commit();
    if (removed > 0) {
      VLOG_INFO(m_log, "Removed {} rows of the {} statistics computed per player", removed,
                stat_ids.size());
    }
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Error clearing rows before the fallback: {}", e.what());
    ++m_errors;
  }
}

void BatchStatsGenerator::log_summary() const {
  const BatchGenerationResult r = counters_record();
  VLOG_INFO(m_log, "");
  VLOG_INFO(m_log, "{}", BANNER);
  VLOG_INFO(m_log, "GENERATION SUMMARY");
  VLOG_INFO(m_log, "{}", BANNER);
  VLOG_INFO(m_log, "Players Processed:     {:>10}", with_thousands(r.players_processed));
  VLOG_INFO(m_log, "Statistics Calculated: {:>10}", with_thousands(r.stats_calculated));
  VLOG_INFO(m_log, "Statistics Saved:      {:>10}", with_thousands(r.stats_saved));
  VLOG_INFO(m_log, "Dimensions Generated:  {:>10}", with_thousands(r.dimensions_generated));
  VLOG_INFO(m_log, "Errors:                {:>10}", with_thousands(r.errors));
  VLOG_INFO(m_log, "Elapsed Time:          {:>10.2f}s", r.elapsed_time);
  VLOG_INFO(m_log, "Stats per Second:      {:>10.1f}", r.stats_per_second);
  if (r.errors > 0) {
    VLOG_WARNING(m_log, "ERRORS BY PLAYER:");
    for (const auto& [player, texts] : m_error_details) {
      VLOG_WARNING(m_log, "  {}: {} errors", player, texts.size());
      for (std::size_t i = 0; i < texts.size() && i < 3; ++i) {
        VLOG_WARNING(m_log, "    - {}", texts[i]);
      }
    }
  }
  VLOG_INFO(m_log, "{}", BANNER);
}

BatchGenerationResult BatchStatsGenerator::generate_all_stats(int max_workers, int batch_size,
                                                              const std::string& table_name,
                                                              BatchProgressCallback progress) {
  const auto start = Clock::now();
  m_start_time = start;
  VLOG_INFO(m_log, "{}", BANNER);
  VLOG_INFO(m_log, "BATCH STATS GENERATION - Starting Full Generation");
  VLOG_INFO(m_log, "{}", BANNER);

  std::vector<std::string> bulk_ids;
  std::int64_t bulk_rows = 0;
  std::int64_t bulk_players = 0;
  std::int64_t bulk_errors = 0;
  double bulk_elapsed = 0.0;
  std::optional<double> bulk_insert;
  OrderedMap<std::string, GroupBreakdown> bulk_breakdown;
  ReplacementTimings bulk_replacement;
  {
    const auto bulk_start = Clock::now();
    BulkStatsGenerator bulk;
    try {
      const BulkGenerationResult r = bulk.generate_all_flag_stats(table_name);
      bulk_ids = r.generated_stat_ids;
      bulk_rows = r.dimensions_generated;
      bulk_players = r.players_processed;
      bulk_errors = r.errors;
      bulk_insert = r.bulk_insert_elapsed_s;
      bulk_breakdown = r.bulk_query_breakdown;
      bulk_replacement = r.replacement;
      bulk_elapsed = r.elapsed_s;
      VLOG_INFO(m_log, "Bulk path: {} rows in {:.2f}s", bulk_rows, bulk_elapsed);
    } catch (const std::exception& e) {
      VLOG_WARNING(m_log, "Bulk path failed (fallback to per-player): {}", e.what());
      bulk_ids.clear();
      bulk_elapsed = round_3(seconds_since(bulk_start));
    }
  }

  const std::vector<std::string> all_ids = [] {
    std::vector<std::string> ids;
    for (const StatType* t : STAT_REGISTRY) ids.push_back(t->stat_id);
    return ids;
  }();
  std::vector<std::string> players;
  try {
    auto conn = get_postgres_connection();
    for (const auto& row : conn->exec("SELECT DISTINCT name FROM players ORDER BY name")) {
      players.push_back(row.get<std::string>(0));
    }
    conn->rollback();
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Error fetching players: {}", e.what());
    players.clear();
  }
  if (players.empty()) {
    m_end_time = Clock::now();
    return counters_record();
  }

  const std::set<std::string> bulk_set(bulk_ids.begin(), bulk_ids.end());
  const auto n_players = static_cast<std::int64_t>(players.size());
  const std::int64_t bulk_computations = static_cast<std::int64_t>(bulk_ids.size()) * n_players;
  std::vector<std::string> remaining;
  for (const auto& id : all_ids) {
    if (!bulk_set.contains(id)) remaining.push_back(id);
  }

  const auto fill_bulk = [&](BatchGenerationResult& r) {
    r.bulk_elapsed_s = bulk_elapsed;
    r.bulk_dimensions = bulk_rows;
    r.bulk_query_breakdown = bulk_breakdown;
    r.bulk_insert_elapsed_s = bulk_insert;
    r.bulk_generated_stats = bulk_ids;
    r.bulk_replacement = bulk_replacement;
  };

  if (remaining.empty()) {
    VLOG_INFO(m_log, "All statistics from the bulk path in {:.2f}s", bulk_elapsed);
    m_end_time = Clock::now();
    BatchGenerationResult r;
    r.players_processed = n_players;
    r.players_with_saved_stats = bulk_players;
    r.stats_calculated = bulk_computations;
    r.stats_saved = bulk_rows;
    r.dimensions_generated = bulk_rows;
    r.errors = bulk_errors;
    r.elapsed_time = seconds_since(start);
    r.elapsed_s = round_3(r.elapsed_time);
    r.stats_per_second = r.elapsed_time > 0 ? static_cast<double>(bulk_rows) / r.elapsed_time : 0.0;
    fill_bulk(r);
    return r;
  }

  std::string listed;
  for (const auto& id : remaining) listed += (listed.empty() ? "" : ", ") + id;
  VLOG_INFO(m_log, "Fallback per-player for {} statistics: {}", remaining.size(), listed);
  VLOG_INFO(m_log, "Fallback players: {}", players.size());
  clear_fallback_statistics(remaining, table_name);
  const auto fallback_start = Clock::now();
  BatchGenerationResult fb =
      generate_stats_for_players(players, remaining, max_workers, batch_size, table_name, progress);
  const double fallback_s = seconds_since(fallback_start);

  BatchGenerationResult r = fb;
  r.players_processed = std::max(fb.players_processed, bulk_ids.empty() ? 0 : n_players);
  r.stats_calculated = fb.stats_calculated + bulk_computations;
  r.stats_saved = fb.stats_saved + bulk_rows;
  r.dimensions_generated = fb.dimensions_generated + bulk_rows;
  r.errors = fb.errors + bulk_errors;
  fill_bulk(r);
  r.fallback_elapsed_s = round_3(fallback_s);
  r.fallback_dimensions = fb.dimensions_generated;
  r.fallback_stats = remaining;
  r.players_with_saved_stats = std::max(bulk_players, r.players_processed);
  r.elapsed_time = seconds_since(start);
  r.elapsed_s = round_3(r.elapsed_time);
  r.stats_per_second =
      r.elapsed_time > 0 ? static_cast<double>(r.dimensions_generated) / r.elapsed_time : 0.0;
  m_end_time = Clock::now();
  log_summary();
  return r;
}

BatchGenerationResult BatchStatsGenerator::generate_stats_for_players(
    const std::vector<std::string>& player_names,
    const std::optional<std::vector<std::string>>& stat_names, int max_workers, int batch_size,
    const std::string& table_name, BatchProgressCallback progress) {
  const auto start = Clock::now();
  if (!m_start_time) m_start_time = start;
  const std::vector<std::string> ids = stat_names.value_or([] {
    std::vector<std::string> all;
    for (const StatType* t : STAT_REGISTRY) all.push_back(t->stat_id);
    return all;
  }());
  const int total = static_cast<int>(player_names.size());
  VLOG_INFO(m_log, "Starting generation for {} players", total);

  OutcomeQueue queue;
  QThreadPool pool;
  pool.setMaxThreadCount(std::max(1, max_workers));
  std::vector<QFuture<void>> futures;
  futures.reserve(player_names.size());
  for (const auto& player : player_names) {
    futures.push_back(QtConcurrent::run(&pool, [this, &queue, &ids, player] {
      PlayerOutcome out;
      out.player = player;
      try {
        out.stats = m_calculator->calculate_player_dimensional_stats(player, ids);
        m_stats_calculated += static_cast<std::int64_t>(out.stats.size());
      } catch (const std::exception& e) {
        VLOG_ERROR(m_log, "Error generating stats for {}: {}", player, e.what());
        out.failed = true;
        out.error = e.what();
      } catch (...) {
        out.failed = true;
        out.error = "unknown error";
      }
      queue.push(std::move(out));
    }));
  }

  std::vector<StatsDataRow> pending;
  const auto batch = static_cast<std::size_t>(std::max(1, batch_size));
  for (int done = 1; done <= total; ++done) {
    PlayerOutcome out = queue.pop();
    if (out.failed) {
      VLOG_ERROR(m_log, "Error processing {}: {}", out.player, out.error);
      m_error_details[out.player].push_back(out.error);
      ++m_errors;
    } else {
      std::int64_t produced = 0;
      for (const auto& [stat_id, rows] : out.stats) {
        for (const auto& row : rows) {
          if (auto data = fallback_row(out.player, row)) {
            pending.push_back(std::move(*data));
            ++produced;
          }
        }
      }
      ++m_players_processed;
      m_dimensions_generated += produced;
      if (pending.size() >= batch) save_batch(pending, table_name);
    }
    if (progress) progress(done, total, "Processed " + out.player);
    if (done % 10 == 0) {
      const double elapsed = seconds_since(start);
      const double rate = elapsed > 0 ? done / elapsed : 0.0;
      const double eta_min = rate > 0 ? (total - done) / rate / 60.0 : 0.0;
      VLOG_INFO(m_log, "Progress: {}/{} players ({:.1f}%) - {:.1f} players/s - ETA {:.1f} min",
                done, total, 100.0 * done / total, rate, eta_min);
    }
  }
  for (auto& f : futures) f.waitForFinished();
  save_batch(pending, table_name);
  m_end_time = Clock::now();
  return counters_record();
}

}  // namespace velmarn
