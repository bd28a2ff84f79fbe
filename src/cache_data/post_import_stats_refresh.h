#pragma once

// The statistics side of an import: once its hands are committed, the
// imported players' all-hands rows are advanced, their per-dimension rows
// marked invalid, their money results advanced by the new hands, the players
// queued for their rebuild and their automatic notes regenerated. Best
// effort: a failure is logged and never reaches the import.

#include <chrono>
#include <string>
#include <vector>

#include "cache_data/autonote_builder.h"
#include "cache_data/incremental_updater.h"
#include "cache_data/main_stats_cache.h"
#include "database/post_import_refresh.h"

namespace velmarn {

// What the refresh did, with the seconds of each step (benchmarks, logs).
struct PostImportRefreshReport {
  bool ran = false;                // false: no hand or no player
  bool cache_step_failed = false;  // the update or the invalidation failed
  IncrementalUpdateResult incremental;
  std::int64_t dimension_rows_invalidated = 0;
  std::optional<MainStatsRebuildResult> money;
  std::optional<BulkAutoNoteResult> notes;
  double wait_lock_s = 0.0, incremental_s = 0.0, invalidate_s = 0.0, queue_s = 0.0, money_s = 0.0,
         notes_s = 0.0;
  // Wall time of the whole refresh (the notes run beside the money results
  // and the queueing, so it is less than the sum of the steps).
  double total_s = 0.0;
};

PostImportRefreshReport refresh_statistics_after_import(
    const std::vector<std::string>& imported_hand_ids, const std::vector<std::string>& player_names,
    std::chrono::steady_clock::time_point import_start, const ProgressCallback& progress);

// Registers the refresh with the import (once, at start-up).
void install_post_import_stats_refresh();

// Marks invalid the per-dimension rows the new hands make stale: rows of a
// statistic whose counts the hands change (`changed`, per player), in a cell
// that one of the player's new hands falls in. Every other row keeps figures
// the new hands do not touch. Runs in parts side by side (one per core but
// one, at most 16), each committed by itself; returns the rows changed and
// raises the first failure.
int invalidation_parts();
std::int64_t invalidate_dimension_rows(
    const std::vector<std::string>& hand_ids,
    const std::unordered_map<std::string, std::vector<std::string>>& changed);

// Puts the players into the rebuild queue (one row each; a queued player keeps
// his place and his failure count). Waits for a rebuild of the player that is
// under way, so that a rebuild begun before the import cannot drop him.
void queue_players_for_rebuild(const std::vector<std::string>& player_names);

}  // namespace velmarn
