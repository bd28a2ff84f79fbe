#pragma once

// Key/value preferences (user_preferences): any JSON value under a text key.
// The program stays usable without them: get/set/delete never raise. The
// _checked forms raise the database error instead, for callers that must
// tell "absent" from "unreadable" or report a failed write.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmarn {

// The stored value, or the default when the key is absent or the database
// cannot be reached (warning logged).
nlohmann::ordered_json get_preference(std::string_view key,
                                      const nlohmann::ordered_json& default_value = nullptr);
// Inserts or replaces the value; a database error is logged, nothing written.
void set_preference(std::string_view key, const nlohmann::ordered_json& value);
void delete_preference(std::string_view key);

// nullopt when the key is absent; database errors are raised.
std::optional<nlohmann::ordered_json> get_preference_checked(std::string_view key);
void set_preference_checked(std::string_view key, const nlohmann::ordered_json& value);
void delete_preference_checked(std::string_view key);

}  // namespace velmarn
