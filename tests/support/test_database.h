#pragma once

// A private PostgreSQL database for database tests.
//
//   TEST_F(MyDbTest, ...) with  class MyDbTest : public velmarn::testing::DatabaseTest {};
//     -> each test case gets a new database with the full schema, the
//        settings and the process-wide pool point at it, and it is dropped
//        at the end. APP_ENV is "test".
//
// Or by hand:  velmarn::testing::TestDatabase db;            // full schema
//              velmarn::testing::TestDatabase db(TestDatabase::EMPTY);
//
// The server is the one in the database settings (DB_HOST, DB_PORT, DB_USER,
// DB_PASSWORD; scripts/test.sh starts one on localhost:5433). Register such
// tests with LABELS db.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/pg_connection.h"

namespace velmarn::testing {

class TestDatabase {
 public:
  enum Schema { EMPTY, FULL_SCHEMA };

  // Creates a database named "velmarn_test_<time>_<pid>_<n>", makes it the
  // database of the settings (the remembered-name store is switched off so no
  // user setting is touched) and resets the pool. With FULL_SCHEMA every
  // migration step is applied.
  explicit TestDatabase(Schema schema = FULL_SCHEMA);
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  // Resets the pool, drops the database (ending its sessions) and points the
  // settings back at the previous database.
  ~TestDatabase();

  const std::string& name() const { return m_name; }
  // A new connection to the test database, outside the pool.
  pg::Connection connect() const;

  // An autocommit connection to the server's maintenance database.
  static pg::Connection admin_connection();
  // Creates and drops further databases of a test (names must contain "test").
  static void create_database(const std::string& name);
  static void drop_database(const std::string& name);
  // A new unique database name containing "test".
  static std::string unique_name();

 private:
  std::string m_name;
  std::string m_previous;
};

// Fixture: one fresh, fully provisioned database per test case.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TestDatabase& database() { return *m_database; }
  const std::string& database_name() const { return m_database->name(); }

 private:
  std::unique_ptr<TestDatabase> m_database;
};

// Holds an exclusive lock on one table of the test database until released
// (or destroyed): every read of it waits meanwhile, so a worker's read stays
// in flight for as long as a test needs.
class TableLock {
 public:
  explicit TableLock(const std::string& table);
  ~TableLock();
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
  void release();

 private:
  struct Held;
  std::unique_ptr<Held> m_held;
};

}  // namespace velmarn::testing
