// Full generation of player_stats_cache over an imported database (bulk path,
// replacement and the per-player fallback, as the full rebuild runs it), the
// time of every phase and the peak memory; then the cached reads of a HUD
// panel, one breakdown and one player's per-player rebuild, for the heaviest
// player and an ordinary one, against plain baselines.
//
//   bench_stats_cache [--db NAME] [--workers N] [--reads R] [--skip-generation]
//                     [--heavy-baseline]
//
// The baseline of the generation is the per-player path it replaces: every
// statistic's own breakdown for one player (the ordinary player only, unless
// --heavy-baseline: for the heaviest one it takes minutes).
//
// The database (default "velmarn_bench_cache") must hold imported hands:
//   build/bin/hh_generator --seed 4242 --hands 500000 --out /tmp/hh
//   DB_NAME=velmarn_bench_cache build/bin/import_folder /tmp/hh
// It is reused as it is; the generation replaces its statistics cache.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cache_data/stats_resolver.h"
#include "config/environment_config.h"
#include "config/last_db.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "stats_builder/batch_stats_generator.h"
#include "stats_builder/bulk_stats_generator.h"
#include "stats_builder/dimensional_calculator.h"
#include "stats_builder/stats_registry.h"
#include "bench_support.h"

namespace {

using namespace velmarn;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Peak resident memory of this process in MiB (VmHWM), or -1.
double peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1.0;
}

