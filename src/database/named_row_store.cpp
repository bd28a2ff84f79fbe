/*
 * Renames and deletes rows by name in whichever table a NamedTable describes. Both functions trim
 * the input, check the row, change it and commit on a single connection; a refusal returns false
 * before anything is written. Only table and column names are formatted into the SQL, and the row
 * names travel as bound parameters.
 */
#include "database/named_row_store.h"

#include <fmt/format.h>

#include "HUD/hud_layout_schema.h"
#include "database/connection_pool.h"

namespace velmarn {

bool rename_protected_row(const NamedTable& t, std::string_view old_name,
                          std::string_view new_name) {
  const std::string from = trim_text(old_name);
  const std::string to = trim_text(new_name);
  if (from.empty() || to.empty() || from == to) return false;
  auto conn = get_postgres_connection();
  auto row = conn->exec(
      fmt::format("SELECT is_builtin FROM {} WHERE {} = $1", t.table, t.name_column), from);
  // A NULL is_builtin counts as not built-in.
  if (row.empty() || row[0].get<std::optional<bool>>(0).value_or(false)) return false;
  if (!conn->exec(fmt::format("SELECT 1 FROM {} WHERE {} = $1", t.table, t.name_column), to)
           .empty())
    return false;
  // $1 is the new name and $2 the old one. The count is 0 when the row has vanished since the
  // check above, and the result is then false.
  const auto changed =
      conn->exec(fmt::format("UPDATE {0} SET {1} = $1, updated_at = NOW() WHERE {1} = $2", t.table,
                             t.name_column),
                 to, from)
          .affected_rows();
  conn->commit();
  return changed > 0;
}

bool delete_protected_row(const NamedTable& t, std::string_view name,
                          const std::function<void(pg::Connection&)>& after_delete) {
  const std::string key = trim_text(name);
  if (key.empty()) return false;
  auto conn = get_postgres_connection();
  auto row = conn->exec(
      fmt::format("SELECT is_builtin FROM {} WHERE {} = $1", t.table, t.name_column), key);
  if (row.empty() || row[0].get<std::optional<bool>>(0).value_or(false)) return false;
  if (conn->exec(fmt::format("SELECT count(*) FROM {}", t.table)).scalar<std::int64_t>() <= 1)
    return false;
  conn->exec(fmt::format("DELETE FROM {} WHERE {} = $1", t.table, t.name_column), key);
  // Runs before the commit, so an exception from the callback leaves the delete uncommitted.
  if (after_delete) after_delete(*conn);
  conn->commit();
  return true;
}

}  // namespace velmarn
