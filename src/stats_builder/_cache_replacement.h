#pragma once

// The two writes by which the bulk generator replaces rows of the statistics
// cache: the full replacement (empty the table, drop its unique key and
// indexes, load by COPY on several connections, rebuild key and indexes) and
// the per-player replacement inside the caller's transaction.
//
// The full replacement is a session: phase A (empty the table, drop the key
// and indexes) runs the first time a writer has rows to send, every writer
// COPYs on its own pooled connection in its own transaction, and finish()
// runs phase C. Producers stream their rows into writers, so memory stays
// bounded by one COPY chunk per writer, never by the whole cache.
//
// Both writes take one advisory lock: the full replacement holds it
// exclusively from phase A to the end of phase C, a per-player replacement
// holds it shared for its transaction, so the two never interleave (a
// per-player write between phases A and C would leave duplicate keys).

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "database/connection_pool.h"
#include "database/copy_format.h"
#include "database/pg_connection.h"

namespace velmarn {

inline constexpr std::array<std::string_view, 9> _COPY_COLUMNS = {
    "player_name", "stat_name",   "position",    "stack_range", "player_count",
    "stat_value",  "count_value", "sample_size", "is_valid"};

inline constexpr const char* PLAYER_STATS_CACHE = "player_stats_cache";
inline constexpr const char* UNIQUE_CONSTRAINT_NAME = "uix_player_stats_cache";

// The indexes the full replacement drops and re-creates, in creation order.
struct CacheIndex {
  const char* name;
  const char* create_sql;
};
extern const std::array<CacheIndex, 7> _PSC_STRATEGIC_INDEXES;
// The upsert's unique index (expression key): dropped and rebuilt with the
// others, since the incremental update cannot write without it.
extern const CacheIndex PSC_UPSERT_INDEX;

// Key of the advisory lock shared by every writer of player_stats_cache.
inline constexpr std::int64_t CACHE_WRITE_LOCK_KEY = 0x76656c6d'70736301LL;

// Waits while a full replacement runs and keeps one from starting until the
// end of the current transaction (shared, transaction-level lock). Writers of
// single players' rows call it before their first write.
void lock_cache_for_player_write(pg::Connection& conn);

// Rows of a full replacement above which the COPY is split over workers.
inline constexpr std::size_t PARALLEL_COPY_MIN_ROWS = 50'000;
// Rows sent per COPY statement by a streaming writer.
inline constexpr std::size_t COPY_CHUNK_ROWS = 50'000;
inline constexpr int MAX_COPY_WORKERS = 4;

// min(4, processors or 2 when unknown), at least 1.
int default_copy_workers();

// One row of the cache as the generators produce it; dimensions NULL where
// the row aggregates over them.
struct CacheRow {
  std::string player_name;
  std::string stat_name;
  std::optional<std::string> position;
  std::optional<std::string> stack_range;
  std::optional<int> player_count;
  double stat_value = 0.0;
  std::int64_t count_value = 0;
  std::int64_t sample_size = 0;
  bool is_valid = true;

  bool operator==(const CacheRow&) const = default;
};

// A cell on its way to the cache, referring to the producer's buffers.
struct CacheCell {
  std::string_view player_name;
  std::string_view stat_name;
  std::optional<std::string_view> position;
  std::optional<std::string_view> stack_range;
  std::optional<int> player_count;
  double stat_value = 0.0;
  std::int64_t count_value = 0;
  std::int64_t sample_size = 0;
};

// Where converted cells go: a writer of the cache or a list in memory.
class CacheRowSink {
 public:
  virtual ~CacheRowSink() = default;
  virtual void add(const CacheCell& cell) = 0;
};

class CacheRowCollector : public CacheRowSink {
 public:
  void add(const CacheCell& cell) override;
  std::vector<CacheRow> rows;
};

// Appends one row in COPY text form (columns of _COPY_COLUMNS).
void append_copy_row(pg::CopyBuffer& buffer, const CacheCell& cell, bool is_valid = true);
void append_copy_row(pg::CopyBuffer& buffer, const CacheRow& row);

struct ReplacementTimings {
  double phase_a_s = 0.0;
  double copy_s = 0.0;  // summed over the writers (they overlap in time)
  double phase_c_s = 0.0;
  std::int64_t rows = 0;
  int writers = 0;
};

class FullCacheReplacement {
 public:
  class Writer;

  explicit FullCacheReplacement(std::string table_name);
  // A replacement started and never finished is finished as failed.
  ~FullCacheReplacement();
  FullCacheReplacement(const FullCacheReplacement&) = delete;
  FullCacheReplacement& operator=(const FullCacheReplacement&) = delete;

  // A new writer with its own pooled connection (borrowed at its first COPY).
  std::unique_ptr<Writer> writer();

  // Phase A, once; later calls wait for it and see its failure. Thread-safe.
  void ensure_started();
  bool started() const;

  // Records a failure of a producer or writer; the replacement then ends on
  // a clean table and finish() raises the first failure recorded.
  void fail(std::exception_ptr error);
  // Cheap enough to ask per row.
  bool failed() const { return m_failed.load(std::memory_order_relaxed); }

  // Waits for nothing (every writer must be done): phase C when phase A ran,
  // then raises the first recorded failure, or returns the seconds spent in
  // phases A to C.
  double finish();

  const ReplacementTimings& timings() const { return m_timings; }
  const std::string& table_name() const { return m_table; }
  bool is_cache_table() const { return m_is_cache; }

  class Writer : public CacheRowSink {
   public:
    ~Writer() override;
    void add(const CacheCell& cell) override;
    void add(const CacheRow& row);
    // Sends what is pending and commits. A failure is recorded on the
    // replacement and raised.
    void commit();
    std::int64_t rows() const { return m_rows; }
    // Seconds spent sending COPY data and committing.
    double copy_seconds() const { return m_copy_s; }

   private:
    friend class FullCacheReplacement;
    explicit Writer(FullCacheReplacement& owner);
    void flush();

    FullCacheReplacement& m_owner;
    std::optional<PooledConnection> m_conn;
    pg::CopyBuffer m_buffer;
    std::int64_t m_rows = 0;
    double m_copy_s = 0.0;
    bool m_done = false;
  };

 private:
  void run_phase_a();
  void run_phase_c();
  void add_writer_figures(std::int64_t rows, double seconds);

  std::string m_table;
  std::string m_quoted;
  bool m_is_cache;
  std::shared_ptr<spdlog::logger> m_log;

  mutable std::mutex m_mutex;  // start state, failure, figures
  bool m_start_attempted = false;
  bool m_started = false;
  bool m_finished = false;
  std::exception_ptr m_start_error;
  std::exception_ptr m_failure;
  std::atomic<bool> m_failed{false};
  // Holds the exclusive lock from phase A to the end of phase C.
  std::optional<PooledConnection> m_lock_conn;
  ReplacementTimings m_timings;
};

// COPY of rows into the replacement on up to `workers` connections: one COPY
// below PARALLEL_COPY_MIN_ROWS rows or with one worker, else consecutive
// chunks of ceil(rows / workers). A failure is recorded on the replacement.
void parallel_copy_rows(FullCacheReplacement& replacement, const std::vector<CacheRow>& rows,
                        std::optional<int> workers = std::nullopt);

// The per-player replacement: deletes the players' rows (player_stats_cache
// only) and COPYs the rows, on the caller's connection, then commits it.
// Errors propagate before the commit; the caller rolls back.
double replace_player_rows(pg::Connection& conn, const std::set<std::string>& players,
                           const std::string& table_name, const std::vector<CacheRow>& rows);

}  // namespace velmarn
