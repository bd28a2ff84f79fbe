#pragma once

// Multi-popup templates (hud_multi_templates): named, ordered groups of
// related statistics.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarn {

struct HudMultiTemplateRecord {
  std::string template_name;
  std::vector<std::string> stat_ids;
  bool is_builtin = false;
};

struct HudMultiTemplateItem {
  std::int64_t id = 0;
  std::string template_name;
  bool is_builtin = false;
};

// Upsert by the trimmed name after validate_multi_template. ValueError "Nome
// template obbligatorio." or the validator's.
std::int64_t save_multi_template(std::string_view template_name,
                                 const nlohmann::ordered_json& stat_ids, bool is_builtin = false);
// nullopt for an empty or unknown name, and on a database error (logged).
std::optional<HudMultiTemplateRecord> get_multi_template(std::string_view template_name);
// Built-in first, then by name; empty on a database error (logged).
std::vector<HudMultiTemplateItem> list_multi_templates();
bool rename_multi_template(std::string_view old_name, std::string_view new_name);
bool delete_multi_template(std::string_view template_name);

}  // namespace velmarn
