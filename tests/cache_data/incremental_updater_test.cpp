/*
 * These tests check that advancing a player's cached statistics by the newly imported hands gives
 * the same rows as counting all his hands again. The fixture splits random hands into an old and a
 * new set by the last digit of their id. A typical test takes the new hands out, lets the updater
 * fill the cache from the old ones, puts the new ones back and updates with their ids only. That
 * order matters: a cache filled while the new hands are present would count them twice. The
 * remaining tests alter stored rows or remove a table to show which rows are advanced, recounted
 * or marked invalid.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cache_data/incremental_updater.h"
#include "database/connection_pool.h"
#include "stats/stats_db_support.h"
#include "stats_builder/stats_registry.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using Row = std::tuple<std::int64_t, std::int64_t, double, bool>;  // count, sample, value, valid
using Cache = std::map<std::pair<std::string, std::string>, Row>;

// The tables that are emptied of the new hands and refilled together. A table missing here would
// keep its new rows while the cache is being filled.
const char* const HAND_TABLES[] = {"hands", "players", "actions", "showdown", "hand_action_flags"};

// Players A and B in every hand; C only in the hands of the "import" (ids
// ending in 7); a few Short Deck hands among those.
class IncrementalUpdateTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    auto conn = get_postgres_connection();
    testing::fill_random_flags(*conn, {"A", "B", "C"}, 400, 11);
    // Hashes of hand and name pick about one seat in three for a showdown row and decide whether
    // it was won, so the choice is the same for the same data.
    conn->exec(
        "INSERT INTO showdown (hand_id, player, cards, won) SELECT hand_id, name, '',"
        " abs(hashtext(hand_id || name)) % 2 FROM players WHERE abs(hashtext(name || hand_id)) % 3 "
        "= 0");
    for (const char* t : HAND_TABLES) {
      // The player's name sits in a differently named column in each group of tables. The entry
      // for hands is never used, since that table is skipped just below.
      const std::string column = std::string(t) == "hands"               ? "hand_id"
                                 : std::string(t) == "players"           ? "name"
                                 : std::string(t) == "hand_action_flags" ? "player_name"
                                                                         : "player";
      if (std::string(t) == "hands") continue;
      conn->exec(std::string("DELETE FROM ") + t + " WHERE " + column +
                 " = 'C' AND hand_id NOT LIKE '%7'");
    }
    // Short Deck hands have no flag rows.
    conn->exec("UPDATE hands SET game_type = 'Short Deck Hold''em' WHERE hand_id LIKE '%17'");
    // An id ending in 17 also ends in 7, so the Short Deck hands all belong to the new set and
    // reach the cache only through the import.
    conn->exec("DELETE FROM hand_action_flags WHERE hand_id LIKE '%17'");
    for (auto row : conn->exec("SELECT hand_id FROM hands ORDER BY hand_id")) {
      // An id such as 27 goes to the new set and 28 to the old one.
      auto id = row.get<std::string>(0);
      (id.back() == '7' ? m_new : m_old).push_back(id);
    }
    conn->commit();
  }

  // Takes the new hands out of the hand tables, or puts them back.
  void hold_new_hands() {
    // Copies the new hands into held_ tables and then deletes them from the originals. The held_
    // tables are not dropped afterwards, so a test can call this only once.
    auto conn = get_postgres_connection();
    for (const char* t : HAND_TABLES) {
      conn->exec(std::string("CREATE TABLE held_") + t + " AS SELECT * FROM " + t +
                 " WHERE hand_id LIKE '%7'");
      conn->exec(std::string("DELETE FROM ") + t + " WHERE hand_id LIKE '%7'");
    }
    conn->commit();
  }
  void restore_new_hands() {
    auto conn = get_postgres_connection();
    for (const char* t : HAND_TABLES) {
      // SELECT * relies on the held_ table having the same columns in the same order, which CREATE
      // TABLE AS gives it.
      conn->exec(std::string("INSERT INTO ") + t + " SELECT * FROM held_" + t);
    }
    conn->commit();
  }
  void exec(const std::string& sql) {
    auto conn = get_postgres_connection();
    conn->exec(sql);
    conn->commit();
  }
  Cache aggregate_rows() {
    // Reads only the rows with no position, stack range or player count, which are the player's
    // totals. A validity of NULL is read as invalid.
    auto conn = get_postgres_connection();
    Cache out;
    for (auto r :
         conn->exec("SELECT player_name, stat_name, count_value, sample_size, stat_value,"
                    " COALESCE(is_valid, FALSE) FROM player_stats_cache WHERE position IS NULL"
                    " AND stack_range IS NULL AND player_count IS NULL")) {
      // Rows are keyed by player and statistic. Two total rows for the same pair would collapse
      // into one here.
      out[{r.get<std::string>(0), r.get<std::string>(1)}] = {
          r.get<std::int64_t>(2), r.get<std::int64_t>(3), r.get<double>(4), r.get<bool>(5)};
    }
    return out;
  }
  std::vector<std::string> all_ids() const {
    auto ids = m_old;
    ids.insert(ids.end(), m_new.begin(), m_new.end());
    return ids;
  }

  std::vector<std::string> m_old, m_new;
  IncrementalStatsUpdater m_updater;
};

TEST_F(IncrementalUpdateTest, AdvancedRowsEqualAFreshCountOverAllHands) {
  const auto covered = static_cast<std::int64_t>(covered_statistics().size());
  hold_new_hands();
  // The cache is empty at this point, so both players get one new row per covered statistic and
  // nothing is updated.
  const auto seeded = m_updater.update_stats_for_players({"A", "B"}, m_old);
  EXPECT_EQ(seeded.created, 2 * covered);
  EXPECT_EQ(seeded.updated, 0);
  restore_new_hands();

  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  const auto r = m_updater.update_stats_for_players(
      {"A", "B", "C"}, m_new, [&](std::int64_t c, std::int64_t t) { progress.emplace_back(c, t); });
  EXPECT_EQ(r.created, covered);  // C, first seen in the import, gets every row
  // One player has no more than `covered` rows, so a larger number proves that rows of both A and
  // B were advanced.
  EXPECT_GT(r.updated, covered);
  EXPECT_EQ(r.errors, 0);
  // Progress is reported once before the first player and once after each of the three.
  EXPECT_EQ(progress,
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  const Cache advanced = aggregate_rows();

  // An empty cache leaves nothing to advance, so the next update has to count from the hands.
  exec("TRUNCATE player_stats_cache");
  m_updater.update_stats_for_players({"A", "B", "C"}, all_ids());
  const Cache fresh = aggregate_rows();
  ASSERT_EQ(advanced.size(), fresh.size());
  for (const auto& [key, row] : fresh) {
    const auto& a = advanced.at(key);
    EXPECT_EQ(std::get<0>(a), std::get<0>(row)) << key.first << "." << key.second;
    EXPECT_EQ(std::get<1>(a), std::get<1>(row)) << key.first << "." << key.second;
    // The counts must match exactly. The value is a floating-point result and gets a small
    // tolerance.
    EXPECT_NEAR(std::get<2>(a), std::get<2>(row), 1e-9) << key.first << "." << key.second;
    EXPECT_TRUE(std::get<3>(a));
  }

  // And the counts are what each statistic counts for itself.
  int checked = 0;
  // Equality of the two caches alone would not notice a mistake shared by both routes, so the
  // fresh rows are also compared with each statistic's own calculation.
  for (const auto& c : covered_statistics()) {
    auto stat = get_stat(c.stat_id);
    for (const char* player : {"A", "C"}) {
      const auto& [count, sample, value, valid] = fresh.at({player, c.stat_id});
      if (c.group == CoveredGroup::Flag) {
        for (const auto& cell : stat->calculate_all_dimensions(player)) {
          // calculate_all_dimensions returns the broken-down cells too. Only the one without any
          // dimension corresponds to the total row.
          if (cell.position || cell.stack_range || cell.player_count) continue;
          EXPECT_EQ(cell.numerator, count) << player << "." << c.stat_id;
          EXPECT_EQ(cell.denominator, sample) << player << "." << c.stat_id;
          ++checked;
        }
      } else {
        const StatResult whole = stat->calculate(player);
        EXPECT_EQ(whole.numerator, count) << player << "." << c.stat_id;
        EXPECT_EQ(whole.denominator, sample) << player << "." << c.stat_id;
        ++checked;
      }
    }
  }
  // Two players are checked, so staying at or below one player's worth of rows would mean that
  // many totals were never compared.
  EXPECT_GT(checked, covered);
}

TEST_F(IncrementalUpdateTest, StoredCountsGrowByTheNewHandsOnly) {
  hold_new_hands();
  m_updater.update_stats_for_players({"A", "B"}, m_old);
  restore_new_hands();
  // Stored figures that no recount would give: only a delta keeps them.
  exec(
      "UPDATE player_stats_cache SET count_value = 3, sample_size = 10 WHERE player_name = 'A'"
      " AND stat_name IN ('cbet_flop', 'wtsd_general')");
  // An invalid row is counted afresh and stays the only row.
  exec(
      "UPDATE player_stats_cache SET is_valid = FALSE, count_value = 999 WHERE player_name = 'B'"
      " AND stat_name = 'vpip'");
  // Taken after the alterations, so it holds the row set the update starts from.
  const Cache before = aggregate_rows();
  m_updater.update_stats_for_players({"A", "B"}, m_new);
  const Cache after = aggregate_rows();

  // Counts numerator and denominator over the new hands only, with their ids bound as the array
  // parameter $1.
  auto delta = [&](const std::string& sql) {
    auto conn = get_postgres_connection();
    auto r = conn->exec(sql, m_new);
    return std::pair{r[0][0].as<std::int64_t>(), r[0][1].as<std::int64_t>()};
  };
  // Uses the conditions of the statistic's own flag, so the expected delta follows its definition
  // instead of repeating it here.
  const auto [num, den] =
      folded_conditions(breakdown_counts(STAT_REGISTRY.find("cbet_flop")->flag));
  const auto cbet =
      delta("SELECT COUNT(*) FILTER (WHERE " + num + "), COUNT(*) FILTER (WHERE " + den +
            ") FROM hand_action_flags f WHERE f.player_name = 'A' AND f.hand_id = "
            "ANY($1)");
  const auto& [count, sample, value, valid] = after.at({"A", "cbet_flop"});
  // The stored 3 of 10 has to be carried on. With 2 successes in 5 new chances, for example, the
  // row would become 5 of 15.
  EXPECT_EQ(count, 3 + cbet.first);
  EXPECT_EQ(sample, 10 + cbet.second);
  // The percentage is worked out again from the new totals, not adjusted from the old value: 5 of
  // 15 would give 33.33.
  EXPECT_DOUBLE_EQ(value, static_cast<double>(count) / static_cast<double>(sample) * 100.0);
  // Short Deck hands count in no general statistic.
  const auto wtsd = delta(
      "SELECT COUNT(s.hand_id), COUNT(*) FROM players p JOIN hands h ON h.hand_id = p.hand_id"
      " LEFT JOIN showdown s ON s.hand_id = p.hand_id AND s.player = p.name"
      " WHERE p.name = 'A' AND p.hand_id = ANY($1) AND h.game_type NOT ILIKE '%short%'"
      " AND EXISTS (SELECT 1 FROM actions a WHERE a.hand_id = p.hand_id AND a.player = p.name"
      " AND a.street = 'flop')");
  // The sample grows by the new hands in which A acted on the flop, the count by those among them
  // with a showdown row. The LEFT JOIN keeps hands without one, and COUNT(s.hand_id) passes over
  // their NULL.
  EXPECT_EQ(std::get<0>(after.at({"A", "wtsd_general"})), 3 + wtsd.first);
  EXPECT_EQ(std::get<1>(after.at({"A", "wtsd_general"})), 10 + wtsd.second);

  const auto& vpip = after.at({"B", "vpip"});
  EXPECT_TRUE(std::get<3>(vpip));
  EXPECT_NE(std::get<0>(vpip), 999);
  // The recount of the invalid row has to replace it. A second row beside it would make the table
  // grow.
  EXPECT_EQ(after.size(), before.size());
}

// A row that misses the new hands must not stay valid, because the next import would advance it
// from figures that lack them. Marked invalid, it is counted afresh, as the test before this one
// shows for vpip.
TEST_F(IncrementalUpdateTest, AStatisticThatCannotBeAdvancedIsMarkedInvalid) {
  hold_new_hands();
  m_updater.update_stats_for_players({"A", "B"}, m_old);
  restore_new_hands();
  const Cache before = aggregate_rows();
  // Without this table the two showdown statistics cannot be counted, while the others do not need
  // it.
  exec("ALTER TABLE showdown RENAME TO showdown_away");
  testing::LogCapture logs("cache_data.incremental_updater");
  const auto r = m_updater.update_stats_for_players({"A", "B"}, m_new);
  // Put back before the checks, so the table is there again whatever they find.
  exec("ALTER TABLE showdown_away RENAME TO showdown");
  EXPECT_EQ(r.errors, 4);  // wtsd and wsd of both players
  EXPECT_GE(r.invalidated, 4);
  EXPECT_TRUE(logs.contains("Errore calcolo delta per A.wtsd_general: "));
  EXPECT_TRUE(logs.contains("Errore aggiornamento B.wsd_general: "));
  const Cache after = aggregate_rows();
  for (const char* stat : {"wtsd_general", "wsd_general"}) {
    EXPECT_FALSE(std::get<3>(after.at({"A", stat}))) << stat;
    // The failed row keeps its old count. Only its validity changes.
    EXPECT_EQ(std::get<0>(after.at({"A", stat})), std::get<0>(before.at({"A", stat})));
  }
  EXPECT_TRUE(std::get<3>(after.at({"A", "af_general"})));
  // The new hands did reach vpip, so an error in one statistic does not undo or stop the others of
  // the same player.
  EXPECT_NE(std::get<1>(after.at({"A", "vpip"})), std::get<1>(before.at({"A", "vpip"})));

  const auto none = m_updater.update_stats_for_players({}, m_new);
  EXPECT_EQ(none.updated + none.created, 0);
  // With no players, or no hands, the error count is absent and not 0: nothing was attempted.
  EXPECT_FALSE(none.errors.has_value());
  EXPECT_FALSE(m_updater.update_stats_for_players({"A"}, {}).errors.has_value());
}

}  // namespace
}  // namespace velmarn
