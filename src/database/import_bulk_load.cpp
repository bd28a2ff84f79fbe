#include "database/import_bulk_load.h"

#include <atomic>
#include <chrono>

#include "config/logging_config.h"
#include "database/pg_connection.h"

namespace velmarn {
namespace {

// The import's own logger: these lines belong to its write phase.
auto& log() {
  static auto logger = get_logger("import_controller");
  return logger;
}

std::atomic<std::int64_t>& min_hands_setting() {
  static std::atomic<std::int64_t> hands{0};
  return hands;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string table_list() {
  std::string out;
  for (const auto table : IMPORT_TABLES) {
    if (!out.empty()) out += ", ";
    out += table;
  }
  return out;
}

// The tables for the analysis before the commit. Of the two wide ones only
// the columns reads select and group by: the statistics of a hand's text,
// or of each of the 150 flag columns, cost seconds, and the server's
// automatic analysis, which counts the loaded rows as changes after the
// commit, adds them within its next round.
std::string analysed_tables() {
  std::string out;
  for (const auto table : IMPORT_TABLES) {
    if (!out.empty()) out += ", ";
    out += table;
    if (table == "hand_histories") out += " (hand_id)";
    if (table == "hand_action_flags") {
      out += " (hand_id, player_name, position, stack_range, player_count)";
    }
  }
  return out;
}

}  // namespace

namespace detail {
void set_import_bulk_min_hands(std::int64_t hands) { min_hands_setting() = hands; }
std::int64_t import_bulk_min_hands() {
  const std::int64_t hands = min_hands_setting();
  return hands == 0 ? IMPORT_BULK_MIN_HANDS : hands;
}
}  // namespace detail

bool bulk_load_wanted(std::int64_t new_hands, std::int64_t stored_hands) {
  const std::int64_t min_hands = detail::import_bulk_min_hands();
  return min_hands > 0 && new_hands >= min_hands && new_hands >= IMPORT_BULK_RATIO * stored_hands;
}

std::int64_t stored_hands_up_to(pg::Connection& conn, std::int64_t limit) {
  return conn.exec("SELECT count(*) FROM (SELECT 1 FROM hands LIMIT $1) AS stored", limit)
      .scalar<std::int64_t>();
}

std::vector<SecondaryIndex> import_secondary_indexes(pg::Connection& conn) {
  std::vector<std::string> tables(IMPORT_TABLES.begin(), IMPORT_TABLES.end());
  std::vector<SecondaryIndex> out;
  for (const auto& row : conn.exec(
           "SELECT t.relname, c.relname, pg_get_indexdef(i.indexrelid)"
           " FROM unnest($1::text[]) WITH ORDINALITY AS n(name, ord)"
           " JOIN pg_class t"
           "   ON t.oid = to_regclass(quote_ident(current_schema()) || '.' || quote_ident(n.name))"
           " JOIN pg_index i ON i.indrelid = t.oid"
           " JOIN pg_class c ON c.oid = i.indexrelid"
           " WHERE NOT i.indisunique AND NOT i.indisprimary"
           "   AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.indexrelid)"
           " ORDER BY n.ord, c.relname",
           tables)) {
    out.push_back({row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2)});
  }
  return out;
}

ImportBulkLoad::ImportBulkLoad(pg::Connection& cursor) : m_cursor(cursor) {
  pg::Savepoint savepoint(cursor, "sp_import_bulk_load");
  try {
    const std::string lock_timeout = cursor.exec("SHOW lock_timeout").scalar<std::string>();
    // All tables at once and soon, or not at all: queued behind a long
    // reader, the lock would hold up every other reader as well.
    cursor.exec(std::string("SET LOCAL lock_timeout = '") + IMPORT_BULK_LOCK_WAIT + "'");
    cursor.exec("LOCK TABLE " + table_list() + " IN ACCESS EXCLUSIVE MODE");
    cursor.exec("SELECT set_config('lock_timeout', $1, true)", lock_timeout);
    m_dropped = import_secondary_indexes(cursor);
    for (const auto& index : m_dropped) {
      cursor.exec("DROP INDEX " + cursor.escape_identifier(index.name));
    }
    savepoint.release();
    m_active = true;
    VLOG_INFO(log(),
              "Importazione massiva: {} indici secondari sospesi durante la scrittura "
              "(ricostruiti prima del commit)",
              m_dropped.size());
  } catch (const pg::DatabaseError& e) {
    if (cursor.is_broken()) throw;
    // The savepoint's rollback (when it goes) leaves tables and indexes as
    // they were.
    m_dropped.clear();
    VLOG_INFO(log(), "Importazione massiva non avviata, scrittura ordinaria: {}", e.what());
  }
}

void ImportBulkLoad::finish() {
  if (!m_active) return;
  const auto start = std::chrono::steady_clock::now();
  // Room to sort each index in memory, and the server's parallel workers
  // for the large ones; never less than the server's own settings.
  m_cursor.exec(
      "SELECT set_config('maintenance_work_mem', GREATEST(setting::bigint, 262144)::text || 'kB',"
      " true) FROM pg_settings WHERE name = 'maintenance_work_mem'");
  m_cursor.exec(
      "SELECT set_config('max_parallel_maintenance_workers', GREATEST(setting::int, 4)::text,"
      " true) FROM pg_settings WHERE name = 'max_parallel_maintenance_workers'");
  for (const auto& index : m_dropped) {
    const auto index_start = std::chrono::steady_clock::now();
    m_cursor.exec(index.definition);
    VLOG_DEBUG(log(), "Indice {} ricostruito in {:.2f}s", index.name, seconds_since(index_start));
  }
  const double build_s = seconds_since(start);
  // The tables' statistics describe them as they are once committed: the
  // planner of the statistics refresh right after, and of every reader,
  // sees the loaded tables, not the empty ones.
  m_cursor.exec("ANALYZE " + analysed_tables());
  VLOG_INFO(log(), "Importazione massiva: {} indici ricostruiti in {:.1f}s, tabelle analizzate in {:.1f}s",
            m_dropped.size(), build_s, seconds_since(start) - build_s);
  m_active = false;
}

}  // namespace velmarn
