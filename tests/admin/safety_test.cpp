/*
 * Checks the rules that decide whether a database may be reset, using names and environment
 * variables only, with no server. Since the environment belongs to the whole process, each change
 * goes through a guard object that undoes it at the end of its scope. The expected texts are exact
 * and include the name as the caller wrote it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "database/safety.h"

namespace velmarn {
namespace {

// Sets (or clears) environment variables for one test and restores them.
class EnvGuard {
 public:
  // Keeps the name as a pointer, so it must outlive the guard, as string literals do. The old
  // value is copied because setenv may invalidate what getenv returned.
  EnvGuard(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  // Empty when the variable was not set, which the destructor must tell apart from a variable set
  // to an empty value.
  std::optional<std::string> m_old;
};

// Turns the outcome into text, so that refusals and acceptances fit in one table.
std::string refusal(const char* name, bool allow_real) {
  try {
    assert_reset_database_allowed(name, "database reset", allow_real);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "allowed";
}

TEST(ResetGuard, RefusesEmptySystemAndRealDatabasesByMode) {
  // Cleared first, because a marker left by the test run would turn on test mode and change the
  // cases without APP_ENV.
  EnvGuard mark("VELMARN_TEST_RUN", nullptr);
  struct Case {
    const char* app_env;
    const char* name;
    bool allow_real;
    const char* expected;
  };
  // " Template1 " is recognised despite its spaces and capital. With APP_ENV as "TEST", "pokerdb"
  // is refused even when real databases are allowed, whereas "production" lets it through.
  const Case cases[] = {
      {nullptr, "  ", true, "Refusing database reset: database name is empty."},
      {nullptr, " Template1 ", true,
       "Refusing database reset on PostgreSQL system database: ' Template1 '."},
      {"test", "postgres", true,
       "Refusing database reset on PostgreSQL system database: 'postgres'."},
      {nullptr, "pokerdb", false,
       "Refusing database reset on non-test PostgreSQL database: 'pokerdb'."},
      {nullptr, "pokerdb", true, "allowed"},
      {"production", "pokerdb", true, "allowed"},
      {"TEST", "pokerdb", true,
       "Refusing database reset on non-test PostgreSQL database 'pokerdb' while tests are running "
       "(APP_ENV=test): "
       "only databases whose name contains 'test' or 'tmp' may be reset."},
      {"TEST", "velmarn_Test_1", false, "allowed"},
      {nullptr, "my_TMP", false, "allowed"},
  };
  for (const auto& c : cases) {
    EnvGuard env("APP_ENV", c.app_env);
    EXPECT_EQ(refusal(c.name, c.allow_real), c.expected)
        << c.name << " APP_ENV=" << (c.app_env ? c.app_env : "-");
  }
  EnvGuard env("APP_ENV", nullptr);
  // The marker alone turns on test mode, with APP_ENV unset.
  EnvGuard marked("VELMARN_TEST_RUN", "1");
  EXPECT_TRUE(is_test_mode());
  EXPECT_NE(refusal("pokerdb", true), "allowed");
}

TEST(ResetGuard, TestAndSystemNames) {
  EXPECT_TRUE(is_test_database_name(" MyTest "));
  EXPECT_TRUE(is_test_database_name("tmpdb"));
  EXPECT_FALSE(is_test_database_name("pokerdb"));
  EXPECT_FALSE(is_test_database_name("  "));
  EXPECT_TRUE(is_system_database_name("TEMPLATE0"));
  EXPECT_FALSE(is_system_database_name("postgres2"));
}

}  // namespace
}  // namespace velmarn
