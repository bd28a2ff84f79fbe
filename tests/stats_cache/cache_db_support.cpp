/*
 * Reads player_stats_cache back for assertions and plants a trigger that makes chosen inserts fail
 * inside the server. The readers share one pattern: run a single query, copy the result out, then
 * roll back so that no open transaction keeps a lock on the table. That rollback also undoes
 * uncommitted work of the caller on the same connection, so test data must be committed first. The
 * failure switch keeps its state in the database, in a target table and a sequence, so it acts on
 * inserts from other connections too.
 */
#include "cache_db_support.h"

#include <stdexcept>

namespace velmarn::testing {

std::map<CellKey, CellFigures> read_cache(pg::Connection& conn) {
  std::map<CellKey, CellFigures> out;
  for (const auto& row :
       conn.exec("SELECT player_name, stat_name, position, stack_range, player_count, stat_value,"
                 " count_value, sample_size FROM player_stats_cache")) {
    CellKey key{row.get<std::string>(0), row.get<std::string>(1),
                row.get<std::optional<std::string>>(2), row.get<std::optional<std::string>>(3),
                row.get<std::optional<int>>(4)};
    const CellFigures figures{row.get<double>(5), row.get<std::int64_t>(6),
                              row.get<std::int64_t>(7)};
    // Two empty optionals compare equal, so rows that agree in their NULL dimensions collide here,
    // although a plain SQL unique key treats NULLs as distinct. Without the check emplace would
    // silently keep only the first.
    if (!out.emplace(key, figures).second) {
      throw std::runtime_error("duplicate cache key for " + std::get<0>(key) + "." +
                               std::get<1>(key));
    }
  }
  conn.rollback();
  return out;
}

std::vector<std::string> cache_snapshot(pg::Connection& conn) {
  std::vector<std::string> rows;
  // concat_ws skips NULL arguments, so the '-' keeps a missing dimension in its place. is_valid
  // has no such mark: a NULL there leaves the text ending at sample_size.
  for (const auto& row :
       conn.exec("SELECT concat_ws('|', player_name, stat_name, COALESCE(position, '-'),"
                 " COALESCE(stack_range, '-'), COALESCE(player_count::text, '-'), stat_value,"
                 " count_value, sample_size, is_valid) FROM player_stats_cache ORDER BY 1")) {
    rows.push_back(row.get<std::string>(0));
  }
  conn.rollback();
  return rows;
}

std::int64_t cache_rows(pg::Connection& conn) {
  const auto n = conn.exec("SELECT COUNT(*) FROM player_stats_cache").scalar<std::int64_t>();
  conn.rollback();
  return n;
}

bool has_unique_constraint(pg::Connection& conn) {
  const auto n =
      conn.exec(
              "SELECT COUNT(*) FROM pg_constraint WHERE conname = 'uix_player_stats_cache'"
              " AND conrelid = 'player_stats_cache'::regclass AND contype = 'u'")
          .scalar<std::int64_t>();
  conn.rollback();
  return n == 1;
}

std::set<std::string> cache_index_names(pg::Connection& conn) {
  std::set<std::string> names;
  for (const auto& row :
       conn.exec("SELECT indexname FROM pg_indexes WHERE tablename = 'player_stats_cache'")) {
    names.insert(row.get<std::string>(0));
  }
  conn.rollback();
  return names;
}

std::set<std::string> expected_cache_indexes() {
  return {"idx_cache_lookup",
          "idx_cache_scan",
          "idx_cache_invalidate",
          "idx_cache_cleanup",
          "idx_cache_hud_display",
          "idx_cache_population",
          "idx_cache_invalid_players",
          "uix_player_stats_cache",
          "uix_player_stats_cache_upsert"};
}

void fail_cache_rows_of(pg::Connection& conn, const std::string& player, bool once) {
  conn.exec("CREATE SEQUENCE IF NOT EXISTS test_cache_failures");
  conn.exec("CREATE TABLE IF NOT EXISTS test_cache_failure_target (player TEXT, once BOOLEAN)");
  // The trigger reads a single target row, so a new call replaces the previous player.
  conn.exec("DELETE FROM test_cache_failure_target");
  conn.exec("INSERT INTO test_cache_failure_target VALUES ($1, $2)", player, once);
  conn.exec_script(R"SQL(
CREATE OR REPLACE FUNCTION test_fail_cache_row() RETURNS trigger AS $$
DECLARE
  t RECORD;
BEGIN
  SELECT * INTO t FROM test_cache_failure_target LIMIT 1;
  IF t.player IS NOT NULL AND NEW.player_name = t.player
     AND (NOT t.once OR nextval('test_cache_failures') = 1) THEN
    RAISE EXCEPTION 'injected COPY failure';
  END IF;
  RETURN NEW;
END $$ LANGUAGE plpgsql;
DROP TRIGGER IF EXISTS test_fail_cache_row ON player_stats_cache;
CREATE TRIGGER test_fail_cache_row BEFORE INSERT ON player_stats_cache
  FOR EACH ROW EXECUTE FUNCTION test_fail_cache_row();
)SQL");
  // The trigger must be committed before writers on other connections can meet it.
  conn.commit();
}

// Only the trigger goes. The sequence keeps its count, and nextval is not undone by a rollback
// either, which is why a retry after a `once` failure passes.
void stop_failing_cache_rows(pg::Connection& conn) {
  conn.exec("DROP TRIGGER IF EXISTS test_fail_cache_row ON player_stats_cache");
  conn.commit();
}

}  // namespace velmarn::testing
