/*
 * Tests the shared connection pool against a real server: lending up to its limit, cleaning a
 * connection before it is lent again, trimming idle ones, and shutdown. Connections go back when
 * the borrower's handle leaves its scope, so the inner blocks decide when a return happens. The
 * pool and the database settings are shared by the whole process, so tests that change the
 * settings restore them before they end. Server process ids are used to tell whether two borrowers
 * got the same connection.
 */
#include "database/connection_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "config/environment_config.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using namespace std::chrono_literals;
using velmarn::testing::TestDatabase;

class ConnectionPoolTest : public ::testing::Test {
 protected:
  TestDatabase db{TestDatabase::EMPTY};
};

// Holds the maximum of 64 connections in as many threads, then checks that one more borrower times
// out, or waits and receives the first connection returned. Two gates control the order: one frees
// thread 0, the other frees the rest.
TEST_F(ConnectionPoolTest, SixtyFiveBorrowersAtOnce) {
  auto pool = get_connection_pool();
  constexpr int N = VelmarnConnectionPool::MAX_CONNECTIONS;
  std::latch all_lent(N);
  std::promise<void> release_one;
  std::shared_future<void> release_one_f = release_one.get_future().share();
  std::promise<void> release_rest;
  std::shared_future<void> release_rest_f = release_rest.get_future().share();
  std::atomic<int> first_returned_pid{0};
  std::vector<std::thread> holders;
  for (int i = 0; i < N; ++i) {
    holders.emplace_back([&, i] {
      auto conn = get_postgres_connection();
      const int pid = conn->server_pid();
      all_lent.count_down();
      if (i == 0) {
        release_one_f.wait();
        // Stored while the connection is still held, so the waiting borrower cannot receive it
        // before its id is known.
        first_returned_pid = pid;
        return;
      }
      release_rest_f.wait();
    });
  }
  // Waits until each thread has its connection; checking earlier could find a free slot.
  all_lent.wait();
  EXPECT_EQ(pool->get_stats().active_connections, N);

  // No slot left: a short wait fails with the time-out error.
  try {
    pool->get_connection(0.2);
    ADD_FAILURE() << "a 65th connection was lent";
  } catch (const pg::PoolError& e) {
    EXPECT_STREQ(e.what(), "Timed out waiting for database connection after 0.2s");
  }

  // The 65th borrower waits and gets the first connection that comes back.
  auto waiter = std::async(std::launch::async, [&] {
    auto conn = get_postgres_connection();
    return conn->server_pid();
  });
  // Still waiting after 300 ms shows that the borrower is blocked and not served by an extra
  // connection.
  EXPECT_EQ(waiter.wait_for(300ms), std::future_status::timeout);
  release_one.set_value();
  const int pid = waiter.get();
  EXPECT_EQ(pid, first_returned_pid.load());
  // The rest are freed after the waiter has finished, so its connection can only have come from
  // thread 0.
  release_rest.set_value();
  // Joining first ensures that the connections are back before the counters are read.
  for (auto& t : holders) t.join();

  const PoolStats stats = pool->get_stats();
  EXPECT_EQ(stats.active_connections, 0);
  // 64 holders and the waiter make 65 hits; the request that timed out is the single miss. Of the
  // connections returned, just the minimum number is kept open.
  EXPECT_EQ(stats.pool_hits, N + 1);
  EXPECT_EQ(stats.pool_misses, 1);
  EXPECT_EQ(pool->idle_count(), VelmarnConnectionPool::MIN_CONNECTIONS);
}

