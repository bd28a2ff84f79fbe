/*
 * Reads, writes and deletes single preferences in two layers. The _checked functions hold the SQL,
 * each with a connection of its own, and let errors through. The plain functions call them and
 * turn a std::exception into a log entry, so a change to the SQL reaches both forms.
 */
#include "database/preferences_storage.h"

#include <string>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/json_column.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

auto& log() {
  static auto logger = get_logger("preferences_storage");
  return logger;
}

}  // namespace

std::optional<ordered_json> get_preference_checked(std::string_view key) {
  auto conn = get_postgres_connection();
  auto r = conn->exec("SELECT setting_value::text FROM user_preferences WHERE setting_key = $1",
                      std::string(key));
  // SQL NULL counts as absent, but a stored JSON null does not: its text is "null", which parses
  // to a null value, and get_preference then returns that null instead of the default.
  if (r.empty() || r[0][0].is_null()) return std::nullopt;
  // A stored text value comes back as that text: it is not decoded a second
  // time, so a folder named "2024" stays a text. The parse keeps the order
  // in which the server wrote the object's keys.
  auto value = ordered_json::parse(r[0][0].view(), nullptr, false);
  // Parsing runs with exceptions off and marks bad text as discarded; the raw text is then
  // returned as a JSON string.
  if (value.is_discarded()) return ordered_json(std::string(r[0][0].view()));
  return value;
}

void set_preference_checked(std::string_view key, const ordered_json& value) {
  auto conn = get_postgres_connection();
  // A single upsert lets two writers of a new key meet without a duplicate-key error; the later
  // one wins.
  conn->exec(
      "INSERT INTO user_preferences (setting_key, setting_value, updated_at) VALUES ($1, "
      "$2::jsonb, NOW()) "
      "ON CONFLICT (setting_key) DO UPDATE SET setting_value = EXCLUDED.setting_value, "
      "updated_at = NOW()",
      std::string(key), to_json_text(value));
  conn->commit();
}

// Deleting an absent key matches no row and is no error.
void delete_preference_checked(std::string_view key) {
  auto conn = get_postgres_connection();
  conn->exec("DELETE FROM user_preferences WHERE setting_key = $1", std::string(key));
  conn->commit();
}

ordered_json get_preference(std::string_view key, const ordered_json& default_value) {
  try {
    return get_preference_checked(key).value_or(default_value);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "get_preference({}) fallito (DB non raggiungibile): {}", key, e.what());
    return default_value;
  }
}

// The caller gets no sign of a failed write; use set_preference_checked where that matters.
void set_preference(std::string_view key, const ordered_json& value) {
  try {
    set_preference_checked(key, value);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "set_preference({}) fallito (DB non raggiungibile): {}", key, e.what());
  }
}

void delete_preference(std::string_view key) {
  try {
    delete_preference_checked(key);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "delete_preference({}) fallito (DB non raggiungibile): {}", key, e.what());
  }
}

}  // namespace velmarn
