#include "cache_data/post_import_stats_refresh.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <unordered_set>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/import_controller.h"
#include "stats_builder/_cache_replacement.h"
#include "stats_builder/base_statistic.h"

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

namespace {

// A cell key of a cache row: position, stack range and player count, each
// "~" / -1 where the row aggregates over it.
struct CellKey {
  std::string player, position, stack_range;
  int player_count;
  bool operator==(const CellKey&) const = default;
};
struct CellKeyHash {
  std::size_t operator()(const CellKey& k) const {
    return std::hash<std::string>()(k.player) ^ (std::hash<std::string>()(k.position) << 1) ^
           (std::hash<std::string>()(k.stack_range) << 2) ^ (std::hash<int>()(k.player_count) << 3);
  }
};

// Every per-dimension cell some new hand of its player falls in: the seven
// ways to keep one, two or all three of the hand's dimensions. The flags and
// the players rows (line statistics) give the dimensions.
std::unordered_set<CellKey, CellKeyHash> touched_cells(pg::Connection& conn,
                                                       const std::vector<std::string>& hand_ids) {
  std::unordered_set<CellKey, CellKeyHash> keys;
  const std::string sql =
      "SELECT player_name, position, stack_range, player_count FROM hand_action_flags"
      " WHERE hand_id = ANY($1::text[])"
      " UNION SELECT p.name, p.position, " +
      std::string(STACK_RANGE_SQL) +
      ", (SELECT COUNT(*) FROM players pc WHERE pc.hand_id = p.hand_id)::int"
      " FROM players p JOIN hands h ON h.hand_id = p.hand_id WHERE p.hand_id = ANY($1::text[])";
  conn.stream(
      sql,
      [&](const pg::Row& row) {
        const std::string player(row[0].view());
        const std::string pos = row[1].is_null() ? "~" : std::string(row[1].view());
        const std::string stack = row[2].is_null() ? "~" : std::string(row[2].view());
        const int pc = row[3].is_null() ? -1 : row[3].as<int>();
        for (int mask = 1; mask < 8; ++mask) {
          keys.insert(
              {player, (mask & 1) ? pos : "~", (mask & 2) ? stack : "~", (mask & 4) ? pc : -1});
        }
      },
      hand_ids);
  return keys;
}

}  // namespace

std::int64_t invalidate_dimension_rows(
    const std::vector<std::string>& hand_ids,
    const std::unordered_map<std::string, std::vector<std::string>>& changed) {
  if (changed.empty() || hand_ids.empty()) return 0;
  std::vector<std::string> key_player, key_pos, key_stack;
  std::vector<int> key_pc;
  {
    auto conn = get_postgres_connection();
    for (const auto& k : touched_cells(*conn, hand_ids)) {
      if (!changed.count(k.player)) continue;
      key_player.push_back(k.player);
      key_pos.push_back(k.position);
      key_stack.push_back(k.stack_range);
      key_pc.push_back(k.player_count);
    }
    conn->rollback();
  }
  // The (player, statistic) pairs split over several connections, each its
  // own transaction: an import's players usually own most of the cache.
  std::vector<std::vector<std::string>> part_players(INVALIDATION_PARTS),
      part_stats(INVALIDATION_PARTS);
  std::size_t n = 0;
  for (const auto& [player, stats] : changed) {
    for (const auto& stat : stats) {
      part_players[n % INVALIDATION_PARTS].push_back(player);
      part_stats[n % INVALIDATION_PARTS].push_back(stat);
      ++n;
    }
  }
  struct Part {
    std::int64_t rows = 0;
    std::string error;
  };
  std::vector<QFuture<Part>> parts;
  for (int part = 0; part < INVALIDATION_PARTS; ++part) {
    if (part_players[part].empty()) continue;
    parts.push_back(QtConcurrent::run([&, part]() -> Part {
      try {
        auto conn = get_postgres_connection();
        conn->exec("SET LOCAL jit = off");
        conn->exec("SET LOCAL work_mem = '64MB'");
        lock_cache_for_player_write(*conn);
        const auto r = conn->exec(
            "WITH changed AS (SELECT * FROM unnest($1::text[], $2::text[]) AS u(player_name,"
            " stat_name)), cells AS (SELECT * FROM unnest($3::text[], $4::text[], $5::text[],"
            " $6::int[]) AS k(player_name, position, stack_range, player_count))"
            " UPDATE player_stats_cache c SET is_valid = FALSE FROM changed ch, cells k"
            " WHERE c.player_name = ch.player_name AND c.stat_name = ch.stat_name"
            " AND k.player_name = c.player_name AND k.position = COALESCE(c.position, '~')"
            " AND k.stack_range = COALESCE(c.stack_range, '~')"
            " AND k.player_count = COALESCE(c.player_count, -1)"
            " AND (c.position IS NOT NULL OR c.stack_range IS NOT NULL OR c.player_count IS NOT "
            "NULL)"
            " AND c.is_valid IS DISTINCT FROM FALSE",
            part_players[part], part_stats[part], key_player, key_pos, key_stack, key_pc);
        conn->commit();
        return {r.affected_rows(), {}};
      } catch (const std::exception& e) {
        return {0, e.what()};
      }
    }));
  }
  std::int64_t rows = 0;
  std::string error;
  for (auto& f : parts) {
    const Part p = f.result();
    rows += p.rows;
    if (error.empty()) error = p.error;
  }
  if (!error.empty()) throw std::runtime_error(error);
  return rows;
}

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

    report.dimension_rows_invalidated =
        invalidate_dimension_rows(imported_hand_ids, report.incremental.changed);
    if (report.dimension_rows_invalidated > 0) {
      VLOG_INFO(log(), "Dimensionale: {} righe invalidate per rebuild notturno",
                report.dimension_rows_invalidated);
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