// Three borrowers use the same connection in turn. The second leaves changed settings, a temporary
// table and autocommit on; the third finds autocommit off again and leaves an uncommitted row. The
// last checks that none of this remains.
TEST_F(ConnectionPoolTest, UncommittedWorkAndSessionStateDoNotReachTheNextBorrower) {
  {
    auto conn = get_postgres_connection();
    conn->exec("CREATE TABLE t (v INTEGER)");
    conn->commit();
  }
  int pid = 0;
  {
    auto conn = get_postgres_connection();
    pid = conn->server_pid();
    conn->exec("INSERT INTO t VALUES (1)");
    conn->exec("SET work_mem = '64MB'");
    conn->exec("SET synchronous_commit = off");
    conn->exec("CREATE TEMP TABLE scratch (v INTEGER)");
    conn->commit();  // the settings are now session-wide
    conn->set_autocommit(true);
  }
  {
    auto conn = get_postgres_connection();
    // If this were another connection, the checks that follow would prove nothing about cleaning,
    // so the test stops here.
    ASSERT_EQ(conn->server_pid(), pid);  // the same connection, last in first out
    EXPECT_FALSE(conn->autocommit());
    conn->exec("INSERT INTO t VALUES (2)");  // left uncommitted
  }
  auto conn = get_postgres_connection();
  ASSERT_EQ(conn->server_pid(), pid);
  // The committed 1 is there and the uncommitted 2 is gone, so the return rolled the open
  // transaction back.
  EXPECT_EQ(conn->exec("SELECT array_agg(v) FROM t").scalar<std::vector<int>>(),
            std::vector<int>{1});
  EXPECT_EQ(conn->exec("SHOW work_mem").scalar<std::string>(), "4MB");
  // Compares each setting with the session's own reset value, so this check does not depend on how
  // the server is configured.
  EXPECT_EQ(conn->exec("SELECT count(*) FROM pg_settings WHERE setting <> reset_val "
                       "AND name IN ('work_mem', 'synchronous_commit')")
                .scalar<int>(),
            0);
  // to_regclass gives NULL for a table that does not exist, where naming it directly would raise
  // an error.
  EXPECT_EQ(conn->exec("SELECT to_regclass('pg_temp.scratch') IS NULL").scalar<bool>(), true);
}

// A block left by an exception still returns its connection, but is counted as a miss even though
// a connection was lent and worked.
TEST_F(ConnectionPoolTest, AnExceptionInTheBlockReturnsTheConnectionAndCountsAMiss) {
  auto pool = get_connection_pool();
  struct Boom : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  const auto before = pool->get_stats();
  EXPECT_THROW(
      {
        auto conn = get_postgres_connection();
        conn->exec("SELECT 1");
        throw Boom("borrower failed");
      },
      Boom);
  const auto after = pool->get_stats();
  EXPECT_EQ(after.pool_misses, before.pool_misses + 1);
  EXPECT_EQ(after.active_connections, 0);
  EXPECT_EQ(pool->idle_count(), 2);
}

