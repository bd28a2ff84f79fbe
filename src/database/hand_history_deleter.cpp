#include "database/hand_history_deleter.h"

#include "config/logging_config.h"
#include "database/data_change_notifier.h"
#include "database/connection_pool.h"

namespace velmarn {

namespace {

auto& log() {
  static auto logger = get_logger("hand_history_deleter");
  return logger;
}

}  // namespace

bool delete_hand_history(const std::string& hand_id) {
  try {
    auto conn = get_postgres_connection();
    if (conn->exec("SELECT 1 FROM hands WHERE hand_id = $1", hand_id).empty()) {
      VLOG_WARNING(log(),
                   "Nessuna hand history trovata con ID {}. Nessuna eliminazione effettuata.",
                   hand_id);
      return false;
    }
    long long total_deleted = 0;
    for (const auto table : TABLES_TO_DELETE) {
      // Table names come from the fixed list above.
      const auto deleted =
          conn->exec("DELETE FROM " + std::string(table) + " WHERE hand_id = $1", hand_id)
              .affected_rows();
      if (deleted > 0) VLOG_INFO(log(), "Eliminati {} record dalla tabella {}", deleted, table);
      total_deleted += deleted;
    }
    conn->commit();
    notify_data_changed(DataChange::Deletion);
    if (total_deleted > 0) {
      VLOG_INFO(log(),
                "Hand history con ID {} eliminata con successo da {} tabelle. Totale record "
                "eliminati: {}",
                hand_id, TABLES_TO_DELETE.size(), total_deleted);
    } else {
      VLOG_WARNING(log(), "Nessun record eliminato per l'hand ID {}.", hand_id);
    }
    return true;
  } catch (const pg::DatabaseError& e) {
    VLOG_ERROR(log(), "Errore durante l'eliminazione della hand history: {}", e.what());
    return false;
  }
}

bool delete_hand_history(std::int64_t hand_id) {
  return delete_hand_history(std::to_string(hand_id));
}

}  // namespace velmarn
