#pragma once

// HUD layout profiles (hud_layouts): named layouts of panel rows, one of them
// active. Built-in profiles and the last profile are never deleted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarn {

struct HudLayoutProfile {
  std::string profile_name;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();  // a layout in its dictionary form
  bool is_active = false;
  bool is_builtin = false;
};

struct HudLayoutItem {
  std::int64_t id = 0;
  std::string profile_name;
  bool is_active = false;
  bool is_builtin = false;
};

// Upsert by the trimmed name after validate_layout; a new profile starts
// inactive, an existing one keeps its active state and takes the given
// built-in flag. ValueError "Nome profilo obbligatorio." or the validator's.
std::int64_t save_layout(std::string_view profile_name, const nlohmann::ordered_json& rows,
                         bool is_builtin = false);
// The active profile, or nullopt (also on a database error, logged: the HUD
// then uses its defaults).
std::optional<HudLayoutProfile> get_active_layout();
std::optional<HudLayoutProfile> get_layout(std::string_view profile_name);
// Active first, then built-in first, then by name.
std::vector<HudLayoutItem> list_layouts();
bool set_active_layout(std::string_view profile_name);
bool rename_layout(std::string_view old_name, std::string_view new_name);
// After deleting the active profile, the first profile (built-in first, then
// by name) becomes active in the same transaction.
bool delete_layout(std::string_view profile_name);

}  // namespace velmarn
