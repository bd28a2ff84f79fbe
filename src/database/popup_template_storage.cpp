/*
 * Stores popup templates in hud_popup_templates and reads them back. Failure is treated
 * differently by direction: saving lets validation and database errors reach the caller, while the
 * two reading functions log them and return an empty result. Renaming and deleting are passed on
 * to the named-row helpers with this table's constant.
 */
#include "database/popup_template_storage.h"

#include "HUD/hud_layout_schema.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/json_column.h"
#include "database/named_row_store.h"
#include "shared/errors.h"

namespace velmarn {

using ordered_json = nlohmann::ordered_json;

namespace {

// The logger is created on the first call rather than during static initialisation, and later
// calls share it.
auto& log() {
  static auto logger = get_logger("popup_template_storage");
  return logger;
}

}  // namespace

std::int64_t save_template(std::string_view template_name, const ordered_json& columns,
                           const ordered_json& tiles, bool is_builtin) {
  const std::string name = trim_text(template_name);
  if (name.empty()) throw ValueError("Nome template obbligatorio.");
  // The validator gets a complete document, so columns needs no type check before this. The
  // statement below takes its values from the validated result, not from the arguments.
  const ordered_json valid = validate_popup_template(
      ordered_json{{"template_name", name}, {"columns", columns}, {"tiles", tiles}});
  auto conn = get_postgres_connection();
  // A conflict replaces is_builtin as well, so saving over a built-in name with the default false
  // clears its flag. The row keeps its id.
  const auto id =
      conn->exec(
              "INSERT INTO hud_popup_templates (template_name, columns, tiles, is_builtin, "
              "updated_at) "
              "VALUES ($1, $2, $3::jsonb, $4, NOW()) ON CONFLICT (template_name) DO UPDATE SET "
              "columns = EXCLUDED.columns, tiles = EXCLUDED.tiles, is_builtin = "
              "EXCLUDED.is_builtin, "
              "updated_at = NOW() RETURNING id",
              valid["template_name"].get<std::string>(), valid["columns"].get<int>(),
              to_json_text(valid["tiles"]), is_builtin)
          .scalar<std::int64_t>();
  conn->commit();
  return id;
}

std::optional<HudPopupTemplateRecord> get_template(std::string_view template_name) {
  const std::string name = trim_text(template_name);
  if (name.empty()) return std::nullopt;
  try {
    auto conn = get_postgres_connection();
    auto r = conn->exec(
        "SELECT template_name, columns, tiles::text, is_builtin FROM hud_popup_templates WHERE "
        "template_name = $1",
        name);
    if (r.empty()) return std::nullopt;
    HudPopupTemplateRecord out;
    out.template_name = r[0].get<std::string>(0);
    out.columns = r[0][1].value_or<int>(4);
    if (!r[0][2].is_null()) {
      auto doc = parse_json_document(r[0][2].view());
      // tiles starts as an empty array, so a NULL, unparsable or non-array value still gives a
      // usable template, only without tiles.
      if (doc && doc->is_array()) out.tiles = tiles_in_key_order(*doc);
    }
    out.is_builtin = r[0][3].value_or<bool>(false);
    return out;
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura del template '{}' fallita: {}", name, e.what());
    return std::nullopt;
  }
}

std::vector<HudPopupTemplateItem> list_templates() {
  std::vector<HudPopupTemplateItem> out;
  try {
    auto conn = get_postgres_connection();
    // PostgreSQL sorts false before true, hence DESC to put the built-in templates first.
    for (const auto& row :
         conn->exec("SELECT id, template_name, columns, is_builtin FROM hud_popup_templates "
                    "ORDER BY is_builtin DESC, template_name")) {
      out.push_back({row.get<std::int64_t>(0), row.get<std::string>(1), row[2].value_or<int>(4),
                     row[3].value_or<bool>(false)});
    }
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura dei template fallita: {}", e.what());
    // An error while reading a row can leave earlier ones in out; clearing makes the list all or
    // nothing.
    out.clear();
  }
  return out;
}

bool rename_template(std::string_view old_name, std::string_view new_name) {
  return rename_protected_row(HUD_POPUP_TEMPLATES_TABLE, old_name, new_name);
}

bool delete_template(std::string_view template_name) {
  return delete_protected_row(HUD_POPUP_TEMPLATES_TABLE, template_name);
}

}  // namespace velmarn