// Median and maximum milliseconds of `reads` calls after one warm-up call.
std::pair<double, double> time_reads(int reads, const std::function<void()>& read) {
  read();
  std::vector<double> ms;
  for (int i = 0; i < reads; ++i) {
    const auto t = Clock::now();
    read();
    ms.push_back(seconds_since(t) * 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

std::int64_t count(const std::string& sql) {
  auto conn = get_postgres_connection();
  return conn->exec(sql).scalar<std::int64_t>();
}

std::int64_t hands_of(const std::string& player) {
  auto conn = get_postgres_connection();
  return conn->exec("SELECT COUNT(*) FROM hand_action_flags WHERE player_name = $1", player)
      .scalar<std::int64_t>();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string db = "velmarn_bench_cache";
  std::optional<int> workers;
  int reads = 50;
  bool generate = true;
  bool heavy_baseline = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (a == "--workers" && i + 1 < argc) {
      workers = std::atoi(argv[++i]);
    } else if (a == "--reads" && i + 1 < argc) {
      reads = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--skip-generation") {
      generate = false;
    } else if (a == "--heavy-baseline") {
      heavy_baseline = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--db NAME] [--workers N] [--reads R] [--skip-generation] "
                   "[--heavy-baseline]\n",
                   argv[0]);
      return 2;
    }
  }
  if (db == "pokerdb") {
    std::fprintf(stderr, "refusing to rebuild the cache of the program's own database\n");
    return 2;
  }
  const char* level = std::getenv("POKER_LOG_LEVEL");
  setup_application_logging(level && *level ? level : "WARNING",
                            performance_log_from_environment());
  set_last_database_store(nullptr);  // never touch the user's remembered database
  update_database_config(DatabaseConfigUpdate{.database = db});

  const std::int64_t hands = count("SELECT COUNT(*) FROM hands");
  const std::int64_t flag_rows = count("SELECT COUNT(*) FROM hand_action_flags");
  const std::int64_t players = count("SELECT COUNT(DISTINCT name) FROM players");
  std::printf("database %s: %lld hands, %lld flag rows, %lld players; load %s\n", db.c_str(),
              static_cast<long long>(hands), static_cast<long long>(flag_rows),
              static_cast<long long>(players), load_average().c_str());
  if (hands == 0) {
    std::fprintf(stderr, "no hands: import a generated folder first (see the header)\n");
    return 1;
  }

  if (generate) {
    // The bulk path alone first (what a full rebuild runs before the
    // fallback), then the whole batch generation as the rebuild calls it.
    {
      BulkStatsGenerator bulk;
      const auto t = Clock::now();
      const BulkGenerationResult r = bulk.generate_all_flag_stats(PLAYER_STATS_CACHE, workers);
      std::printf("\nbulk path: %.2fs, %lld rows, %lld players, %zu ids\n", seconds_since(t),
                  static_cast<long long>(r.dimensions_generated),
                  static_cast<long long>(r.players_processed), r.generated_stat_ids.size());
      for (const auto& [group, b] : r.bulk_query_breakdown) {
        std::printf("  %-8s %3lld stats  query %7.2fs  convert+copy %6.2fs  %8lld rows\n",
                    group.c_str(), static_cast<long long>(b.stats), b.query_s,
                    b.convert_s.value_or(0.0), static_cast<long long>(b.rows));
      }
      std::printf(
          "  replacement: phase A %.2fs, COPY %.2fs over %d writers (%lld rows), phase C "
          "%.2fs\n",
          r.replacement.phase_a_s, r.replacement.copy_s, r.replacement.writers,
          static_cast<long long>(r.replacement.rows), r.replacement.phase_c_s);
    }
    BatchStatsGenerator batch;
    const auto t = Clock::now();
    const BatchGenerationResult r = batch.generate_all_stats();
    const double total = seconds_since(t);
    std::printf("\nfull generation (bulk + fallback): %.2fs  rows %lld  errors %lld\n", total,
                static_cast<long long>(r.dimensions_generated), static_cast<long long>(r.errors));
    std::printf("  bulk %.2fs (insert %.2fs), fallback %.2fs for %zu statistics\n",
                r.bulk_elapsed_s, r.bulk_insert_elapsed_s.value_or(0.0), r.fallback_elapsed_s,
                r.fallback_stats.size());
    std::printf("  cache rows %lld, peak memory %.0f MiB\n",
                static_cast<long long>(count("SELECT COUNT(*) FROM player_stats_cache")),
                peak_memory_mib());
  }

  // Reads: the heaviest player and one at the median of the hand counts.
  std::vector<std::string> chosen;
  {
    auto conn = get_postgres_connection();
    const auto rows = conn->exec(
        "SELECT player_name, COUNT(*) AS n FROM hand_action_flags GROUP BY player_name"
        " ORDER BY n DESC, player_name");
    chosen.push_back(rows[0].get<std::string>(0));
    chosen.push_back(rows[rows.rows() / 2].get<std::string>(0));
  }
  std::printf("\nreads (median / max of %d, after one warm-up)\n", reads);
  for (const auto& player : chosen) {
    const std::int64_t n = hands_of(player);
    std::printf("  %s (%lld hands)\n", player.c_str(), static_cast<long long>(n));
    StatResultMap panel;
    const auto [panel_med, panel_max] =
        time_reads(reads, [&] { panel = get_all_stats_for_player(player); });
    std::printf("    get_all_stats_for_player: %.2f / %.2f ms (%zu statistics)\n", panel_med,
                panel_max, panel.size());
    const auto [hu_med, hu_max] = time_reads(
        reads, [&] { (void)get_all_stats_for_player(player, std::nullopt, std::nullopt, 2); });
    std::printf("    get_all_stats_for_player(HU): %.2f / %.2f ms\n", hu_med, hu_max);
    StatBreakdown b;
    const auto [b_med, b_max] =
        time_reads(reads, [&] { b = get_stats_breakdown_for_player(player, "vpip"); });
    std::printf("    breakdown vpip: %.2f / %.2f ms (%zu positions, %zu full cells)\n", b_med,
                b_max, b.by_position.size(), b.by_pos_pc_stack.size());
    // Baseline: the same statement as the panel read, on a held connection
    // (what the pool, the resolver and the conversions add is the difference).
    auto conn = get_postgres_connection();
    const std::vector<std::string> all_ids = list_all_stat_ids();
    const auto [base_med, base_max] = time_reads(reads, [&] {
      (void)conn->exec(
          "SELECT player_name, stat_name, stat_value, count_value, sample_size, position,"
          " stack_range, player_count, updated_at::text FROM player_stats_cache"
          " WHERE (is_valid IS NULL OR is_valid) AND player_name = $1 AND stat_name = ANY($2)"
          " AND position IS NULL AND stack_range IS NULL AND player_count IS NULL",
          player, all_ids);
    });
    conn->rollback();
    std::printf("    baseline (the same query, held connection): %.2f / %.2f ms\n", base_med,
                base_max);

    BulkStatsGenerator bulk;
    auto t = Clock::now();
    const PlayerGenerationResult one = bulk.generate_for_players({player});
    std::printf("    generate_for_players: %.2fs (%lld rows, write %.2fs)\n", seconds_since(t),
                static_cast<long long>(one.dimensions_generated.value_or(0)),
                one.bulk_insert_elapsed_s.value_or(0.0));
    // The per-player breakdown path the bulk replaces: every statistic's own
    // breakdown for this one player.
    if (player == chosen.front() && !heavy_baseline) continue;
    DimensionalStatsCalculator calculator;
    std::vector<std::string> ids;
    for (const StatType* type : STAT_REGISTRY) ids.push_back(type->stat_id);
    t = Clock::now();
    (void)calculator.calculate_player_dimensional_stats(player, ids);
    std::printf("    per-player breakdowns of all 224 statistics: %.2fs\n", seconds_since(t));
  }
  std::printf("\npeak memory %.0f MiB; load %s\n", peak_memory_mib(), load_average().c_str());
  shutdown_pool();
  return 0;
}
