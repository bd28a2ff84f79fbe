#pragma once

// Rename and delete for the tables of named documents that keep built-in
// rows (HUD layouts, tile templates, multi templates): a built-in row is never
// renamed or deleted, and the last row of a table always stays.

#include <functional>
#include <string_view>

#include "database/pg_connection.h"

namespace velmarn {

// Table and column names are fixed in code, never taken from input.
struct NamedTable {
  const char* table;
  const char* name_column;
};

inline constexpr NamedTable HUD_LAYOUTS_TABLE{"hud_layouts", "profile_name"};
inline constexpr NamedTable HUD_POPUP_TEMPLATES_TABLE{"hud_popup_templates", "template_name"};
inline constexpr NamedTable HUD_MULTI_TEMPLATES_TABLE{"hud_multi_templates", "template_name"};

// False when a trimmed name is empty, both are equal, the old row is missing
// or built-in, or the new name is taken; else renames and commits.
bool rename_protected_row(const NamedTable& table, std::string_view old_name,
                          std::string_view new_name);

// False for an empty name, a missing or built-in row, or a table of one row
// or none; else deletes, runs after_delete in the same transaction, commits.
bool delete_protected_row(const NamedTable& table, std::string_view name,
                          const std::function<void(pg::Connection&)>& after_delete = {});

}  // namespace velmarn
