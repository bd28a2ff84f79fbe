/*
 * Empties the public tables in a fixed order: confirmation, guard on the configured name,
 * connection, guard on the name the server reports, one TRUNCATE, commit, notice. Nothing is
 * changed before both guards have returned.
 */
#include "database/reset_database.h"

#include <string>
#include <vector>

#include "config/environment_config.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/data_change_notifier.h"
#include "database/safety.h"
#include "shared/errors.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("reset_database");
  return logger;
}

}  // namespace

void truncate_all(bool confirm, bool allow_real_database) {
  if (!confirm) {
    throw ValueError(
        "truncate_all() requires confirm=True. This operation is irreversible and will delete ALL "
        "data!");
  }
  assert_reset_database_allowed(get_database_config().database, "database reset",
                                allow_real_database);

  auto conn = get_postgres_connection();
  // Asked on the same connection that later truncates, so the database checked is the one emptied.
  const std::string connected = assert_current_database_reset_allowed(
      *conn, "TRUNCATE all public tables", allow_real_database);
  VLOG_INFO(log(), "Database reale connesso validato per reset: {}", connected);
  VLOG_INFO(log(), "Esecuzione TRUNCATE su tutte le tabelle...");

  std::vector<std::string> tables;
  for (const auto& row : conn->exec(
           "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename")) {
    // Quoting keeps names with capitals or reserved words intact.
    tables.push_back(conn->escape_identifier(row.get<std::string>(0)));
  }
  if (!tables.empty()) {
    std::string sql = "TRUNCATE TABLE ";
    // Tables a and b give public."a", public."b". One statement for all lets tables linked by
    // foreign keys be emptied together.
    for (std::size_t i = 0; i < tables.size(); ++i)
      sql += (i ? ", " : "") + std::string("public.") + tables[i];
    conn->exec(sql + " RESTART IDENTITY CASCADE");
    VLOG_INFO(log(), "Tutte le {} tabelle sono state svuotate con successo.", tables.size());
  } else {
    VLOG_INFO(log(), "Nessuna tabella trovata nel database.");
  }
  conn->commit();
  // Sent after the commit, so that whoever reads again on this notice finds the emptied tables.
  notify_data_changed(DataChange::Deletion);
}

}  // namespace velmarn
