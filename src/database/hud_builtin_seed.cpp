/*
 * Fills three HUD tables from the layout model's defaults, one insert per row, each keyed by its
 * name so that a second run adds nothing.
 */
#include "database/hud_builtin_seed.h"

#include <string>

#include "HUD/hud_layout_schema.h"
#include "database/json_column.h"

namespace velmarn {

void seed_hud_builtins(pg::Connection& conn) {
  const std::string profile(BUILTIN_LAYOUT_PROFILE);
  // DO NOTHING keeps a stored row even when its contents differ, so a changed default reaches only
  // databases that lack the name.
  conn.exec(
      "INSERT INTO hud_layouts (profile_name, rows, is_active, is_builtin, updated_at) "
      "VALUES ($1, $2::jsonb, FALSE, TRUE, NOW()) ON CONFLICT (profile_name) DO NOTHING",
      profile, to_json_text(DEFAULT_ROWS));
  // Must follow the insert, which stores the profile inactive: with no active row this turns it
  // on, otherwise NOT EXISTS is false and nothing changes.
  conn.exec(
      "UPDATE hud_layouts SET is_active = TRUE WHERE profile_name = $1 "
      "AND NOT EXISTS (SELECT 1 FROM hud_layouts WHERE is_active)",
      profile);
  for (const auto& t : DEFAULT_POPUP_TEMPLATES) {
    conn.exec(
        "INSERT INTO hud_popup_templates (template_name, columns, tiles, is_builtin, updated_at) "
        "VALUES ($1, $2, $3::jsonb, TRUE, NOW()) ON CONFLICT (template_name) DO NOTHING",
        t["template_name"].get<std::string>(), t["columns"].get<int>(), to_json_text(t["tiles"]));
  }
  for (const auto& t : DEFAULT_MULTI_TEMPLATES) {
    conn.exec(
        "INSERT INTO hud_multi_templates (template_name, stat_ids, is_builtin, updated_at) "
        "VALUES ($1, $2::jsonb, TRUE, NOW()) ON CONFLICT (template_name) DO NOTHING",
        t["template_name"].get<std::string>(), to_json_text(t["stat_ids"]));
  }
}

}  // namespace velmarn
