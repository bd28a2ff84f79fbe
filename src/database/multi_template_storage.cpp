/*
 * Stores the multi templates, one row per name with the statistic ids as a JSON array. Saving
 * validates first and then writes in one upsert, while renaming and deleting go through the shared
 * helpers that protect built-in rows. Reads turn database errors into a logged, empty answer; the
 * writing functions let them reach the caller.
 */
#include "database/multi_template_storage.h"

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
  static auto logger = get_logger("multi_template_storage");
  return logger;
}

}  // namespace

std::int64_t save_multi_template(std::string_view template_name, const ordered_json& stat_ids,
                                 bool is_builtin) {
  const std::string name = trim_text(template_name);
  if (name.empty()) throw ValueError("Nome template obbligatorio.");
  // The row is written from the validator's returned document, not from the raw arguments, so
  // whatever form it gives the ids is what gets stored.
  const ordered_json valid =
      validate_multi_template(ordered_json{{"template_name", name}, {"stat_ids", stat_ids}});
  auto conn = get_postgres_connection();
  // An existing name keeps its id, which RETURNING yields in both cases. Its ids and its
  // is_builtin flag are replaced, so a call with the default false also clears a flag set before.
  const auto id =
      conn->exec(
              "INSERT INTO hud_multi_templates (template_name, stat_ids, is_builtin, updated_at) "
              "VALUES ($1, $2::jsonb, $3, NOW()) ON CONFLICT (template_name) DO UPDATE SET "
              "stat_ids = EXCLUDED.stat_ids, is_builtin = EXCLUDED.is_builtin, updated_at = NOW() "
              "RETURNING id",
              valid["template_name"].get<std::string>(), to_json_text(valid["stat_ids"]),
              is_builtin)
          .scalar<std::int64_t>();
  conn->commit();
  return id;
}

std::optional<HudMultiTemplateRecord> get_multi_template(std::string_view template_name) {
  const std::string name = trim_text(template_name);
  if (name.empty()) return std::nullopt;
  try {
    auto conn = get_postgres_connection();
    auto r = conn->exec(
        "SELECT template_name, stat_ids::text, is_builtin FROM hud_multi_templates WHERE "
        "template_name = $1",
        name);
    if (r.empty()) return std::nullopt;
    HudMultiTemplateRecord out;
    out.template_name = r[0].get<std::string>(0);
    // A NULL column, unreadable JSON or a document that is not an array leaves stat_ids empty, and
    // the record is still returned. Array order is kept.
    if (!r[0][1].is_null()) {
      auto doc = parse_json_document(r[0][1].view());
      if (doc && doc->is_array()) {
        for (const auto& id : *doc) out.stat_ids.push_back(json_to_text(id));
      }
    }
    out.is_builtin = r[0][2].value_or<bool>(false);
    return out;
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura del template multi '{}' fallita: {}", name, e.what());
    return std::nullopt;
  }
}

std::vector<HudMultiTemplateItem> list_multi_templates() {
  std::vector<HudMultiTemplateItem> out;
  try {
    auto conn = get_postgres_connection();
    for (const auto& row :
         conn->exec("SELECT id, template_name, is_builtin FROM hud_multi_templates "
                    "ORDER BY is_builtin DESC, template_name")) {
      out.push_back(
          {row.get<std::int64_t>(0), row.get<std::string>(1), row[2].value_or<bool>(false)});
    }
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Lettura dei template multi fallita: {}", e.what());
    // Drops rows collected before the error, so the caller gets the full list or an empty one, not
    // a part of it.
    out.clear();
  }
  return out;
}

// False means the helper refused the change; a database error is raised, unlike in the read
// functions above.
bool rename_multi_template(std::string_view old_name, std::string_view new_name) {
  return rename_protected_row(HUD_MULTI_TEMPLATES_TABLE, old_name, new_name);
}

bool delete_multi_template(std::string_view template_name) {
  return delete_protected_row(HUD_MULTI_TEMPLATES_TABLE, template_name);
}

}  // namespace velmarn
