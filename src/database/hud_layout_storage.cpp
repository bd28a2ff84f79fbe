/*
 * Stores and reads HUD layout profiles as rows of hud_layouts, with the panel rows kept as JSON.
 * Names given to save, read and activate are trimmed before they reach SQL, so lookups match what
 * was saved. Reads of a whole profile go through one row decoder that tolerates bad JSON, while
 * writes validate first and commit on their own connection. Renaming and deleting are handed to
 * the shared named-row helpers.
 */
#include "database/hud_layout_storage.h"

#include "HUD/hud_layout_schema.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/json_column.h"
#include "database/named_row_store.h"
#include "shared/errors.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

auto& log() {
  static auto logger = get_logger("hud_layout_storage");
  return logger;
}

// Null, unparsable or non-array JSON becomes an empty array, so a damaged row still loads as a
// profile without panels.
ordered_json decode_rows(const pg::Field& field) {
  if (field.is_null()) return ordered_json::array();
  auto doc = parse_json_document(field.view());
  return (doc && doc->is_array()) ? layout_in_key_order(*doc) : ordered_json::array();
}

// Reads by position: the query must select name, rows::text, is_active, is_builtin in that order.
HudLayoutProfile profile_of(const pg::Row& row) {
  return HudLayoutProfile{row.get<std::string>(0), decode_rows(row[1]),
                          row[2].value_or<bool>(false), row[3].value_or<bool>(false)};
}

}  // namespace

std::int64_t save_layout(std::string_view profile_name, const ordered_json& rows, bool is_builtin) {
  const std::string name = trim_text(profile_name);
  if (name.empty()) throw ValueError("Nome profilo obbligatorio.");
  // Validation throws before a connection is taken, so a bad layout touches nothing.
  const ordered_json layout = validate_layout(rows);
  auto conn = get_postgres_connection();
  // is_active is absent from the DO UPDATE list, so FALSE applies to new rows only; RETURNING
  // yields the id on insert and update alike.
  const auto id =
      conn->exec(
              "INSERT INTO hud_layouts (profile_name, rows, is_active, is_builtin, updated_at) "
              "VALUES ($1, $2::jsonb, FALSE, $3, NOW()) ON CONFLICT (profile_name) DO UPDATE SET "
              "rows = EXCLUDED.rows, is_builtin = EXCLUDED.is_builtin, updated_at = NOW() "
              "RETURNING id",
              name, to_json_text(layout), is_builtin)
          .scalar<std::int64_t>();
  conn->commit();
  return id;
}

std::optional<HudLayoutProfile> get_active_layout() {
  try {
    auto conn = get_postgres_connection();
    // Should several rows be active, the lowest id wins, so the answer stays the same between
    // calls.
    auto r = conn->exec(
        "SELECT profile_name, rows::text, is_active, is_builtin FROM hud_layouts WHERE is_active = "
        "TRUE "
        "ORDER BY id LIMIT 1");
    if (r.empty()) return std::nullopt;
    return profile_of(r[0]);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura del layout HUD attivo fallita: {}", e.what());
    return std::nullopt;
  }
}

// Unlike get_active_layout, database errors reach the caller here; nullopt means a blank or
// unknown name.
std::optional<HudLayoutProfile> get_layout(std::string_view profile_name) {
  const std::string name = trim_text(profile_name);
  if (name.empty()) return std::nullopt;
  auto conn = get_postgres_connection();
  auto r = conn->exec(
      "SELECT profile_name, rows::text, is_active, is_builtin FROM hud_layouts WHERE profile_name "
      "= $1",
      name);
  if (r.empty()) return std::nullopt;
  return profile_of(r[0]);
}

std::vector<HudLayoutItem> list_layouts() {
  auto conn = get_postgres_connection();
  std::vector<HudLayoutItem> out;
  for (const auto& row :
       conn->exec("SELECT id, profile_name, is_active, is_builtin FROM hud_layouts "
                  "ORDER BY is_active DESC, is_builtin DESC, profile_name")) {
    out.push_back({row.get<std::int64_t>(0), row.get<std::string>(1), row[2].value_or<bool>(false),
                   row[3].value_or<bool>(false)});
  }
  return out;
}

bool set_active_layout(std::string_view profile_name) {
  const std::string name = trim_text(profile_name);
  if (name.empty()) return false;
  auto conn = get_postgres_connection();
  // Checked before any update: an unknown name would otherwise clear the active profile and set
  // none.
  if (conn->exec("SELECT 1 FROM hud_layouts WHERE profile_name = $1", name).empty()) return false;
  // Clearing comes first, since the reverse order would switch off the chosen profile too; one
  // commit covers both updates.
  conn->exec("UPDATE hud_layouts SET is_active = FALSE WHERE is_active");
  conn->exec("UPDATE hud_layouts SET is_active = TRUE, updated_at = NOW() WHERE profile_name = $1",
             name);
  conn->commit();
  return true;
}

bool rename_layout(std::string_view old_name, std::string_view new_name) {
  return rename_protected_row(HUD_LAYOUTS_TABLE, old_name, new_name);
}

bool delete_layout(std::string_view profile_name) {
  return delete_protected_row(HUD_LAYOUTS_TABLE, profile_name, [](pg::Connection& conn) {
    // Changes nothing when the deleted profile was inactive, because another active row makes NOT
    // EXISTS false.
    conn.exec(
        "UPDATE hud_layouts SET is_active = TRUE, updated_at = NOW() WHERE id = ("
        "SELECT id FROM hud_layouts ORDER BY is_builtin DESC, profile_name LIMIT 1) "
        "AND NOT EXISTS (SELECT 1 FROM hud_layouts WHERE is_active)");
  });
}

}  // namespace velmarn
