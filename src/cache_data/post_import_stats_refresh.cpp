#include "cache_data/post_import_stats_refresh.h"

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/import_controller.h"
#include "stats_builder/_cache_replacement.h"

namespace velmarn {
namespace {

// The import's own logger: every line of this stage belongs to the import.
auto& log() {
  static auto logger = get_logger("import_controller");
  return logger;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Holds the import's write lock for the session: no other import writes and
// no full rebuild runs while this import's counts are added, so the counts
// read here are exactly this import's.
class ImportLock {
 public:
  ImportLock() : m_conn(get_postgres_connection()) {
    m_conn->exec("SELECT pg_advisory_lock($1)", IMPORT_WRITE_LOCK_KEY);
    m_conn->commit();
  }
  ~ImportLock() {
    try {
      m_conn->exec("SELECT pg_advisory_unlock($1)", IMPORT_WRITE_LOCK_KEY);
      m_conn->commit();
    } catch (const std::exception& e) {
      // The pool ends the session's locks when the connection goes back.
      VLOG_WARNING(log(), "Rilascio lock import fallito: {}", e.what());
    }
  }
  ImportLock(const ImportLock&) = delete;
  ImportLock& operator=(const ImportLock&) = delete;

 private:
  PooledConnection m_conn;
};

}  // namespace

void queue_players_for_rebuild(const std::vector<std::string>& player_names) {
  if (player_names.empty()) return;
  auto conn = get_postgres_connection();
  // DO UPDATE (not DO NOTHING) waits for a worker holding the row: once it
  // deletes the row, the player is inserted again.
  conn->exec(
      "INSERT INTO pending_rebuild_players (player_name, invalidated_at, rebuild_attempts,"
      " last_attempt_at) SELECT DISTINCT unnest($1::text[]), NOW(), 0, NULL::timestamp"
      " ON CONFLICT (player_name) DO UPDATE SET invalidated_at ="
      " LEAST(pending_rebuild_players.invalidated_at, EXCLUDED.invalidated_at)",
      player_names);
  conn->commit();
}

PostImportRefreshReport refresh_statistics_after_import(
    const std::vector<std::string>& imported_hand_ids, const std::vector<std::string>& player_names,
    std::chrono::steady_clock::time_point import_start, const ProgressCallback& progress) {
  PostImportRefreshReport report;
  if (imported_hand_ids.empty() || player_names.empty()) return report;
  report.ran = true;
  VLOG_INFO(log(), "Aggiornamento incrementale esteso per {} giocatori su {} mani (Strategia E)...",
            player_names.size(), imported_hand_ids.size());
  auto t = std::chrono::steady_clock::now();
  auto lap = [&t] {
    const double s = seconds_since(t);
    t = std::chrono::steady_clock::now();
    return s;
  };
  try {
    ImportLock lock;
    report.wait_lock_s = lap();
    IncrementalStatsUpdater updater;
    report.incremental = updater.update_stats_for_players(
        player_names, imported_hand_ids, [&](std::int64_t done, std::int64_t total) {
          if (progress) progress("stats", done, total > 0 ? total : 1, seconds_since(import_start));
        });
    report.incremental_s = lap();
    const auto& r = report.incremental;
    VLOG_INFO(log(), "Incremental: {} updated, {} created, {} errors", r.updated, r.created,
              r.errors.value_or(0));

    {
      auto conn = get_postgres_connection();
      lock_cache_for_player_write(*conn);
      const auto changed = conn->exec(
          "UPDATE player_stats_cache SET is_valid = FALSE WHERE player_name = ANY($1::text[])"
          " AND (position IS NOT NULL OR stack_range IS NOT NULL OR player_count IS NOT NULL)"
          " AND is_valid IS DISTINCT FROM FALSE",
          player_names);
      conn->commit();
      report.dimension_rows_invalidated = changed.affected_rows();
      if (changed.affected_rows() > 0) {
        VLOG_INFO(log(), "Dimensionale: {} righe invalidate per rebuild notturno",
                  changed.affected_rows());
      }
    }
    report.invalidate_s = lap();
    // Their own transaction, after the invalidation is committed: waiting on a
    // worker's queue row while holding cache rows it must delete would deadlock.
    queue_players_for_rebuild(player_names);
    report.queue_s = lap();
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Errore aggiornamento cache (non critico): {}", e.what());
    report.cache_step_failed = true;
    return report;
  }

  try {
    const auto money = rebuild_main_stats_cache_for_players(player_names);
    report.money = money;
    VLOG_INFO(log(), "Main stats cache: {} righe, {} player, {} errori", money.rows, money.players,
              money.errors);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Errore aggiornamento main_stats_cache (non critico): {}", e.what());
  }
  report.money_s = lap();

  try {
    report.notes = refresh_autonote_for_players_of(player_names);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Errore refresh AutoNote (non critico): {}", e.what());
  }
  report.notes_s = lap();
  VLOG_INFO(log(),
            "Refresh statistiche in {:.1f}s: lock {:.1f}s, incrementale {:.1f}s, invalidazione "
            "{:.1f}s, coda {:.1f}s, main stats {:.1f}s, note {:.1f}s",
            report.wait_lock_s + report.incremental_s + report.invalidate_s + report.queue_s +
                report.money_s + report.notes_s,
            report.wait_lock_s, report.incremental_s, report.invalidate_s, report.queue_s,
            report.money_s, report.notes_s);
  return report;
}

void install_post_import_stats_refresh() {
  register_post_import_refresh(
      [](const std::vector<std::string>& ids, const std::vector<std::string>& names,
         std::chrono::steady_clock::time_point start, const ProgressCallback& progress) {
        refresh_statistics_after_import(ids, names, start, progress);
      });
}

}  // namespace velmarn
