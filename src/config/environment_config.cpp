/*
 * Holds one process-wide set of database settings behind a mutex. The first use builds it from
 * environment variables, falling back on the settings file for the password, on the remembered
 * name for the database, and on constants after that. Readers get a copy, while updates change the
 * shared object in place and then store the database name. Text output goes through one function
 * that masks the password.
 */
#include "config/environment_config.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "config/last_db.h"
#include "config/logging_config.h"
#include "config/paths.h"
#include "shared/errors.h"

namespace velmarn {
namespace {

std::mutex g_config_mutex;
std::unique_ptr<DatabaseConfig> g_config;

auto& log() {
  static auto logger = get_logger("config.environment_config");
  return logger;
}

// A variable that is set but empty gives an empty string, not nullopt, so an empty DB_HOST
// replaces the default and is reported later by validate_database_config.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Integer text as int() reads it: blanks around, an optional sign, digits.
int parse_port(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  std::string_view digits;
  if (first != std::string::npos) digits = std::string_view(text).substr(first, last - first + 1);
  // from_chars takes a minus sign but no plus, so one plus is removed first: " +5433 " is read as
  // 5433.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int value = 0;
  const char* begin = digits.data();
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // The empty test must precede front(). Comparing ptr with end rejects trailing text such as
  // "5433x", and ec reports a number too large for int.
  if (digits.empty() || ec != std::errc() || ptr != end || digits.front() == '+') {
    throw ValueError("DB_PORT is not an integer: '" + text + "'");
  }
  return value;
}

DatabaseConfig load_from_environment() {
  DatabaseConfig config;
  config.host = env("DB_HOST").value_or(std::string(DEFAULT_DB_HOST));
  auto port = env("DB_PORT");
  config.port = port ? parse_port(*port) : DEFAULT_DB_PORT;
  config.user = env("DB_USER").value_or(std::string(DEFAULT_DB_USER));
  auto password = env("DB_PASSWORD");
  config.password = password ? *password : default_database_password();
  auto name = env("DB_NAME");
  // Unlike the other variables, an empty DB_NAME counts as unset and lets the remembered name
  // apply.
  if (name && !name->empty()) {
    config.database = *name;
  } else if (auto remembered = get_last_database_name()) {
    config.database = *remembered;
  } else {
    config.database = std::string(DEFAULT_DB_NAME);
  }
  return config;
}

// Caller holds g_config_mutex.
DatabaseConfig& current() {
  // If loading throws, g_config stays null and the next call tries again. The mutex is not
  // recursive and is held during loading, so nothing called from there may ask for the
  // configuration.
  if (!g_config) g_config = std::make_unique<DatabaseConfig>(load_from_environment());
  return *g_config;
}

}  // namespace

DatabaseConfig get_database_config() {
  std::lock_guard lock(g_config_mutex);
  return current();
}

void update_database_config(const DatabaseConfigUpdate& update) {
  std::string database;
  {
    std::lock_guard lock(g_config_mutex);
    DatabaseConfig& config = current();
    if (update.host) config.host = *update.host;
    if (update.port) config.port = *update.port;
    if (update.user) config.user = *update.user;
    if (update.password) config.password = *update.password;
    if (update.database) config.database = *update.database;
    // Copied while locked, so that the name can be stored after the mutex is released.
    database = config.database;
  }
  // Runs for every update, even one that changes only the host; the name already in force is then
  // stored again.
  set_last_database_name(database);
}

bool validate_database_config() {
  const DatabaseConfig config = get_database_config();
  // Only the first empty setting is reported, in the order tested below.
  const char* missing = nullptr;
  if (config.host.empty()) {
    missing = "host";
  } else if (config.port == 0) {
    missing = "port";
  } else if (config.user.empty()) {
    missing = "user";
  } else if (config.password.empty()) {
    missing = "password";
  } else if (config.database.empty()) {
    missing = "database";
  }
  if (missing) {
    VLOG_ERROR(log(), "Missing required database configuration: {}", missing);
    return false;
  }
  return true;
}

std::string default_database_password() {
  std::ifstream in(program_path("config/settings.json"), std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions off, malformed text yields a discarded value that is not an object, so it
    // reaches the warning just as a valid top-level array does. A file that cannot be opened, or a
    // key that is absent, empty or not a string, leads to the constant without a warning.
    auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_object()) {
      auto it = doc.find(DB_PASSWORD_SETTING_KEY);
      if (it != doc.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
        return it->get<std::string>();
      }
    } else {
      // A login that then fails would not say why.
      VLOG_WARNING(log(), "config/settings.json non leggibile: password del database predefinita");
    }
  }
  return std::string(DEFAULT_DB_PASSWORD);
}

std::string format_database_config(const DatabaseConfig& config) {
  return fmt::format("host={} port={} user={} password=*** database={}", config.host, config.port,
                     config.user, config.database);
}

std::ostream& operator<<(std::ostream& out, const DatabaseConfig& config) {
  return out << format_database_config(config);
}

namespace detail {
void reset_database_config() {
  std::lock_guard lock(g_config_mutex);
  // Copies handed out earlier stay valid, since get_database_config returns by value.
  g_config.reset();
}
}  // namespace detail

}  // namespace velmarn
