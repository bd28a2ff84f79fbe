/*
 * Decides from a database's name whether it may be reset. Names are compared trimmed and in lower
 * case; system databases are refused, test names accepted, and the remaining ones depend on test
 * mode and the caller's flag. Refusal is a std::runtime_error, and a normal return means
 * permission.
 */
#include "database/safety.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "HUD/hud_layout_schema.h"

namespace velmarn {

namespace {

std::string normalised(std::string_view name) {
  std::string out = trim_text(name);
  // std::tolower is undefined for negative values, so bytes above 127 must arrive as unsigned
  // char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

bool is_test_database_name(std::string_view name) {
  const std::string n = normalised(name);
  // The match is anywhere in the name: "Hands_TMP2" counts.
  return !n.empty() && (n.find("test") != std::string::npos || n.find("tmp") != std::string::npos);
}

bool is_system_database_name(std::string_view name) {
  const std::string n = normalised(name);
  return n == "postgres" || n == "template0" || n == "template1";
}

// APP_ENV is compared normalised, so " Test " counts. VELMARN_TEST_RUN counts with any non-empty
// value, even "0".
bool is_test_mode() {
  return normalised(env("APP_ENV")) == "test" || !env("VELMARN_TEST_RUN").empty();
}

// Backslash escaping for messages, not SQL quoting: o'b becomes 'o\'b'.
std::string quoted_name(std::string_view name) {
  std::string out = "'";
  for (char c : name) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

void assert_reset_database_allowed(std::string_view db_name, std::string_view operation,
                                   bool allow_real_database) {
  if (trim_text(db_name).empty())
    throw std::runtime_error(fmt::format("Refusing {}: database name is empty.", operation));
  // Comes before the other rules, so neither test mode nor allow_real_database opens a system
  // database.
  if (is_system_database_name(db_name)) {
    throw std::runtime_error(fmt::format("Refusing {} on PostgreSQL system database: {}.",
                                         operation, quoted_name(db_name)));
  }
  if (is_test_database_name(db_name)) return;
  // Checked before the flag: during tests a database named "hands" is refused even with
  // allow_real_database true.
  if (is_test_mode()) {
    throw std::runtime_error(
        fmt::format("Refusing {} on non-test PostgreSQL database {} while tests are running "
                    "(APP_ENV=test): only databases "
                    "whose name contains 'test' or 'tmp' may be reset.",
                    operation, quoted_name(db_name)));
  }
  if (!allow_real_database) {
    throw std::runtime_error(fmt::format("Refusing {} on non-test PostgreSQL database: {}.",
                                         operation, quoted_name(db_name)));
  }
}

std::string assert_current_database_reset_allowed(pg::Connection& connection,
                                                  std::string_view operation,
                                                  bool allow_real_database) {
  const auto name = connection.exec("SELECT current_database()").scalar<std::string>();
  assert_reset_database_allowed(name, operation, allow_real_database);
  return name;
}

}  // namespace velmarn