// Three connections are lent and returned, and the third is closed because two idle ones are
// enough. The server's session list confirms that it was closed and not just forgotten by the
// pool.
TEST_F(ConnectionPoolTest, OnlyTwoConnectionsStayIdle) {
  auto pool = get_connection_pool();
  {
    auto a = pool->get_connection();
    auto b = pool->get_connection();
    auto c = pool->get_connection();
    EXPECT_EQ(pool->idle_count(), 0);
  }
  EXPECT_EQ(pool->idle_count(), 2);
  auto server = db.connect();
  // With autocommit each poll below is its own transaction. Within a single one, pg_stat_activity
  // would keep showing its first snapshot and the loop could not see the session go.
  server.set_autocommit(true);
  // The test's own connection plus the two idle ones; a closed connection's
  // server process may take a moment to go.
  int sessions = 0;
  // Polls for up to about 2 seconds, 100 times 20 ms.
  for (int i = 0; i < 100; ++i) {
    sessions = server
                   .exec(
                       "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                       "AND backend_type = 'client backend'")
                   .scalar<int>();
    if (sessions == 3) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(sessions, 3);
}

// Changed settings take effect when the next pool is built, so the old pool is shut down before
// borrowing again.
TEST_F(ConnectionPoolTest, ShutdownThenSettingsChangeReachesTheNewDatabase) {
  const std::string other = TestDatabase::unique_name();
  TestDatabase::create_database(other);
  {
    auto conn = get_postgres_connection();
    EXPECT_EQ(conn->exec("SELECT current_database()").scalar<std::string>(), db.name());
  }
  update_database_config(DatabaseConfigUpdate{.database = other});
  shutdown_pool();
  {
    auto conn = get_postgres_connection();
    EXPECT_EQ(conn->exec("SELECT current_database()").scalar<std::string>(), other);
  }
  // The server refuses to drop a database that still has sessions, so the idle connections to it
  // are closed first, and the settings are then pointed back at the fixture's database.
  shutdown_pool();
  update_database_config(DatabaseConfigUpdate{.database = db.name()});
  TestDatabase::drop_database(other);
}

TEST_F(ConnectionPoolTest, AConnectionLentAcrossShutdownIsClosedOnReturn) {
  // Holding this pointer keeps the old pool alive after shutdown, so its counters can still be
  // read.
  auto pool = get_connection_pool();
  {
    auto conn = get_postgres_connection();
    shutdown_pool();
    EXPECT_TRUE(pool->closed());
    EXPECT_EQ(conn->exec("SELECT 1").scalar<int>(), 1);  // still usable by its borrower
  }
  EXPECT_EQ(pool->idle_count(), 0);
  EXPECT_EQ(pool->get_stats().active_connections, 0);
  // A new borrower builds a new pool.
  auto conn = get_postgres_connection();
  // The old pool is still held, so the new one cannot reuse its address and the comparison is
  // reliable.
  EXPECT_NE(get_connection_pool(), pool);
}

TEST_F(ConnectionPoolTest, InvalidSettingsFailEveryCreation) {
  // An existing pool would be handed out without looking at the settings again, so it has to go
  // first.
  shutdown_pool();
  const std::string user = get_database_config().user;
  update_database_config(DatabaseConfigUpdate{.user = ""});
  // Two attempts show that a failed creation leaves nothing behind that a second call would return
  // as a pool.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      get_connection_pool();
      ADD_FAILURE() << "pool created with an empty user";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "Database configuration is invalid. Check environment variables.");
    }
    EXPECT_THROW(create_postgres_connection(), ValueError);
  }
  // Restores the user name; the query after it shows that the pool recovers once the settings are
  // valid.
  update_database_config(DatabaseConfigUpdate{.user = user});
  EXPECT_EQ(get_postgres_connection()->exec("SELECT 1").scalar<int>(), 1);
}

// Uses its own pool, not the shared one. Closing must wake the monitor thread from its wait; if it
// slept out its interval, the call could take far longer.
TEST_F(ConnectionPoolTest, CloseAllStopsTheMonitorPromptly) {
  auto pool = VelmarnConnectionPool::create(current_connect_options());
  const auto start = std::chrono::steady_clock::now();
  pool->close_all();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(pool->idle_count(), 0);
}

TEST_F(ConnectionPoolTest, MonitorRecordsItsPasses) {
  // A short interval of 0.05 lets a pass happen within the 2 seconds polled below. A last check
  // time of 0.0 means that no pass has run yet.
  auto pool = VelmarnConnectionPool::create(current_connect_options(), 0.05);
  for (int i = 0; i < 100 && pool->get_stats().last_health_check == 0.0; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GT(pool->get_stats().last_health_check, 0.0);
  EXPECT_EQ(pool->get_stats().idle_connections, 2);
}

}  // namespace
}  // namespace velmarn

namespace velmarn {
namespace {

// Ends the server process behind one of two lent connections. The borrower sees an error, and on
// return the pool discards that connection instead of lending it again.
TEST_F(ConnectionPoolTest, AConnectionWhoseServerWentAwayIsDropped) {
  auto pool = get_connection_pool();
  auto killer = db.connect();
  killer.set_autocommit(true);
  {
    auto a = pool->get_connection();
    auto b = pool->get_connection();
    killer.exec("SELECT pg_terminate_backend($1)", a->server_pid());
    EXPECT_THROW(a->exec("SELECT 1"), pg::DatabaseError);
  }
  // Only the healthy one went back; the next borrowers still get working ones.
  EXPECT_EQ(pool->idle_count(), 1);
  // Two borrowers at once: one can take the surviving idle connection, the other needs a new one,
  // so this also shows that the lost slot can be refilled.
  auto c = pool->get_connection();
  auto d = pool->get_connection();
  EXPECT_EQ(c->exec("SELECT 1").scalar<int>() + d->exec("SELECT 1").scalar<int>(), 2);
}

}  // namespace
}  // namespace velmarn
