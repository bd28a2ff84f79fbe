#pragma once

// The process-wide pool of PostgreSQL connections and the scoped way to
// borrow one:
//
//   auto conn = velmarn::get_postgres_connection();   // waits up to 30 s
//   conn->exec("INSERT INTO t (a, b) VALUES ($1, $2)", a, b);
//   conn->commit();                                    // nothing commits by itself
//   // end of scope: the connection goes back, uncommitted work is rolled back
//
// A connection comes back clean: its transaction is rolled back and its
// session state (settings changed with SET, temporary tables, session locks)
// is discarded, so one borrower never sees what another left behind.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "database/pg_connection.h"

namespace spdlog {
class logger;
}

namespace velmarn {

class VelmarnConnectionPool;

// Counters of a pool (a copy; see VelmarnConnectionPool::get_stats).
struct PoolStats {
  std::int64_t active_connections = 0;
  std::int64_t pool_hits = 0;
  std::int64_t pool_misses = 0;
  double wait_time_avg = 0.0;  // seconds from a request to the return of its connection
  std::int64_t idle_connections = 0;
  // Seconds since the epoch of the monitor's last pass; 0 before the first.
  double last_health_check = 0.0;
};

// One lent connection; goes back to its pool when destroyed. Move-only.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&& other) noexcept;
  PooledConnection& operator=(PooledConnection&&) = delete;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  pg::Connection& operator*() const { return *m_connection; }
  pg::Connection* operator->() const { return m_connection.get(); }
  pg::Connection& get() const { return *m_connection; }

 private:
  friend class VelmarnConnectionPool;
  PooledConnection(std::shared_ptr<VelmarnConnectionPool> pool,
                   std::unique_ptr<pg::Connection> connection,
                   std::chrono::steady_clock::time_point requested_at);

  std::shared_ptr<VelmarnConnectionPool> m_pool;
  std::unique_ptr<pg::Connection> m_connection;
  std::chrono::steady_clock::time_point m_requested_at;
  int m_uncaught_at_start = 0;
};

class VelmarnConnectionPool : public std::enable_shared_from_this<VelmarnConnectionPool> {
 public:
  static constexpr int MIN_CONNECTIONS = 2;
  static constexpr int MAX_CONNECTIONS = 64;
  static constexpr double HEALTH_CHECK_INTERVAL = 60.0;  // seconds

  // Opens MIN_CONNECTIONS connections and starts the monitor thread; throws
  // the connection error when the server cannot be reached.
  static std::shared_ptr<VelmarnConnectionPool> create(
      const pg::ConnectOptions& options, double health_check_interval = HEALTH_CHECK_INTERVAL);
  ~VelmarnConnectionPool();

  // Lends a connection, waiting at most `timeout` seconds for a free slot;
  // then fails with "Timed out waiting for database connection after {t}s".
  PooledConnection get_connection(double timeout = 30.0);

  // Stops the monitor and closes every idle connection; a connection still
  // lent is closed when it comes back. Never throws.
  void close_all();

  PoolStats get_stats() const;
  int min_connections() const { return MIN_CONNECTIONS; }
  int max_connections() const { return MAX_CONNECTIONS; }
  double health_check_interval() const { return m_health_check_interval; }
  // Connections currently waiting on the idle list.
  int idle_count() const;
  bool closed() const;
  const pg::ConnectOptions& options() const { return m_options; }

 private:
  friend class PooledConnection;
  VelmarnConnectionPool(const pg::ConnectOptions& options, double health_check_interval);
  void start();
  void give_back(std::unique_ptr<pg::Connection> connection,
                 std::chrono::steady_clock::time_point requested_at, bool borrower_failed);
  void monitor_loop();
  void count_miss();

  pg::ConnectOptions m_options;
  double m_health_check_interval;
  std::shared_ptr<spdlog::logger> m_log;

  std::counting_semaphore<MAX_CONNECTIONS> m_slots{MAX_CONNECTIONS};

  mutable std::mutex m_idle_mutex;                      // idle list, lent count, closed flag
  std::vector<std::unique_ptr<pg::Connection>> m_idle;  // most recently returned last
  int m_lent = 0;
  bool m_closed = false;

  mutable std::recursive_mutex m_stats_mutex;
  PoolStats m_stats;

  std::mutex m_monitor_mutex;
  std::condition_variable m_monitor_cv;
  bool m_monitoring = false;
  std::thread m_monitor;
};

// The process-wide pool, created by the first caller from the database
// settings. Creation failures reach the caller; the next call tries again.
std::shared_ptr<VelmarnConnectionPool> get_connection_pool();

// Borrows a connection of the process-wide pool (at most 30 s wait).
PooledConnection get_postgres_connection();
PooledConnection get_pooled_connection();

// Closes the process-wide pool and forgets it; the next borrower builds a new
// one with the settings then in force (after a change of database).
void shutdown_pool();

// The connection settings in force, with the given connect timeout. Throws
// ValueError "Database configuration is invalid. Check environment variables."
// when a setting is missing.
pg::ConnectOptions current_connect_options(int connect_timeout = 3);

// A connection outside the pool, for a caller that must hold one across
// several pooled operations; the caller closes it (by destroying it).
pg::Connection create_postgres_connection(int connect_timeout = 3);

}  // namespace velmarn
