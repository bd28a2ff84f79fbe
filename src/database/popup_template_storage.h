#pragma once

// Tile-popup templates (hud_popup_templates): named grids of statistics.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarn {

struct HudPopupTemplateRecord {
  std::string template_name;
  int columns = 4;
  nlohmann::ordered_json tiles = nlohmann::ordered_json::array();  // [{"stat_id", "row", "col"}]
  bool is_builtin = false;
};

struct HudPopupTemplateItem {
  std::int64_t id = 0;
  std::string template_name;
  int columns = 4;
  bool is_builtin = false;
};

// Upsert by the trimmed name after validate_popup_template; columns may be any
// JSON value the validator accepts. ValueError "Nome template obbligatorio."
// or the validator's.
std::int64_t save_template(std::string_view template_name, const nlohmann::ordered_json& columns,
                           const nlohmann::ordered_json& tiles, bool is_builtin = false);
// nullopt for an empty or unknown name, and on a database error (logged).
std::optional<HudPopupTemplateRecord> get_template(std::string_view template_name);
// Built-in first, then by name; empty on a database error (logged).
std::vector<HudPopupTemplateItem> list_templates();
bool rename_template(std::string_view old_name, std::string_view new_name);
bool delete_template(std::string_view template_name);

}  // namespace velmarn
