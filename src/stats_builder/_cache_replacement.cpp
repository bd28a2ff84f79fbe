/*
 * Loads statistics rows into PostgreSQL by COPY, for a whole table or for a set of players. A full
 * load is not atomic: phase A commits the emptied table, and each writer later commits its own
 * rows, so a failure cannot simply be rolled back. Instead the first failure is kept on the
 * replacement, and phase C empties the table again before the key and indexes return. Start state,
 * failure and figures are shared under one mutex, while the COPYs themselves run outside it.
 * Writers must have committed or been destroyed before finish(). For a table other than
 * player_stats_cache, phases A and C change nothing.
 */
#include "stats_builder/_cache_replacement.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "config/logging_config.h"

namespace velmarn {
namespace {

std::shared_ptr<spdlog::logger> log() {
  static auto logger = get_logger("stats_builder.bulk_stats_generator");
  return logger;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rounds to milliseconds: 1.23456 becomes 1235 after scaling and rounding, then 1.235.
double round_3(double seconds) {
  return std::round(seconds * 1000.0) / 1000.0;
}

std::vector<std::string> copy_columns() {
  return {_COPY_COLUMNS.begin(), _COPY_COLUMNS.end()};
}

// Rethrows the stored exception to reach its message. The pointer must not be null, since
// rethrowing a null one is undefined; callers pass either a checked failure or the exception being
// handled.
std::string error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Write connections skip the wait for the WAL flush, for this transaction only.
void write_transaction_settings(pg::Connection& conn) {
  conn.exec("SET LOCAL synchronous_commit = off");
}

}  // namespace

// Phase A drops each index by its name field and phase C runs its create_sql, so the two names in
// an entry must match. If they differed, the old index would stay in place during the load.
const std::array<CacheIndex, 7> _PSC_STRATEGIC_INDEXES = {{
    {"idx_cache_lookup",
     "CREATE INDEX IF NOT EXISTS idx_cache_lookup ON player_stats_cache"
     " (player_name, stat_name, position, stack_range, player_count) WHERE is_valid = TRUE"},
    {"idx_cache_scan",
     "CREATE INDEX IF NOT EXISTS idx_cache_scan ON player_stats_cache (player_name, stat_name)"
     " INCLUDE (position, stack_range, player_count, stat_value, sample_size, count_value,"
     " updated_at) WHERE is_valid = TRUE"},
    {"idx_cache_invalidate",
     "CREATE INDEX IF NOT EXISTS idx_cache_invalidate ON player_stats_cache (player_name)"
     " WHERE is_valid = TRUE"},
    {"idx_cache_cleanup",
     "CREATE INDEX IF NOT EXISTS idx_cache_cleanup ON player_stats_cache (updated_at)"
     " WHERE is_valid = FALSE"},
    {"idx_cache_hud_display",
     "CREATE INDEX IF NOT EXISTS idx_cache_hud_display ON player_stats_cache"
     " (player_name, stat_name) INCLUDE (stat_value, sample_size) WHERE is_valid = TRUE"
     " AND position IS NULL AND stack_range IS NULL AND player_count IS NULL"},
    // Population members: ranges over the overall rows of one statistic,
    // whatever their validity.
    {"idx_cache_population",
     "CREATE INDEX IF NOT EXISTS idx_cache_population ON player_stats_cache"
     " (stat_name, stat_value) INCLUDE (player_name, sample_size)"
     " WHERE position IS NULL AND stack_range IS NULL AND player_count IS NULL"},
    // The players in rebuild, one probe each.
    {"idx_cache_invalid_players",
     "CREATE INDEX IF NOT EXISTS idx_cache_invalid_players ON player_stats_cache (player_name)"
     " WHERE is_valid = FALSE"},
}};

const CacheIndex PSC_UPSERT_INDEX = {
    "uix_player_stats_cache_upsert",
    "CREATE UNIQUE INDEX IF NOT EXISTS uix_player_stats_cache_upsert ON player_stats_cache"
    " (player_name, stat_name, COALESCE(position, ''), COALESCE(stack_range, ''),"
    " COALESCE(player_count, 0))"};

namespace {
// NULLS NOT DISTINCT makes NULL dimensions compare equal, so two overall rows of one player and
// statistic, both with NULL position, stack range and player count, violate the key. With the
// default treatment of NULL both would be accepted.
constexpr const char* ADD_UNIQUE_CONSTRAINT =
    "ALTER TABLE player_stats_cache ADD CONSTRAINT uix_player_stats_cache"
    " UNIQUE NULLS NOT DISTINCT (player_name, stat_name, position, stack_range, player_count)";
}  // namespace

// Uses the key that phase A locks exclusively. Shared holders do not block each other, and a
// transaction-level lock ends at commit or rollback, so there is no unlock call to pair with this
// one.
void lock_cache_for_player_write(pg::Connection& conn) {
  conn.exec("SELECT pg_advisory_xact_lock_shared($1)", CACHE_WRITE_LOCK_KEY);
}

int default_copy_workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  const int available = cores == 0 ? 2 : static_cast<int>(cores);
  return std::max(1, std::min(MAX_COPY_WORKERS, available));
}

// ---------------------------------------------------------------------------
// Rows

void CacheRowCollector::add(const CacheCell& cell) {
  // A cell only views the producer's buffers, so its texts are copied into strings the row owns. A
  // cell carries no validity, which leaves is_valid at its default of true.
  CacheRow row;
  row.player_name = cell.player_name;
  row.stat_name = cell.stat_name;
  if (cell.position) row.position = std::string(*cell.position);
  if (cell.stack_range) row.stack_range = std::string(*cell.stack_range);
  row.player_count = cell.player_count;
  row.stat_value = cell.stat_value;
  row.count_value = cell.count_value;
  row.sample_size = cell.sample_size;
  rows.push_back(std::move(row));
}

// The fields must be written in the order of _COPY_COLUMNS, because the column list goes to the
// server separately from the data. An absent dimension is written as NULL, which is what marks a
// row that aggregates over it.
void append_copy_row(pg::CopyBuffer& buffer, const CacheCell& cell, bool is_valid) {
  buffer.text(cell.player_name).text(cell.stat_name);
  if (cell.position) {
    buffer.text(*cell.position);
  } else {
    buffer.null();
  }
  if (cell.stack_range) {
    buffer.text(*cell.stack_range);
  } else {
    buffer.null();
  }
  if (cell.player_count) {
    buffer.integer(*cell.player_count);
  } else {
    buffer.null();
  }
  buffer.number(cell.stat_value)
      .integer(cell.count_value)
      .integer(cell.sample_size)
      .boolean(is_valid)
      .end_row();
}

namespace {
// The cell's texts are views into the row, so it must not outlive the row. The overload below uses
// it only within one call.
CacheCell cell_of(const CacheRow& row) {
  CacheCell cell;
  cell.player_name = row.player_name;
  cell.stat_name = row.stat_name;
  if (row.position) cell.position = *row.position;
  if (row.stack_range) cell.stack_range = *row.stack_range;
  cell.player_count = row.player_count;
  cell.stat_value = row.stat_value;
  cell.count_value = row.count_value;
  cell.sample_size = row.sample_size;
  return cell;
}
}  // namespace

void append_copy_row(pg::CopyBuffer& buffer, const CacheRow& row) {
  append_copy_row(buffer, cell_of(row), row.is_valid);
}

// ---------------------------------------------------------------------------
// Full replacement

FullCacheReplacement::FullCacheReplacement(std::string table_name)
    : m_table(std::move(table_name)),
      m_quoted(pg::quote_identifier(m_table)),
      m_is_cache(m_table == PLAYER_STATS_CACHE),
      m_log(log()) {}

// Without a successful phase A there is nothing to bring back. Otherwise the failure recorded here
// makes phase C empty the table, and finish() then raises it, so the catch block logs even when
// phase C went well. An earlier failure is kept in place of "replacement abandoned".
FullCacheReplacement::~FullCacheReplacement() {
  if (!started() || m_finished) return;
  fail(std::make_exception_ptr(std::runtime_error("replacement abandoned")));
  try {
    finish();
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Replacement of {} abandoned: {}", m_table, e.what());
  }
}

std::unique_ptr<FullCacheReplacement::Writer> FullCacheReplacement::writer() {
  return std::unique_ptr<Writer>(new Writer(*this));
}

bool FullCacheReplacement::started() const {
  std::lock_guard lock(m_mutex);
  return m_started;
}

// The first failure wins, as later ones are often its consequences. This takes the mutex, so it
// must not be called from code that already holds it, such as the two phases.
void FullCacheReplacement::fail(std::exception_ptr error) {
  std::lock_guard lock(m_mutex);
  if (!m_failure) m_failure = std::move(error);
  m_failed = true;
}

void FullCacheReplacement::ensure_started() {
  // Phase A runs under the mutex so that every other writer waits for it.
  std::lock_guard lock(m_mutex);
  if (m_start_attempted) {
    if (m_start_error) std::rethrow_exception(m_start_error);
    return;
  }
  // Set before the attempt, so a failed phase A is not retried: later callers get the stored
  // exception instead.
  m_start_attempted = true;
  try {
    run_phase_a();
    m_started = true;
  } catch (...) {
    m_start_error = std::current_exception();
    if (!m_failure) m_failure = m_start_error;
    m_failed = true;
    throw;
  }
}

void FullCacheReplacement::run_phase_a() {
  const auto start = std::chrono::steady_clock::now();
  VLOG_INFO(m_log, "Full replacement of {}: streaming rows by COPY", m_table);
  if (!m_is_cache) return;
  // This connection is kept until finish(), because the advisory lock taken on it belongs to the
  // session and so survives the commit below.
  m_lock_conn.emplace(get_postgres_connection());
  pg::Connection& conn = **m_lock_conn;
  try {
    // Waits for per-player writes in progress; new ones wait for phase C.
    conn.exec("SELECT pg_advisory_lock($1)", CACHE_WRITE_LOCK_KEY);
    write_transaction_settings(conn);
    conn.exec("TRUNCATE TABLE player_stats_cache RESTART IDENTITY");
    conn.exec("ALTER TABLE player_stats_cache SET UNLOGGED");
    conn.exec("ALTER TABLE player_stats_cache DROP CONSTRAINT IF EXISTS uix_player_stats_cache");
    for (const auto& index : _PSC_STRATEGIC_INDEXES) {
      conn.exec(std::string("DROP INDEX IF EXISTS ") + index.name);
    }
    conn.exec(std::string("DROP INDEX IF EXISTS ") + PSC_UPSERT_INDEX.name);
    // Releases the exclusive table locks before the COPY connections start.
    conn.commit();
  } catch (...) {
    try {
      // The rollback clears the aborted transaction so that further statements can run, but it
      // does not release a session-level advisory lock. Hence the explicit unlock after it.
      conn.rollback();
      conn.exec("SELECT pg_advisory_unlock($1)", CACHE_WRITE_LOCK_KEY);
      conn.commit();
    } catch (const std::exception& e) {
      VLOG_WARNING(m_log, "Lock release after a failed start: {}", e.what());
    }
    m_lock_conn.reset();
    throw;
  }
  m_timings.phase_a_s = seconds_since(start);
}

void FullCacheReplacement::run_phase_c() {
  pg::Connection& conn = **m_lock_conn;
  // SET LOCAL lasts for one transaction, so what phase A set ended with its commit and has to be
  // set again.
  conn.exec("SET LOCAL maintenance_work_mem = '256MB'");
  conn.exec("SET LOCAL synchronous_commit = off");
  conn.exec("SET LOCAL max_parallel_maintenance_workers = 4");
  if (m_failure) {
    // Rows of the writers that did commit would meet the fallback's rows for
    // the same cells: start the cache again from a clean table.
    VLOG_WARNING(m_log, "Full replacement failed ({}): emptying {} before its keys come back",
                 error_text(m_failure), m_table);
    conn.exec("TRUNCATE TABLE player_stats_cache RESTART IDENTITY");
  }
  {
    // In PostgreSQL a failed statement aborts the whole transaction. The savepoint confines a
    // failed ALTER TABLE, so the truncation and the second attempt can still run in this
    // transaction.
    pg::Savepoint savepoint(conn, "psc_unique_key");
    try {
      conn.exec(ADD_UNIQUE_CONSTRAINT);
      savepoint.release();
    } catch (const pg::DatabaseError& e) {
      VLOG_WARNING(m_log, "Impossibile ricreare uix_player_stats_cache: {}", e.what());
      savepoint.rollback();
      savepoint.release();
      // Duplicate keys: the load is unusable. A clean table keeps the key.
      conn.exec("TRUNCATE TABLE player_stats_cache RESTART IDENTITY");
      conn.exec(ADD_UNIQUE_CONSTRAINT);
      // Sets the fields directly, since finish() holds the mutex here and fail() would lock it a
      // second time.
      if (!m_failure) m_failure = std::make_exception_ptr(e);
      m_failed = true;
    }
  }
  // Built after the load and after any truncation, so each index is made in one pass over the
  // final rows rather than updated for every row copied.
  for (const auto& index : _PSC_STRATEGIC_INDEXES) conn.exec(index.create_sql);
  conn.exec(PSC_UPSERT_INDEX.create_sql);
  conn.commit();
}

double FullCacheReplacement::finish() {
  std::unique_lock lock(m_mutex);
  if (m_finished) throw std::logic_error("replacement finished twice");
  // Set before phase C, so that if it throws, the destructor does not run it again.
  m_finished = true;
  if (m_started && m_is_cache) {
    const auto start = std::chrono::steady_clock::now();
    try {
      run_phase_c();
    } catch (...) {
      m_timings.phase_c_s = seconds_since(start);
      m_lock_conn.reset();  // the pool rolls back and drops the session lock
      throw;
    }
    m_timings.phase_c_s = seconds_since(start);
    // The unlock follows the commit of phase C, so waiting per-player writers find the key and
    // indexes back. A failure here is only logged, as the rebuilt table is already committed.
    try {
      (*m_lock_conn)->exec("SELECT pg_advisory_unlock($1)", CACHE_WRITE_LOCK_KEY);
      (*m_lock_conn)->commit();
    } catch (const std::exception& e) {
      VLOG_WARNING(m_log, "Advisory unlock failed: {}", e.what());
    }
    m_lock_conn.reset();
  }
  VLOG_INFO(m_log,
            "Full replacement of {}: {} rows by {} writers (A {:.3f}s, COPY {:.3f}s, C {:.3f}s)",
            m_table, m_timings.rows, m_timings.writers, m_timings.phase_a_s, m_timings.copy_s,
            m_timings.phase_c_s);
  // Raised last, once the table is usable again and the lock connection has been given back.
  if (m_failure) std::rethrow_exception(m_failure);
  // COPY time is summed over writers, so this can exceed the elapsed time: 1 s for phase A, four
  // parallel writers of 10 s and 3 s for phase C return 44.
  return round_3(m_timings.phase_a_s + m_timings.copy_s + m_timings.phase_c_s);
}

void FullCacheReplacement::add_writer_figures(std::int64_t rows, double seconds) {
  std::lock_guard lock(m_mutex);
  m_timings.rows += rows;
  m_timings.copy_s += seconds;
  ++m_timings.writers;
}

// ---------------------------------------------------------------------------
// Writer

FullCacheReplacement::Writer::Writer(FullCacheReplacement& owner) : m_owner(owner) {
  m_buffer.reserve(1 << 20);
}

// A writer dropped before commit() while holding a connection adds its COPY time and counts as a
// writer, but reports no rows.
FullCacheReplacement::Writer::~Writer() {
  // Uncommitted rows are rolled back when the connection goes back.
  if (!m_done && m_conn) m_owner.add_writer_figures(0, m_copy_s);
}

void FullCacheReplacement::Writer::add(const CacheCell& cell) {
  append_copy_row(m_buffer, cell);
  if (m_buffer.rows() >= COPY_CHUNK_ROWS) flush();
}

void FullCacheReplacement::Writer::add(const CacheRow& row) {
  append_copy_row(m_buffer, row);
  if (m_buffer.rows() >= COPY_CHUNK_ROWS) flush();
}

// The first flush of any writer runs phase A, and an empty buffer returns before that, so a
// replacement given no rows leaves the table as it was. Successive chunks share one transaction:
// 120,000 rows go out as two COPYs of 50,000 and a last one of 20,000 from commit().
void FullCacheReplacement::Writer::flush() {
  if (m_buffer.empty()) return;
  // Outside the try block because ensure_started() records its own failure.
  m_owner.ensure_started();
  const auto start = std::chrono::steady_clock::now();
  try {
    if (!m_conn) {
      m_conn.emplace(get_postgres_connection());
      write_transaction_settings(**m_conn);
    }
    static const std::vector<std::string> columns = copy_columns();
    (*m_conn)->copy_from_stdin(m_owner.m_table, columns, m_buffer.data());
  } catch (...) {
    VLOG_ERROR(log(), "Parallel COPY fallita: {} — ricreo indici comunque",
               error_text(std::current_exception()));
    m_owner.fail(std::current_exception());
    // Back to the pool at once: an open failed transaction would hold its
    // table lock against phase C.
    m_conn.reset();
    m_copy_s += seconds_since(start);
    throw;
  }
  m_rows += static_cast<std::int64_t>(m_buffer.rows());
  m_buffer.clear();
  m_copy_s += seconds_since(start);
}

// A second call does nothing. A writer that never sent a row has no connection to commit, yet
// still counts in the figures.
void FullCacheReplacement::Writer::commit() {
  if (m_done) return;
  flush();
  if (m_conn) {
    const auto start = std::chrono::steady_clock::now();
    try {
      (*m_conn)->commit();
    } catch (...) {
      m_owner.fail(std::current_exception());
      m_conn.reset();
      m_copy_s += seconds_since(start);
      throw;
    }
    m_copy_s += seconds_since(start);
    m_conn.reset();
  }
  m_done = true;
  m_owner.add_writer_figures(m_rows, m_copy_s);
}

// ---------------------------------------------------------------------------

void parallel_copy_rows(FullCacheReplacement& replacement, const std::vector<CacheRow>& rows,
                        std::optional<int> workers) {
  if (rows.empty()) return;
  int n = workers ? std::max(1, *workers) : default_copy_workers();
  // Exceptions stop here and are recorded, so one failed range neither ends the others nor reaches
  // the caller through its future. Ranges that did commit are removed by the truncation in phase
  // C.
  const auto copy_range = [&replacement, &rows](std::size_t begin, std::size_t end) {
    try {
      auto writer = replacement.writer();
      for (std::size_t i = begin; i < end; ++i) writer->add(rows[i]);
      writer->commit();
    } catch (...) {
      replacement.fail(std::current_exception());
    }
  };
  if (n == 1 || rows.size() < PARALLEL_COPY_MIN_ROWS) {
    copy_range(0, rows.size());
    return;
  }
  // Rounds up so that at most n ranges result: 120,001 rows for 4 workers give chunks of 30,001
  // and a last one of 29,998.
  const std::size_t chunk = (rows.size() + static_cast<std::size_t>(n) - 1) / n;
  VLOG_INFO(log(), "Parallel COPY: {} rows su {} worker (chunk={})...", rows.size(), n, chunk);
  // Phase A before the workers start, so none of them waits on its locks.
  replacement.ensure_started();
  QThreadPool pool;
  pool.setMaxThreadCount(n);
  std::vector<QFuture<void>> futures;
  for (std::size_t begin = 0; begin < rows.size(); begin += chunk) {
    const std::size_t end = std::min(rows.size(), begin + chunk);
    futures.push_back(QtConcurrent::run(&pool, copy_range, begin, end));
  }
  // The workers hold references to rows and replacement, so the function must not return before
  // they end.
  for (auto& f : futures) f.waitForFinished();
}

// ---------------------------------------------------------------------------
// Per-player replacement

double replace_player_rows(pg::Connection& conn, const std::set<std::string>& players,
                           const std::string& table_name, const std::vector<CacheRow>& rows) {
  const auto start = std::chrono::steady_clock::now();
  VLOG_INFO(log(), "Per-player replacement: {} rows into {} for {} players", rows.size(),
            table_name, players.size());
  write_transaction_settings(conn);
  // Only the cache table has old rows deleted; for another table the rows are simply added. The
  // set must name every player found in rows, or the new rows would meet that player's old ones
  // under the unique key.
  if (table_name == PLAYER_STATS_CACHE) {
    lock_cache_for_player_write(conn);
    const std::vector<std::string> names(players.begin(), players.end());  // sorted
    conn.exec("DELETE FROM player_stats_cache WHERE player_name = ANY($1)", names);
  }
  static const std::vector<std::string> columns = copy_columns();
  pg::CopyBuffer buffer;
  for (const auto& row : rows) {
    append_copy_row(buffer, row);
    if (buffer.rows() >= COPY_CHUNK_ROWS) {
      conn.copy_from_stdin(table_name, columns, buffer.data());
      buffer.clear();
    }
  }
  if (!buffer.empty()) conn.copy_from_stdin(table_name, columns, buffer.data());
  // Deletion and rows become visible together, and the shared advisory lock is released with the
  // transaction.
  conn.commit();
  return round_3(seconds_since(start));
}

}  // namespace velmarn
