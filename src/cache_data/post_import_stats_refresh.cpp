#include "cache_data/post_import_stats_refresh.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <functional>
#include <thread>
#include <unordered_set>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/import_controller.h"
#include "stats_builder/_cache_replacement.h"
#include "stats_builder/base_statistic.h"
#include "stats_builder/bulk_stats_generator.h"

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

// Flag statistics whose stale cells are found by one query.
constexpr std::size_t FLAG_STATS_PER_CELL_QUERY = 24;

// A cell key without its player, as the cache's upsert key writes it: ""
// and 0 where the row aggregates over a dimension.
struct Cell {
  std::string position, stack_range;
  int player_count;
  bool operator==(const Cell&) const = default;
};
struct CellHash {
  std::size_t operator()(const Cell& c) const {
    return std::hash<std::string>()(c.position) ^ (std::hash<std::string>()(c.stack_range) << 1) ^
           (std::hash<int>()(c.player_count) << 2);
  }
};
using CellSet = std::unordered_set<Cell, CellHash>;

// The seven per-dimension cells a hand of cell (position, stack, count) is
// counted in: one, two or all three of its dimensions kept.
void add_coarser_cells(CellSet& cells, const std::string& position, const std::string& stack,
                       int player_count) {
  for (int mask = 1; mask < 8; ++mask) {
    cells.insert({(mask & 1) ? position : "", (mask & 2) ? stack : "",
                  (mask & 4) ? player_count : 0});
  }
}

// Per player, every per-dimension cell some new hand of his falls in. The
// flags and the players rows (line statistics) give the dimensions.
std::unordered_map<std::string, CellSet> touched_cells(pg::Connection& conn,
                                                       const std::vector<std::string>& hand_ids) {
  std::unordered_map<std::string, CellSet> cells;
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
        add_coarser_cells(cells[std::string(row[0].view())],
                          row[1].is_null() ? "" : std::string(row[1].view()),
                          row[2].is_null() ? "" : std::string(row[2].view()),
                          row[3].is_null() ? 0 : row[3].as<int>());
      },
      hand_ids);
  return cells;
}

// Per player and flag statistic, the cells whose counts the new hands move:
// those of the new flag rows that fall in the statistic's numerator or
// denominator. A slice whose query fails is missing from the map (its
// statistics then take every cell of the player's new hands).
using StatCells = std::unordered_map<std::string, std::unordered_map<std::string, CellSet>>;

StatCells stale_flag_cells(const std::vector<std::string>& hand_ids,
                           const std::vector<std::string>& players,
                           const std::vector<std::string>& flag_stats) {
  const auto& map = statistic_sql_map();
  std::vector<std::vector<std::string>> slices;
  for (std::size_t i = 0; i < flag_stats.size(); i += FLAG_STATS_PER_CELL_QUERY) {
    slices.emplace_back(flag_stats.begin() + static_cast<std::ptrdiff_t>(i),
                        flag_stats.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min(flag_stats.size(),
                                                          i + FLAG_STATS_PER_CELL_QUERY)));
  }
  std::vector<QFuture<std::optional<StatCells>>> running;
  for (const auto& slice : slices) {
    running.push_back(QtConcurrent::run([&map, &slice, &hand_ids,
                                         &players]() -> std::optional<StatCells> {
      std::string sql = "SELECT f.player_name, f.position, f.stack_range, f.player_count";
      for (const auto& id : slice) {
        const StatSql& stat = map.at(id);
        const std::string num = numerator_condition_sql(stat);
        const std::string den = denominator_condition_sql(stat);
        if (num.empty() || den.empty()) {
          sql += ", TRUE";
        } else {
          sql += ", bool_or(COALESCE((" + num + ") OR (" + den + "), FALSE))";
        }
      }
      sql +=
          " FROM hand_action_flags f WHERE f.hand_id = ANY($1::text[])"
          " AND f.player_name = ANY($2::text[]) GROUP BY 1, 2, 3, 4";
      try {
        auto conn = get_postgres_connection();
        conn->exec("SET LOCAL jit = off");
        conn->exec("SET LOCAL work_mem = '64MB'");
        StatCells cells;
        conn->stream(
            sql,
            [&](const pg::Row& row) {
              const std::string player(row[0].view());
              const std::string pos = row[1].is_null() ? "" : std::string(row[1].view());
              const std::string stack = row[2].is_null() ? "" : std::string(row[2].view());
              const int pc = row[3].is_null() ? 0 : row[3].as<int>();
              auto& of_player = cells[player];
              for (std::size_t k = 0; k < slice.size(); ++k) {
                if (!row[4 + static_cast<int>(k)].is_null() &&
                    row[4 + static_cast<int>(k)].as<bool>()) {
                  add_coarser_cells(of_player[slice[k]], pos, stack, pc);
                }
              }
            },
            hand_ids, players);
        conn->rollback();
        // Statistics of the slice no new row moves for a player are stale nowhere.
        for (const auto& p : players) {
          auto& of_player = cells[p];
          for (const auto& id : slice) of_player.try_emplace(id);
        }
        return cells;
      } catch (const std::exception& e) {
        VLOG_WARNING(log(), "Celle da invalidare non calcolate ({} statistiche): {}",
                     slice.size(), e.what());
        return std::nullopt;
      }
    }));
  }
  StatCells all;
  for (auto& f : running) {
    auto part = f.result();
    if (!part) continue;
    for (auto& [player, stats] : *part) {
      auto& into = all[player];
      for (auto& [stat, cells] : stats) into[stat] = std::move(cells);
    }
  }
  return all;
}

