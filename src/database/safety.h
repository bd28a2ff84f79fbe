#pragma once

// Guards in front of every operation that empties a whole database: a test
// run may only ever empty a test database, and nothing empties the server's
// system databases.

#include <string>
#include <string_view>

#include "database/pg_connection.h"

namespace velmarn {

// Trimmed and lower-cased, not empty and containing "test" or "tmp".
bool is_test_database_name(std::string_view name);

// The maintenance database "postgres", "template0" and "template1"
// (trimmed, lower-cased).
bool is_system_database_name(std::string_view name);

// APP_ENV is "test" in any letter case, or a test runner has marked the
// environment with a non-empty VELMARN_TEST_RUN.
bool is_test_mode();

// Throws std::runtime_error to refuse; returns normally to allow.
void assert_reset_database_allowed(std::string_view db_name,
                                   std::string_view operation = "database reset",
                                   bool allow_real_database = false);

// The guard applied to the database the connection really reached; returns
// that database's name.
std::string assert_current_database_reset_allowed(pg::Connection& connection,
                                                  std::string_view operation,
                                                  bool allow_real_database);

// The name written as a literal in messages: 'name'.
std::string quoted_name(std::string_view name);

}  // namespace velmarn
