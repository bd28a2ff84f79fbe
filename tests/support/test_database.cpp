/*
 * Gives a test its own PostgreSQL database and points the process-wide settings and pool at it,
 * then puts the settings back and drops the database. Creating and dropping go through a separate
 * admin connection to the "postgres" database, since a database cannot be dropped by a session
 * connected to it. The fixture ties one such database to SetUp and TearDown, and TableLock borrows
 * a pooled connection whose open transaction holds the lock.
 */
#include "support/test_database.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "config/environment_config.h"
#include "config/last_db.h"
#include "database/connection_pool.h"
#include "database/migration/runner.h"

namespace velmarn::testing {
namespace {

constexpr std::string_view PREFIX = "velmarn_test_";
// A database of a test run that died without cleaning up is dropped by a later
// run once it is this old.
constexpr long long STALE_AFTER_SECONDS = 6 * 3600;

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void prepare_process() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::setenv("APP_ENV", "test", 1);
    // Tests must never change the user's remembered database.
    set_last_database_store(nullptr);
  });
}

// The age comes from the name itself: for "velmarn_test_1700000000_4321_00af0" atoll starts after
// the prefix and stops at the underscore, giving 1700000000. At 1700030000 the age is 30000
// seconds, above 21600, so the database goes. A name without a number there gives 0 and is left
// alone.
void drop_stale_databases(pg::Connection& admin) {
  auto rows = admin.exec("SELECT datname FROM pg_database WHERE datname LIKE $1",
                         std::string(PREFIX) + "%");
  const long long now = now_seconds();
  for (auto row : rows) {
    auto name = row.get<std::string>(0);
    // velmarn_test_<seconds>_<pid>_<n>
    long long created = std::atoll(name.c_str() + PREFIX.size());
    if (created > 0 && now - created > STALE_AFTER_SECONDS) {
      try {
        admin.exec("DROP DATABASE IF EXISTS " + admin.escape_identifier(name) + " WITH (FORCE)");
      } catch (const std::exception&) {
        // another run may be dropping it too
      }
    }
  }
}

}  // namespace

// Process id, a random salt drawn once per process and a counter keep names apart within the same
// second. With salt 0xaf the second name of process 4321 ends in "_4321_00af1".
std::string TestDatabase::unique_name() {
  static std::atomic<int> counter{0};
  static const unsigned salt = std::random_device{}() & 0xffff;
  return fmt::format("{}{}_{}_{:04x}{}", PREFIX, now_seconds(), ::getpid(), salt, counter++);
}

pg::Connection TestDatabase::admin_connection() {
  prepare_process();
  pg::ConnectOptions options = current_connect_options(5);
  options.database = "postgres";
  pg::Connection connection(options);
  // PostgreSQL refuses CREATE DATABASE and DROP DATABASE inside a transaction block.
  connection.set_autocommit(true);
  return connection;
}

void TestDatabase::create_database(const std::string& name) {
  // Refuses other names before connecting, so a wrong argument cannot touch a real database.
  if (name.find("test") == std::string::npos) throw ValueError("test databases contain 'test'");
  auto admin = admin_connection();
  admin.exec("CREATE DATABASE " + admin.escape_identifier(name) +
             " TEMPLATE template0 ENCODING 'UTF8'");
}

void TestDatabase::drop_database(const std::string& name) {
  if (name.find("test") == std::string::npos) throw ValueError("test databases contain 'test'");
  auto admin = admin_connection();
  admin.exec("DROP DATABASE IF EXISTS " + admin.escape_identifier(name) + " WITH (FORCE)");
}

TestDatabase::TestDatabase(Schema schema) : m_name(unique_name()) {
  prepare_process();
  // Read before the settings change below; the destructor restores this name.
  m_previous = get_database_config().database;
  {
    auto admin = admin_connection();
    drop_stale_databases(admin);
    admin.exec("CREATE DATABASE " + admin.escape_identifier(m_name) +
               " TEMPLATE template0 ENCODING 'UTF8'");
  }
  // Settings first: a pool asked for in between is built on the new ones.
  update_database_config(DatabaseConfigUpdate{.database = m_name});
  shutdown_pool();
  if (schema == FULL_SCHEMA) {
    MigrationResult result = ensure_schema();
    if (!result.ok()) {
      throw std::runtime_error("schema migration failed at " + result.failed.front());
    }
  }
}

TestDatabase::~TestDatabase() {
  // The settings leave the test database before the drop, so a pool built from here on does not
  // connect to it.
  update_database_config(DatabaseConfigUpdate{.database = m_previous});
  shutdown_pool();
  try {
    drop_database(m_name);
  } catch (const std::exception& e) {
    // A destructor must not throw, so a failed drop is reported as a test failure instead.
    ADD_FAILURE() << "could not drop test database " << m_name << ": " << e.what();
  }
}

pg::Connection TestDatabase::connect() const {
  pg::ConnectOptions options = current_connect_options(5);
  // Names the database explicitly, so the result does not depend on which one the settings
  // currently point at.
  options.database = m_name;
  return pg::Connection(options);
}

void DatabaseTest::SetUp() {
  m_database = std::make_unique<TestDatabase>();
}

void DatabaseTest::TearDown() {
  m_database.reset();
}

struct TableLock::Held {
  PooledConnection conn;
};

TableLock::TableLock(const std::string& table)
    : m_held(std::make_unique<Held>(Held{get_postgres_connection()})) {
  // The lock lasts as long as the transaction, so the connection is kept in m_held. This mode
  // conflicts even with a plain SELECT.
  m_held->conn->exec("LOCK TABLE " + m_held->conn->escape_identifier(table) +
                     " IN ACCESS EXCLUSIVE MODE");
}

// The transaction ends as the connection goes back to the pool.
TableLock::~TableLock() = default;

// Calling it again does nothing, and the destructor then has nothing left to return.
void TableLock::release() { m_held.reset(); }

}  // namespace velmarn::testing