// What the invalidation reads of the new hands: every cell of each player's
// new hands, and per flag statistic the cells its counts move.
struct StaleCells {
  std::unordered_map<std::string, CellSet> player_cells;
  StatCells flag_cells;
};

StaleCells read_stale_cells(const std::vector<std::string>& hand_ids,
                            const std::vector<std::string>& players,
                            const std::vector<std::string>& flag_stats) {
  StaleCells out;
  {
    auto conn = get_postgres_connection();
    out.player_cells = touched_cells(*conn, hand_ids);
    conn->rollback();
  }
  out.flag_cells = stale_flag_cells(hand_ids, players, flag_stats);
  return out;
}

}  // namespace

int invalidation_parts() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 2, 16);
}

namespace {

// `known`: the cells read beforehand for at least these players and
// statistics (a statistic's cells do not depend on which others are read).
std::int64_t invalidate_rows(
    const std::vector<std::string>& hand_ids,
    const std::unordered_map<std::string, std::vector<std::string>>& changed,
    const StaleCells* known) {
  if (changed.empty() || hand_ids.empty()) return 0;
  const auto start = std::chrono::steady_clock::now();
  // Every cell of each player's new hands is what a statistic without cells
  // of its own (line and general ones, or a failed cell query) may change;
  // flag statistics are stale only in the cells where a new row falls in
  // their numerator or denominator: most cells of a rare situation keep
  // their counts.
  StaleCells read;
  const bool read_here = !known;
  if (read_here) {
    std::vector<std::string> players, flag_stats;
    std::unordered_set<std::string> seen;
    for (const auto& [player, stats] : changed) {
      players.push_back(player);
      for (const auto& stat : stats) {
        if (statistic_sql_map().contains(stat) && seen.insert(stat).second) {
          flag_stats.push_back(stat);
        }
      }
    }
    read = read_stale_cells(hand_ids, players, flag_stats);
    known = &read;
  }
  const double cells_s = seconds_since(start);
  const auto& player_cells = known->player_cells;
  const auto& flag_cells = known->flag_cells;
  const auto cells_of = [&](const std::string& player, const std::string& stat) -> const CellSet* {
    if (const auto p = flag_cells.find(player); p != flag_cells.end()) {
      if (const auto s = p->second.find(stat); s != p->second.end()) return &s->second;
    }
    const auto all = player_cells.find(player);
    return all == player_cells.end() ? nullptr : &all->second;
  };

  // The stale (player, statistic, cell) keys split over several connections,
  // each its own transaction: an import's players usually own most of the
  // cache. A player's keys stay in one part, sorted, so the parts update apart
  // regions of the key indexes.
  struct Key {
    std::string player, stat, position, stack;
    int count;
    auto operator<=>(const Key&) const = default;
  };
  const int part_count = invalidation_parts();
  std::vector<std::vector<Key>> sorted_keys(static_cast<std::size_t>(part_count));
  {
    std::vector<std::string> ordered;
    for (const auto& entry : changed) ordered.push_back(entry.first);
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::size_t> load(sorted_keys.size(), 0);
    for (const auto& player : ordered) {
      std::vector<Key> mine;
      for (const auto& stat : changed.at(player)) {
        const CellSet* cells = cells_of(player, stat);
        if (!cells) continue;
        for (const Cell& c : *cells) {
          mine.push_back({player, stat, c.position, c.stack_range, c.player_count});
        }
      }
      if (mine.empty()) continue;
      // The part with the fewest keys so far takes the player.
      const auto least = static_cast<std::size_t>(
          std::min_element(load.begin(), load.end()) - load.begin());
      load[least] += mine.size();
      auto& into = sorted_keys[least];
      into.insert(into.end(), std::make_move_iterator(mine.begin()),
                  std::make_move_iterator(mine.end()));
    }
  }
  struct Keys {
    std::vector<std::string> player, stat, position, stack;
    std::vector<int> count;
  };
  std::vector<Keys> part_keys(sorted_keys.size());
  for (std::size_t p = 0; p < sorted_keys.size(); ++p) {
    auto& from = sorted_keys[p];
    std::sort(from.begin(), from.end());
    auto& keys = part_keys[p];
    for (auto& k : from) {
      keys.player.push_back(std::move(k.player));
      keys.stat.push_back(std::move(k.stat));
      keys.position.push_back(std::move(k.position));
      keys.stack.push_back(std::move(k.stack));
      keys.count.push_back(k.count);
    }
    from = {};
  }
  struct Part {
    std::int64_t rows = 0;
    std::string error;
  };
  std::vector<QFuture<Part>> parts;
  for (std::size_t part = 0; part < part_keys.size(); ++part) {
    if (part_keys[part].player.empty()) continue;
    parts.push_back(QtConcurrent::run([&, part]() -> Part {
      try {
        const Keys& keys = part_keys[part];
        auto conn = get_postgres_connection();
        conn->exec("SET LOCAL jit = off");
        conn->exec("SET LOCAL work_mem = '64MB'");
        // The keys are compared as the upsert key writes them, so every key
        // is one probe of that index: never a pass over the whole cache
        // hashed in every part.
        conn->exec("SET LOCAL enable_hashjoin = off");
        conn->exec("SET LOCAL enable_mergejoin = off");
        lock_cache_for_player_write(*conn);
        const auto r = conn->exec(
            "UPDATE player_stats_cache c SET is_valid = FALSE FROM unnest($1::text[],"
            " $2::text[], $3::text[], $4::text[], $5::int[]) AS k(player_name, stat_name,"
            " position, stack_range, player_count)"
            " WHERE c.player_name = k.player_name AND c.stat_name = k.stat_name"
            " AND COALESCE(c.position, '') = k.position"
            " AND COALESCE(c.stack_range, '') = k.stack_range"
            " AND COALESCE(c.player_count, 0) = k.player_count"
            " AND (c.position IS NOT NULL OR c.stack_range IS NOT NULL OR c.player_count IS NOT "
            "NULL)"
            " AND c.is_valid IS DISTINCT FROM FALSE",
            keys.player, keys.stat, keys.position, keys.stack, keys.count);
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
  VLOG_DEBUG(log(), "Invalidazione: celle {:.2f}s{}, {} righe in {:.2f}s", cells_s,
             read_here ? "" : " (lette prima)", rows,
             seconds_since(start) - cells_s);
  return rows;
}

}  // namespace

std::int64_t invalidate_dimension_rows(
    const std::vector<std::string>& hand_ids,
    const std::unordered_map<std::string, std::vector<std::string>>& changed) {
  return invalidate_rows(hand_ids, changed, nullptr);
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
  const auto refresh_start = std::chrono::steady_clock::now();
  auto t = refresh_start;
  auto lap = [&t] {
    const double s = seconds_since(t);
    t = std::chrono::steady_clock::now();
    return s;
  };
  // Notes read only the hands, their flags and their own kept counts, never
  // the caches: once the statistics rows are advanced they run beside the
  // money results.
  std::optional<QFuture<void>> notes_run;
  std::chrono::steady_clock::time_point notes_start;
  auto wait_for_notes = [&] {
    if (notes_run) notes_run->waitForFinished();
  };
  QFuture<std::optional<NoteCountsUpdate>> note_counts;
  QFuture<std::optional<StaleCells>> stale_cells;
  try {
    ImportLock lock;
    report.wait_lock_s = lap();
    // The notes' counts are read (nothing written) beside the statistics
    // steps: the longest part of the notes, and independent of those steps.
    // Every task ends before the lock is let go, so the notes' kept counts
    // too take each import's hands once.
    struct AwaitTasks {
      std::function<void()> wait;
      ~AwaitTasks() { wait(); }
    } await_tasks{[&] {
      stale_cells.waitForFinished();
      note_counts.waitForFinished();
      wait_for_notes();
    }};
    // The cells the new hands make stale are read from the new hands alone,
    // so beside the statistics rows' update too, for every flag statistic
    // (the update tells afterwards which of them moved).
    stale_cells = QtConcurrent::run([&]() -> std::optional<StaleCells> {
      try {
        std::vector<std::string> players;
        std::unordered_set<std::string> seen;
        for (const auto& p : player_names) {
          if (seen.insert(p).second) players.push_back(p);
        }
        std::vector<std::string> flag_stats;
        for (const auto& [id, sql] : statistic_sql_map()) flag_stats.push_back(id);
        return read_stale_cells(imported_hand_ids, players, flag_stats);
      } catch (const std::exception& e) {
        VLOG_WARNING(log(), "Lettura celle da invalidare fallita: {}", e.what());
        return std::nullopt;
      }
    });
    note_counts = QtConcurrent::run([&]() -> std::optional<NoteCountsUpdate> {
      try {
        return read_note_counts_after_import(player_names, imported_hand_ids);
      } catch (const std::exception& e) {
        VLOG_WARNING(log(), "Lettura conteggi note fallita: {}", e.what());
        return std::nullopt;
      }
    });
    IncrementalStatsUpdater updater;
    report.incremental = updater.update_stats_for_players(
        player_names, imported_hand_ids, [&](std::int64_t done, std::int64_t total) {
          if (progress) progress("stats", done, total > 0 ? total : 1, seconds_since(import_start));
        });
    report.incremental_s = lap();
    const auto& r = report.incremental;
    VLOG_INFO(log(), "Incremental: {} updated, {} created, {} errors", r.updated, r.created,
              r.errors.value_or(0));

    const std::optional<StaleCells> cells = stale_cells.result();
    report.dimension_rows_invalidated = invalidate_rows(
        imported_hand_ids, report.incremental.changed, cells ? &*cells : nullptr);
    if (report.dimension_rows_invalidated > 0) {
      VLOG_INFO(log(), "Dimensionale: {} righe invalidate per rebuild notturno",
                report.dimension_rows_invalidated);
    }
    report.invalidate_s = lap();

    notes_start = std::chrono::steady_clock::now();
    notes_run = QtConcurrent::run([&]() {
      try {
        const std::optional<NoteCountsUpdate> counts = note_counts.result();
        report.notes = refresh_autonote_for_new_hands(player_names, imported_hand_ids,
                                                      counts ? &*counts : nullptr);
      } catch (const std::exception& e) {
        VLOG_WARNING(log(), "Errore refresh AutoNote (non critico): {}", e.what());
      }
      report.notes_s = seconds_since(notes_start);
    });

    // The money results advance by the new hands alone while the lock keeps
    // other imports out (each import's hands are added once), and before the
    // players are queued: a queued rebuild of a player then always comes
    // after this update and replaces it with a full recount.
    try {
      const auto money = update_main_stats_cache_for_new_hands(player_names, imported_hand_ids);
      report.money = money;
      VLOG_INFO(log(), "Main stats cache: {} righe, {} player, {} errori", money.rows,
                money.players, money.errors);
    } catch (const std::exception& e) {
      VLOG_WARNING(log(), "Errore aggiornamento main_stats_cache (non critico): {}", e.what());
    }
    report.money_s = lap();

    // Their own transaction, after the invalidation is committed: waiting on a
    // worker's queue row while holding cache rows it must delete would deadlock.
    queue_players_for_rebuild(player_names);
    report.queue_s = lap();
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Errore aggiornamento cache (non critico): {}", e.what());
    report.cache_step_failed = true;
    report.total_s = seconds_since(refresh_start);
    return report;
  }
  lap();
  report.total_s = seconds_since(refresh_start);
  VLOG_INFO(log(),
            "Refresh statistiche in {:.1f}s: lock {:.1f}s, incrementale {:.1f}s, invalidazione "
            "{:.1f}s, main stats {:.1f}s, coda {:.1f}s, note {:.1f}s",
            report.total_s, report.wait_lock_s, report.incremental_s, report.invalidate_s,
            report.money_s, report.queue_s, report.notes_s);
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
