#pragma once

// What the database menu asks of the server: test a connection, show the
// settings and facts of the database, list, create, switch, empty and delete
// databases. Every operation answers (success, Italian message) for a message
// box instead of raising.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/pg_connection.h"

namespace velmarn {

using AdminResult = std::pair<bool, std::string>;

inline constexpr std::string_view MAINTENANCE_DATABASE = "postgres";
inline constexpr const char* REQUIRED_CONFIG_FIELDS[] = {"host", "port", "user", "password",
                                                         "database"};
inline constexpr std::string_view DATABASE_NAME_RULE_MESSAGE =
    "Il nome del database può contenere solo lettere, numeri, underscore e trattini";

// Connection settings as the dialogs edit them (the port as text). `username`
// is accepted in place of `user` by configure_database.
struct DatabaseSettings {
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  std::string database;
  std::string username;
};

// The settings of one connection; `database` may name another database than
// the settings' own (the admin connection uses the maintenance database).
struct DatabaseConnectionConfig {
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  std::string database;

  static DatabaseConnectionConfig from_settings(const DatabaseSettings& settings,
                                                std::optional<std::string> database = std::nullopt);
  // Throws ValueError "La porta deve essere un numero valido" for a port that is no integer.
  pg::ConnectOptions connect_options(int connect_timeout = 3) const;
};

// Settings as shown: the password "***" (or "N/A" when empty), missing values "N/A".
struct DisplayedDatabaseConfig {
  std::string database;
  std::string host;
  std::string port;
  std::string user;
  std::string username;
  std::string password;
};

struct DatabaseInfo {
  DisplayedDatabaseConfig config;
  std::string connection_status = "Unknown";
  bool database_exists = false;
  long long tables_count = 0;
  std::string server_version = "Unknown";
};

struct DatabaseListEntry {
  std::string name;
  std::string size;  // the server's human-readable size
};

// Not empty and, without its "_" and "-", only letters (of any alphabet) and digits.
bool is_valid_database_name(std::string_view name);

// Empty when the settings pass the check; else the first fault's message.
std::string check_database_settings(const DatabaseSettings& settings);

class DatabaseManager {
 public:
  // Takes a copy of the process-wide settings (the built-in defaults when they
  // are incomplete). Opens no connection.
  DatabaseManager();

  AdminResult test_connection(const std::optional<DatabaseSettings>& settings = std::nullopt);
  std::optional<DisplayedDatabaseConfig> get_current_config() const;
  AdminResult create_database(const std::string& db_name,
                              const std::optional<std::string>& host = std::nullopt,
                              const std::optional<std::string>& port = std::nullopt,
                              const std::optional<std::string>& username = std::nullopt,
                              const std::optional<std::string>& password = std::nullopt,
                              bool create_tables = true);
  AdminResult delete_database(const std::string& db_name, bool confirm = false);
  AdminResult reset_database(bool confirm = false);
  AdminResult configure_database(const DatabaseSettings& new_config);
  DatabaseInfo get_database_info();
  // (false, empty) on a database error; other errors (bad settings) raise.
  std::pair<bool, std::vector<DatabaseListEntry>> list_databases();
  // The same list; a failure is raised (the server's error).
  std::vector<DatabaseListEntry> list_databases_checked();

  // A copy of the manager's settings, the password in clear (the settings
  // dialog fills its fields from it).
  DatabaseSettings config() const;

 private:
  DisplayedDatabaseConfig displayed(const DatabaseSettings& s) const;

  mutable std::mutex m_lock;
  DatabaseSettings m_config;
};

}  // namespace velmarn
