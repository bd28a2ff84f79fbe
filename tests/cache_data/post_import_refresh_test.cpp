/*
 * Runs the refresh that follows a hand import against a test database and checks what it leaves in
 * the cache tables, the rebuild queue and the log. SetUp commits hands for two players, builds
 * their all-hands rows through the updater and adds hand-written dimension rows, so the refresh
 * has something to invalidate. The tests then call refresh_statistics_after_import with every
 * table in place, with the money table unusable, and with the stats table gone. Failures inside
 * the refresh surface only as log lines, so log captures tell which steps ran.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache_data/incremental_updater.h"
#include "cache_data/post_import_stats_refresh.h"
#include "database/connection_pool.h"
#include "stats/stats_db_support.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

// A and B play every hand, D none of the new ones; the cache holds their
// all-hands rows and a few per-dimension rows.
class PostImportRefreshTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    {
      // The block gives this connection back before the updater runs. The updater is handed no
      // connection, so it can see the hands only once they are committed.
      auto conn = get_postgres_connection();
      testing::fill_random_flags(*conn, {"A", "B"}, 120, 5);
      for (auto row : conn->exec("SELECT hand_id FROM hands ORDER BY hand_id")) {
        m_ids.push_back(row.get<std::string>(0));
      }
      conn->commit();
    }
    IncrementalStatsUpdater().update_stats_for_players({"A", "B"}, m_ids);
    // D is the control: he is not passed to the refresh, so his position row must stay valid while
    // A's is invalidated. is_valid is left to the column's default.
    exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, position, stat_value,"
        " count_value, sample_size) VALUES ('A', 'vpip', 'BTN', 50, 5, 10),"
        " ('D', 'vpip', 'CO', 50, 5, 10)");
    // B's row uses another dimension than A's, so an invalidation that looked at position alone
    // would miss it. The two rows together give the 2 in the "righe invalidate" message.
    exec(
        "INSERT INTO player_stats_cache (player_name, stat_name, player_count, stat_value,"
        " count_value, sample_size) VALUES ('B', 'pfr', 6, 50, 5, 10)");
  }
  // Returns the first column of the result as an integer, so it also reads a plain value such as
  // rebuild_attempts. The `template` keyword is required because the result type depends on A.
  template <class... A>
  std::int64_t count(const std::string& sql, const A&... args) {
    auto conn = get_postgres_connection();
    return conn->exec(sql, args...).template scalar<std::int64_t>();
  }
  // Takes several statements in one string, as the DROP and CREATE pair below needs, and commits
  // so that other connections see the change.
  void exec(const std::string& sql) {
    auto conn = get_postgres_connection();
    conn->exec_script(sql);
    conn->commit();
  }
  std::vector<std::string> m_ids;
};

TEST_F(PostImportRefreshTest, InvalidatesDimensionRowsQueuesThePlayersAndRefreshesTheRest) {
  std::vector<std::string> phases;
  testing::LogCapture logs("import_controller");
  refresh_statistics_after_import(
      m_ids, {"A", "B"}, std::chrono::steady_clock::now(),
      [&](std::string_view phase, std::int64_t c, std::int64_t t, double) {
        phases.push_back(std::string(phase) + " " + std::to_string(c) + "/" + std::to_string(t));
      });
  // One call comes before any player is done, then one after each: two players give three calls.
  EXPECT_EQ(phases, (std::vector<std::string>{"stats 0/2", "stats 1/2", "stats 2/2"}));
  EXPECT_TRUE(logs.contains(
      "Aggiornamento incrementale esteso per 2 giocatori su 120 mani (Strategia E)..."));
  EXPECT_TRUE(logs.contains("Incremental: "));
  EXPECT_TRUE(logs.contains("Dimensionale: 2 righe invalidate per rebuild notturno"));
  // Four money rows for each of the two players make 8; the count for A below checks his share.
  EXPECT_TRUE(logs.contains("Main stats cache: 8 righe, 2 player, 0 errori"));

  const char* dims =
      "(position IS NOT NULL OR stack_range IS NOT NULL OR player_count IS NOT NULL)";
  EXPECT_EQ(count(std::string("SELECT count(*) FROM player_stats_cache WHERE player_name IN "
                              "('A', 'B') AND is_valid AND ") +
                  dims),
            0);
  EXPECT_EQ(
      count("SELECT count(*) FROM player_stats_cache WHERE player_name IN ('A', 'B')"
            " AND is_valid AND position IS NULL AND stack_range IS NULL AND player_count IS NULL"),
      2 * static_cast<std::int64_t>(covered_statistics().size()));
  EXPECT_EQ(count("SELECT count(*) FROM player_stats_cache WHERE player_name = 'D' AND is_valid"),
            1);
  // Zero attempts and no attempt time mean that the rebuild has no waiting time to sit out.
  EXPECT_EQ(count("SELECT count(*) FROM pending_rebuild_players WHERE player_name IN ('A', 'B')"
                  " AND rebuild_attempts = 0 AND last_attempt_at IS NULL"),
            2);
  EXPECT_EQ(count("SELECT count(*) FROM main_stats_cache WHERE player_name = 'A'"), 4);

  // Queued again: one row each, place and failures kept.
  exec(
      "UPDATE pending_rebuild_players SET rebuild_attempts = 2,"
      " invalidated_at = NOW() - INTERVAL '1 hour' WHERE player_name = 'A'");
  // A is named twice and is already queued, C is new: B, A and C make three rows. A's
  // invalidated_at was moved back an hour, so a reset to the current time would fail the 50-minute
  // check.
  queue_players_for_rebuild({"A", "A", "C"});
  EXPECT_EQ(count("SELECT count(*) FROM pending_rebuild_players"), 3);
  EXPECT_EQ(count("SELECT rebuild_attempts FROM pending_rebuild_players WHERE player_name = 'A'"),
            2);
  EXPECT_EQ(count("SELECT count(*) FROM pending_rebuild_players WHERE player_name = 'A'"
                  " AND invalidated_at < NOW() - INTERVAL '50 minutes'"),
            1);
}

TEST_F(PostImportRefreshTest, AFailingMoneyRebuildStillRefreshesTheNotes) {
  // The name still exists but has only column x, so the money step fails when it uses its real
  // columns, and the step after it must still run.
  exec("DROP TABLE main_stats_cache; CREATE VIEW main_stats_cache AS SELECT 1 AS x");
  testing::LogCapture logs("import_controller");
  testing::LogCapture notes("cache_data.autonote_builder");
  refresh_statistics_after_import(m_ids, {"A", "B"}, std::chrono::steady_clock::now(), {});
  EXPECT_TRUE(logs.contains("Errore aggiornamento main_stats_cache (non critico): "));
  EXPECT_TRUE(notes.contains("Refresh AutoNote per 2 giocatori..."));
}

TEST_F(PostImportRefreshTest, AFailingCacheStepSkipsTheOthers) {
  // With the table gone the first step fails, which ends the whole refresh: no money rows, no
  // notes and nobody queued.
  exec("ALTER TABLE player_stats_cache RENAME TO psc_away");
  testing::LogCapture logs("import_controller");
  testing::LogCapture notes("cache_data.autonote_builder");
  EXPECT_NO_THROW(
      refresh_statistics_after_import(m_ids, {"A", "B"}, std::chrono::steady_clock::now(), {}));
  EXPECT_TRUE(logs.contains("Errore aggiornamento cache (non critico): "));
  EXPECT_FALSE(logs.contains("Main stats cache: "));
  EXPECT_FALSE(notes.contains("Refresh AutoNote per"));
  EXPECT_EQ(count("SELECT count(*) FROM pending_rebuild_players"), 0);

  // Nothing imported: nothing runs.
  exec("ALTER TABLE psc_away RENAME TO player_stats_cache");
  // The table is back under its name, so the empty queue now comes from the empty list of hands
  // and not from a failing step. A named player alone is not enough.
  refresh_statistics_after_import({}, {"A"}, std::chrono::steady_clock::now(), {});
  EXPECT_EQ(count("SELECT count(*) FROM pending_rebuild_players"), 0);
}

}  // namespace
}  // namespace velmarn
