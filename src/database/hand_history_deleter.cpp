/*
 * Deletes stored hands by running one DELETE per entry of TABLES_TO_DELETE on a connection and
 * committing once after the last table, so a hand leaves all of them or none. The single-hand path
 * looks the hand up first; the bulk path cuts its id list into batches, each with its own
 * connection and commit, and carries on after an ordinary batch failure. Both announce the change
 * only after a commit, so listeners that reread the tables find the hands gone.
 */
#include "database/hand_history_deleter.h"

#include <algorithm>

#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/data_change_notifier.h"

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
    // Counts rows over all the tables, not hands, so one hand usually adds many.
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

namespace {

// SQLSTATE class 08 holds the connection exceptions; other errors concern one batch and let the
// next one be tried.
bool connection_lost(const pg::DatabaseError& e) {
  return dynamic_cast<const pg::PoolError*>(&e) != nullptr || e.sqlstate().starts_with("08");
}

// One batch in one transaction; returns the hands removed from `hands`.
std::int64_t delete_batch(const std::vector<std::string>& ids) {
  auto conn = get_postgres_connection();
  // The ids travel as one array parameter, so a batch costs one statement per table whatever its
  // size.
  const pg::Param params[] = {pg::to_param(ids)};
  std::int64_t hands_deleted = 0;
  for (const auto table : TABLES_TO_DELETE) {
    // Table names come from the fixed list; "hands" is its last entry.
    const auto deleted =
        conn->exec_params("DELETE FROM " + std::string(table) + " WHERE hand_id = ANY($1)", params)
            .affected_rows();
    // Other tables can hold several rows per hand, so only this count equals the number of hands
    // removed.
    if (table == "hands") hands_deleted = deleted;
  }
  conn->commit();
  return hands_deleted;
}

}  // namespace

HandDeletionCounts delete_hand_histories(
    const std::vector<std::string>& hand_ids, std::size_t batch_size,
    const std::function<void(std::int64_t, std::int64_t)>& progress,
    const std::function<bool()>& stop) {
  HandDeletionCounts counts;
  const auto total = static_cast<std::int64_t>(hand_ids.size());
  // A step of zero would keep the loop on the same start forever.
  if (batch_size == 0) batch_size = DELETION_BATCH_SIZE;
  std::int64_t done = 0;
  bool lost = false;
  for (std::size_t start = 0; start < hand_ids.size(); start += batch_size) {
    // Once the connection is lost, stop is no longer asked, so the remaining ids all reach the
    // failed count.
    if (!lost && stop && stop()) break;
    const std::size_t end = std::min(hand_ids.size(), start + batch_size);
    const std::vector<std::string> batch(hand_ids.begin() + static_cast<std::ptrdiff_t>(start),
                                         hand_ids.begin() + static_cast<std::ptrdiff_t>(end));
    const auto size = static_cast<std::int64_t>(batch.size());
    if (lost) {
      counts.failed += size;
    } else {
      try {
        const std::int64_t deleted = delete_batch(batch);
        counts.deleted += deleted;
        // An id listed twice in a batch matches one row, so it counts once as deleted and once as
        // missing.
        counts.missing += size - deleted;
      } catch (const pg::DatabaseError& e) {
        VLOG_ERROR(log(), "Errore durante l'eliminazione di {} hand history: {}", size, e.what());
        counts.failed += size;
        // With 2500 ids in batches of 1000, a connection lost in the second batch gives 1000
        // failed there and 500 more from the untried third.
        lost = connection_lost(e);
      }
    }
    done += size;
    if (progress) progress(done, total);
  }
  // Once for the whole deletion: the windows' caches empty themselves once.
  if (counts.deleted > 0) notify_data_changed(DataChange::Deletion);
  VLOG_INFO(log(), "Eliminazione hand history: {} eliminate, {} fallite, {} non trovate su {}",
            counts.deleted, counts.failed, counts.missing, total);
  return counts;
}

}  // namespace velmarn
