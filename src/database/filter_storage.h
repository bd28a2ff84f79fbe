#pragma once

// Saved custom filters: one named filter document per row of saved_filters.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarn {

struct SavedFilterItem {
  std::int64_t id = 0;
  std::string filter_name;
};

// Upsert by the trimmed name; returns the row's id. With merge_legacy an
// existing filter of that name wins: its id is returned and nothing is
// written. ValueError "Nome filtro obbligatorio.", "I criteri del filtro
// devono essere un oggetto (dict)." or "I criteri del filtro sono vuoti.".
std::int64_t save_filter(std::string_view name, const nlohmann::ordered_json& criteria,
                         bool merge_legacy = false);
// The document, or nullopt for an empty or unknown name or an undecodable document.
std::optional<nlohmann::ordered_json> get_filter_by_name(std::string_view name);
// Ordered by name.
std::vector<SavedFilterItem> list_filters();
bool delete_filter(std::string_view name);
// Imports the "*.json" filter documents of an older version's folder; returns
// the number of files saved or found already saved. Files are left as they are.
int migrate_from_directory(const std::filesystem::path& folder);

}  // namespace velmarn
