/*
 * Lends PostgreSQL connections and takes them back in a reusable state. A borrower takes a slot
 * from a semaphore, then gets an idle connection or a newly opened one inside a handle whose
 * destructor hands it back. The return cleans the session, keeps it if the idle list has room, and
 * frees the slot last. Separate mutexes guard the idle list, the counters and the monitor's run
 * flag. One shared pool is built on first demand and can be replaced while its connections are
 * still lent.
 */
#include "database/connection_pool.h"

#include <exception>

#include <fmt/format.h>

#include "config/environment_config.h"
#include "config/logging_config.h"

namespace velmarn {
namespace {

constexpr const char* INVALID_CONFIG =
    "Database configuration is invalid. Check environment variables.";

std::mutex g_pool_mutex;  // creation and replacement of the process-wide pool
std::shared_ptr<VelmarnConnectionPool> g_pool;

std::shared_ptr<spdlog::logger>& log() {
  static auto logger = get_logger("database.connection_pool");
  return logger;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double epoch_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<pg::Connection> open(const pg::ConnectOptions& options) {
  return std::make_unique<pg::Connection>(options);
}

// Brings a returned connection back to a fresh session: no transaction, no
// session settings, temporary tables, prepared statements or session locks of
// the previous borrower. False when the connection cannot be reused.
bool make_clean(pg::Connection& connection) {
  try {
    switch (connection.transaction_status()) {
      case pg::TransactionStatus::Unknown:
        return false;
      case pg::TransactionStatus::Idle:
        break;
      default:
        connection.rollback();
        break;
    }
    if (connection.transaction_status() != pg::TransactionStatus::Idle) return false;
    // PostgreSQL refuses DISCARD ALL inside a transaction block, so autocommit is on for this one
    // statement and off again before the next borrower, who commits explicitly.
    connection.set_autocommit(true);
    connection.exec("DISCARD ALL");
    connection.set_autocommit(false);
    return connection.transaction_status() == pg::TransactionStatus::Idle;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// PooledConnection

PooledConnection::PooledConnection(std::shared_ptr<VelmarnConnectionPool> pool,
                                   std::unique_ptr<pg::Connection> connection,
                                   std::chrono::steady_clock::time_point requested_at)
    : m_pool(std::move(pool)),
      m_connection(std::move(connection)),
      m_requested_at(requested_at),
      m_uncaught_at_start(std::uncaught_exceptions()) {}

// Moving empties other.m_pool, so the moved-from handle's destructor does nothing and the
// connection is returned once.
PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : m_pool(std::move(other.m_pool)),
      m_connection(std::move(other.m_connection)),
      m_requested_at(other.m_requested_at),
      m_uncaught_at_start(other.m_uncaught_at_start) {}

// Compares counts instead of testing for any exception: a handle created during unwinding starts
// at 1, and ending normally with 1 still in flight is not a failure.
PooledConnection::~PooledConnection() {
  if (!m_pool) return;
  // Leaving the block because of an exception counts as a miss.
  const bool failed = std::uncaught_exceptions() > m_uncaught_at_start;
  m_pool->give_back(std::move(m_connection), m_requested_at, failed);
}

// ---------------------------------------------------------------------------
// VelmarnConnectionPool

VelmarnConnectionPool::VelmarnConnectionPool(const pg::ConnectOptions& options,
                                             double health_check_interval)
    : m_options(options), m_health_check_interval(health_check_interval), m_log(log()) {}

// The pool must be owned by a shared_ptr before it lends, because get_connection calls
// shared_from_this. If start throws, the local pointer destroys the half-built pool and its open
// connections.
std::shared_ptr<VelmarnConnectionPool> VelmarnConnectionPool::create(
    const pg::ConnectOptions& options, double health_check_interval) {
  std::shared_ptr<VelmarnConnectionPool> pool(
      new VelmarnConnectionPool(options, health_check_interval));
  pool->start();
  return pool;
}

void VelmarnConnectionPool::start() {
  for (int i = 0; i < MIN_CONNECTIONS; ++i) m_idle.push_back(open(m_options));
  VLOG_INFO(m_log, "Connection pool initialized with {}-{} connections", MIN_CONNECTIONS,
            MAX_CONNECTIONS);
  {
    // The flag has to be true before the thread starts, or monitor_loop would end at its first
    // test.
    std::lock_guard lock(m_monitor_mutex);
    m_monitoring = true;
  }
  m_monitor = std::thread([this] { monitor_loop(); });
  VLOG_INFO(m_log, "Connection pool monitoring started");
}

// Lent handles hold a shared_ptr, so this runs only when none is outstanding. The monitor uses a
// raw this and must have stopped before the members go.
VelmarnConnectionPool::~VelmarnConnectionPool() {
  close_all();
}

void VelmarnConnectionPool::count_miss() {
  std::lock_guard lock(m_stats_mutex);
  ++m_stats.pool_misses;
}

PooledConnection VelmarnConnectionPool::get_connection(double timeout) {
  const auto requested_at = std::chrono::steady_clock::now();
  // A negative timeout becomes 0, a single attempt without waiting.
  const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(timeout < 0 ? 0 : timeout));
  if (!m_slots.try_acquire_for(wait)) {
    count_miss();
    pg::PoolError error(
        fmt::format("Timed out waiting for database connection after {:.1f}s", timeout));
    VLOG_ERROR(m_log, "Failed to get connection from pool: {}", error.what());
    throw error;
  }
  std::unique_ptr<pg::Connection> connection;
  try {
    {
      std::lock_guard lock(m_idle_mutex);
      if (m_closed) throw pg::PoolError("connection pool is closed");
      // An idle connection whose server went away meanwhile (a restart) is
      // dropped here, or the borrower's first statement would fail on it.
      while (!m_idle.empty() && !connection) {
        connection = std::move(m_idle.back());
        m_idle.pop_back();
        if (!connection->still_connected()) connection.reset();
      }
      ++m_lent;
    }
    // Opening happens outside m_idle_mutex, so a slow connect does not hold up other borrowers or
    // returns.
    if (!connection) {
      try {
        connection = open(m_options);
      } catch (...) {
        std::lock_guard lock(m_idle_mutex);
        --m_lent;
        throw;
      }
    }
  } catch (const std::exception& e) {
    count_miss();
    VLOG_ERROR(m_log, "Failed to get connection from pool: {}", e.what());
    // The slot goes back on failure, or each failed attempt would permanently shrink the number of
    // connections that can be lent.
    m_slots.release();
    throw;
  }
  {
    std::lock_guard lock(m_stats_mutex);
    ++m_stats.pool_hits;
    ++m_stats.active_connections;
  }
  return PooledConnection(shared_from_this(), std::move(connection), requested_at);
}

// Runs from the handle's destructor, so errors are logged, not passed on. Room is tested before
// the cleaning and again after it, since m_idle_mutex is free meanwhile and another return or
// close_all may have intervened. With MIN_CONNECTIONS 2 and two already idle, a third returned
// connection is closed.
void VelmarnConnectionPool::give_back(std::unique_ptr<pg::Connection> connection,
                                      std::chrono::steady_clock::time_point requested_at,
                                      bool borrower_failed) {
  if (borrower_failed) count_miss();
  try {
    bool keep = false;
    bool closed = false;
    {
      std::lock_guard lock(m_idle_mutex);
      closed = m_closed;
      keep = !closed && static_cast<int>(m_idle.size()) < MIN_CONNECTIONS;
    }
    if (connection && keep && connection->is_open() && make_clean(*connection)) {
      std::lock_guard lock(m_idle_mutex);
      --m_lent;
      if (!m_closed && static_cast<int>(m_idle.size()) < MIN_CONNECTIONS) {
        m_idle.push_back(std::move(connection));
      }
    } else {
      std::lock_guard lock(m_idle_mutex);
      --m_lent;
    }
    // Whatever was not kept is closed here, which also ends its transaction
    // without a commit.
    connection.reset();
    // Raised only to reach the log line below; the counters and the slot are still settled
    // afterwards.
    if (closed) throw pg::PoolError("connection pool is closed");
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Failed to return connection to pool: {}", e.what());
  }
  {
    std::lock_guard lock(m_stats_mutex);
    --m_stats.active_connections;
    // Running mean with pool_hits as its count: at 4 hits, an old mean of 2.0 s and 6 s for this
    // loan, (2.0 * 3 + 6) / 4 = 3.0. The floor of 1 avoids a division by zero.
    const double hits = static_cast<double>(std::max<std::int64_t>(m_stats.pool_hits, 1));
    m_stats.wait_time_avg =
        (m_stats.wait_time_avg * (hits - 1) + seconds_since(requested_at)) / hits;
  }
  // Released last, so a waiting borrower that wakes finds the idle list already updated.
  m_slots.release();
}

// The first pass comes one interval after the start. The wait releases m_monitor_mutex, but a pass
// holds it, so close_all waits for a running pass to finish.
void VelmarnConnectionPool::monitor_loop() {
  std::unique_lock lock(m_monitor_mutex);
  const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(m_health_check_interval));
  while (m_monitoring) {
    if (m_monitor_cv.wait_for(lock, interval, [this] { return !m_monitoring; })) break;
    try {
      {
        std::lock_guard stats_lock(m_stats_mutex);
        m_stats.last_health_check = epoch_seconds();
        VLOG_DEBUG(m_log, "Pool health check completed");
      }
      const int idle = idle_count();
      std::lock_guard stats_lock(m_stats_mutex);
      m_stats.idle_connections = idle;
    } catch (const std::exception& e) {
      VLOG_ERROR(m_log, "Pool monitoring error: {}", e.what());
    }
  }
}

void VelmarnConnectionPool::close_all() {
  try {
    {
      // Changed under the mutex so the monitor cannot miss the notification between testing the
      // flag and going to sleep.
      std::lock_guard lock(m_monitor_mutex);
      m_monitoring = false;
    }
    m_monitor_cv.notify_all();
    if (m_monitor.joinable()) {
      // A thread cannot join itself, so a call made on the monitor thread detaches it.
      if (m_monitor.get_id() == std::this_thread::get_id()) {
        m_monitor.detach();
      } else {
        m_monitor.join();
      }
    }
    std::vector<std::unique_ptr<pg::Connection>> idle;
    bool was_closed = false;
    {
      std::lock_guard lock(m_idle_mutex);
      was_closed = m_closed;
      m_closed = true;
      idle.swap(m_idle);
    }
    idle.clear();
    if (!was_closed) VLOG_INFO(m_log, "All connections closed");
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Error closing pool: {}", e.what());
  }
}

// idle_connections is as old as the monitor's last pass; idle_count() gives the current figure.
PoolStats VelmarnConnectionPool::get_stats() const {
  std::lock_guard lock(m_stats_mutex);
  return m_stats;
}

int VelmarnConnectionPool::idle_count() const {
  std::lock_guard lock(m_idle_mutex);
  return static_cast<int>(m_idle.size());
}

bool VelmarnConnectionPool::closed() const {
  std::lock_guard lock(m_idle_mutex);
  return m_closed;
}

// ---------------------------------------------------------------------------
// Process-wide pool

pg::ConnectOptions current_connect_options(int connect_timeout) {
  pg::ConnectOptions options;
  options.connect_timeout = connect_timeout;
  DatabaseConfig config;
  try {
    // If this throws, the built-in defaults are returned without going through
    // validate_database_config; settings that load but fail that check end in ValueError.
    config = get_database_config();
  } catch (const std::exception&) {
    VLOG_WARNING(log(), "Environment configuration not available, using hardcoded values");
    options.host = std::string(DEFAULT_DB_HOST);
    options.port = DEFAULT_DB_PORT;
    options.user = std::string(DEFAULT_DB_USER);
    options.password = default_database_password();
    options.database = std::string(DEFAULT_DB_NAME);
    return options;
  }
  if (!validate_database_config()) {
    VLOG_ERROR(log(), INVALID_CONFIG);
    throw ValueError(INVALID_CONFIG);
  }
  options.host = config.host;
  options.port = config.port;
  options.user = config.user;
  options.password = config.password;
  options.database = config.database;
  return options;
}

std::shared_ptr<VelmarnConnectionPool> get_connection_pool() {
  // Held during creation, so simultaneous first callers wait and share one pool. If creation
  // throws, g_pool stays null.
  std::lock_guard lock(g_pool_mutex);
  if (!g_pool) {
    try {
      g_pool = VelmarnConnectionPool::create(current_connect_options());
    } catch (const std::exception& e) {
      VLOG_ERROR(log(), "Failed to initialize connection pool: {}", e.what());
      throw;
    }
  }
  return g_pool;
}

PooledConnection get_pooled_connection() {
  return get_connection_pool()->get_connection();
}

PooledConnection get_postgres_connection() {
  return get_pooled_connection();
}

// Takes the pool out under the lock but closes it outside, since joining the monitor may take time
// and other callers can already build a new pool. Lent handles return to the old pool, which
// closes them.
void shutdown_pool() {
  std::shared_ptr<VelmarnConnectionPool> pool;
  {
    std::lock_guard lock(g_pool_mutex);
    pool.swap(g_pool);
  }
  if (pool) pool->close_all();
}

pg::Connection create_postgres_connection(int connect_timeout) {
  return pg::Connection(current_connect_options(connect_timeout));
}

}  // namespace velmarn
