/*
 * Checks that player_hand_results agrees with the hand tables, whether its rows come from a
 * directory import, a fill of chosen hands or a full refill, and that they vanish with their
 * hands. Each test changes the hand tables, then runs a query that rebuilds the expected rows by
 * joining hands, pnl, summary and showdown and counts the results rows that the join does not
 * give.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "database/connection_pool.h"
#include "database/hand_history_deleter.h"
#include "database/import_controller.h"
#include "database/player_hand_results.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

// Rows of the results table that differ from the hand tables' join, both ways.
constexpr const char* MISMATCHES =
    "SELECT COUNT(*) FROM ((SELECT hand_id, player, date, stake, room, pnl, ev, showdown FROM"
    " player_hand_results) EXCEPT ALL (SELECT p.hand_id, p.player, h.date, h.stake::float8,"
    " h.room, p.pnl::float8, s.ev::float8, sd.hand_id IS NOT NULL FROM pnl p JOIN hands h ON"
    " h.hand_id = p.hand_id LEFT JOIN summary s ON s.hand_id = p.hand_id AND s.player = p.player"
    " LEFT JOIN showdown sd ON sd.hand_id = p.hand_id AND sd.player = p.player)) d";

std::int64_t count(const std::string& sql) {
  return get_postgres_connection()->exec(sql).scalar<std::int64_t>();
}

class PlayerResultsTest : public testing::DatabaseTest {};

TEST_F(PlayerResultsTest, TheImportWritesOneRowPerPnlRowAndDeletionTakesThemAway) {
  if (!VELMARN_ENGINE_BUILT) GTEST_SKIP() << "engine not part of this tree yet";
  const ImportSummary summary =
      import_all_hands_from_directory(std::filesystem::path(VELMARN_TEST_DATA_DIR) / "hand_tables");
  // Without an imported hand the comparisons below would hold on empty tables, 0 against 0.
  ASSERT_GT(summary.imported, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM player_hand_results"), count("SELECT COUNT(*) FROM pnl"));
  EXPECT_EQ(count(MISMATCHES), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM player_hand_results WHERE showdown"), 0);

  const std::string hand = get_postgres_connection()
                               ->exec("SELECT hand_id FROM player_hand_results LIMIT 1")
                               .scalar<std::string>();
  ASSERT_TRUE(delete_hand_history(hand));
  EXPECT_EQ(count("SELECT COUNT(*) FROM player_hand_results WHERE hand_id = '" + hand + "'"), 0);
  // The rows left for other hands must still match the join after the deletion.
  EXPECT_EQ(count(MISMATCHES), 0);
}

TEST_F(PlayerResultsTest, RefillFollowsTheHandTables) {
  auto c = get_postgres_connection();
  c->exec("INSERT INTO hands (hand_id, date, stake, room) VALUES ('1', '2024-01-01 10:00', 0.5,"
          " 'pokerstars'), ('2', NULL, 1, 'coinpoker')");
  c->exec("INSERT INTO pnl (hand_id, player, pnl) VALUES ('1', 'a', 2.5), ('1', 'b', -2.5),"
          " ('2', 'a', -1)");
  c->exec("INSERT INTO summary (hand_id, player, amount_won, total_commit, ev) VALUES"
          " ('1', 'a', 5, 2.5, 1.25)");
  c->exec("INSERT INTO showdown (hand_id, player) VALUES ('1', 'b')");
  // Only hand 1 is named, so the pnl row of hand 2 stays out: 2 rows, one each for a and b.
  fill_player_hand_results(*c, {"1"});
  EXPECT_EQ(c->exec("SELECT COUNT(*) FROM player_hand_results").scalar<int>(), 2);
  // The rows from the first fill now hold the old date, so the refill has to replace them; its 3
  // are the pnl rows of both hands.
  c->exec("UPDATE hands SET date = '2024-02-02 11:00' WHERE hand_id = '1'");
  EXPECT_EQ(refill_all_player_hand_results(*c), 3);
  // Other connections see these rows only after the commit, and locks still held by c would make
  // the TRUNCATE further down wait.
  c->commit();
  EXPECT_EQ(count(MISMATCHES), 0);
  // No summary row: no EV; the player at showdown is marked.
  EXPECT_EQ(count("SELECT COUNT(*) FROM player_hand_results WHERE player = 'b' AND ev IS NULL"
                  " AND showdown AND date = '2024-02-02 11:00'"),
            1);
  // A set-based deletion of hands takes their rows along.
  {
    auto d = get_postgres_connection();
    d->exec("DELETE FROM hands WHERE hand_id IN ('1', '2')");
    d->commit();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM player_hand_results"), 0);
  // So does emptying the hand tables.
  {
    auto d = get_postgres_connection();
    d->exec("INSERT INTO hands (hand_id) VALUES ('3')");
    d->exec("INSERT INTO pnl (hand_id, player, pnl) VALUES ('3', 'a', 1)");
    fill_player_hand_results(*d, {"3"});
    // TRUNCATE fires no row-level delete triggers and no ON DELETE actions, so this covers a
    // different path from the DELETE above.
    d->exec("TRUNCATE hands, pnl");
    d->commit();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM player_hand_results"), 0);
}

}  // namespace
}  // namespace velmarn
