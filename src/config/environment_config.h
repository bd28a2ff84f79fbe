#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velmarn {

// The settings every database connection uses. The password is a secret: it
// never appears in a log line or a dump (format_database_config shows "***").
struct DatabaseConfig {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string database;
};

// The fields to replace in update_database_config; absent fields keep their values.
struct DatabaseConfigUpdate {
  std::optional<std::string> host = std::nullopt;
  std::optional<int> port = std::nullopt;
  std::optional<std::string> user = std::nullopt;
  std::optional<std::string> password = std::nullopt;
  std::optional<std::string> database = std::nullopt;
};

inline constexpr std::string_view DEFAULT_DB_HOST = "localhost";
inline constexpr int DEFAULT_DB_PORT = 5433;
inline constexpr std::string_view DEFAULT_DB_USER = "postgres";
inline constexpr std::string_view DEFAULT_DB_NAME = "pokerdb";
// The password used when DB_PASSWORD is not set comes from this key of
// config/settings.json; without it, this value.
inline constexpr std::string_view DB_PASSWORD_SETTING_KEY = "db_default_password";
inline constexpr std::string_view DEFAULT_DB_PASSWORD = "brimvale";

// A copy of the process-wide settings, made on first use from DB_HOST,
// DB_PORT, DB_USER, DB_PASSWORD and DB_NAME (the remembered last database when
// DB_NAME is unset or empty). Throws ValueError while DB_PORT is not an integer.
DatabaseConfig get_database_config();

// Replaces the given fields, then remembers the resulting database name.
void update_database_config(const DatabaseConfigUpdate& update);

// False, after an error log naming the field, when a setting is empty (or the port 0).
bool validate_database_config();

// The default-password setting of config/settings.json, or "brimvale".
std::string default_database_password();

// "host=… port=… user=… password=*** database=…": the one way to show settings.
std::string format_database_config(const DatabaseConfig& config);
std::ostream& operator<<(std::ostream& out, const DatabaseConfig& config);

namespace detail {
// Forgets the process-wide settings so the next use reads the environment again (tests).
void reset_database_config();
}  // namespace detail

}  // namespace velmarn

template <>
struct fmt::formatter<velmarn::DatabaseConfig> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(const velmarn::DatabaseConfig& config, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(velmarn::format_database_config(config), ctx);
  }
};
