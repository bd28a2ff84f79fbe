/*
 * Checks the two bulk writers of player_stats_cache: a plain COPY, which fails on a cell that
 * already exists, and a batched upsert, which replaces it. Both treat an empty string, a zero
 * player count and a missing value as the same NULL dimension. The tests write through the manager
 * and read back over a separate connection, so they see committed data. Log lines and error texts
 * are compared too, which makes their wording part of the contract.
 */
#include "database/bulk_operations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/connection_pool.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using std::nullopt;
using ::testing::ElementsAre;
using velmarn::testing::LogCapture;

class BulkOperationsTest : public velmarn::testing::DatabaseTest {
 protected:
  BulkOperationsManager writer;

  // Builds a row by position, so the arguments must stay in the field order of StatsDataRow. The
  // three numbers at the end are the value, its numerator and its denominator.
  static StatsDataRow cell(std::string player, std::string stat,
                           std::optional<std::string> position, std::optional<std::string> stack,
                           std::optional<int> count, double value, std::int64_t num,
                           std::int64_t den) {
    return StatsDataRow{std::move(player),
                        std::move(stat),
                        std::move(position),
                        std::move(stack),
                        count,
                        value,
                        num,
                        den};
  }
};

// The first name contains a backslash and a tab, which COPY's text format uses for escapes and
// column breaks; unescaped, they would corrupt the row. The last row has no fields set and shows
// which defaults are stored.
TEST_F(BulkOperationsTest, CopyStoresCellsWithNullDimensionsAndExactNames) {
  const std::vector<StatsDataRow> rows = {
      cell("back\\slash\ttab", "vpip", "", "", 0, 25.5, 51, 200),
      cell("p2", "pfr", "BTN", "50-70 BB", 6, 12.0, 3, 25), StatsDataRow{},  // every field missing
  };
  LogCapture logs("database.bulk_operations");
  auto [written, seconds] = writer.bulk_insert_stats_copy(rows);
  EXPECT_EQ(written, 3);
  EXPECT_GE(seconds, 0.0);
  EXPECT_TRUE(logs.contains("Starting COPY FROM for 3 rows into player_stats_cache"));
  EXPECT_TRUE(logs.contains("COPY FROM completed: 3 rows in "));

  auto conn = database().connect();
  // Sorting by name descending fixes the indexes used below: p2 is row 0, the name with the
  // backslash row 1 and the empty name row 2.
  auto result = conn.exec(
      "SELECT player_name, stat_name, position, stack_range, player_count, stat_value, "
      "count_value, sample_size, is_valid, updated_at IS NOT NULL "
      "FROM player_stats_cache ORDER BY player_name DESC");
  ASSERT_EQ(result.rows(), 3);
  auto r = result[1];
  EXPECT_EQ(r.get<std::string>(0), "back\\slash\ttab");
  EXPECT_TRUE(r[2].is_null());
  EXPECT_TRUE(r[3].is_null());
  EXPECT_TRUE(r[4].is_null());
  EXPECT_EQ(r.get<double>(5), 25.5);
  EXPECT_EQ(r.get<int>(6), 51);
  EXPECT_EQ(r.get<int>(7), 200);
  EXPECT_TRUE(r.get<bool>(8));
  EXPECT_TRUE(r.get<bool>(9));
  EXPECT_EQ(result[0].get<std::optional<std::string>>(2), "BTN");
  EXPECT_EQ(result[0].get<int>(4), 6);
  auto empty = result[2];  // defaults of a row with nothing in it
  EXPECT_EQ(empty.get<std::string>(0), "");
  EXPECT_EQ(empty.get<double>(5), 0.0);
  EXPECT_EQ(empty.get<int>(6), 0);
  EXPECT_EQ(empty.get<int>(7), 1);
}

// Writes the cell over all hands twice with different spellings of no dimension: first an empty
// position and a zero count, then missing values. Both must hit one row, although SQL normally
// treats NULLs in a unique key as distinct.
TEST_F(BulkOperationsTest, UpsertReplacesTheSameCellAndRevalidatesIt) {
  writer.bulk_upsert_stats({cell("p", "vpip", "", nullopt, 0, 10.0, 1, 10),
                            cell("p", "vpip", "CO", nullopt, nullopt, 50.0, 1, 2)});
  auto conn = database().connect();
  // Marks the rows invalid and a day old, so the checks below can tell whether the upsert restored
  // the flag and renewed the time.
  conn.exec(
      "UPDATE player_stats_cache SET is_valid = FALSE, updated_at = NOW() - interval '1 day'");
  // The update holds row locks until it is committed; without this the upsert on another
  // connection would wait for them.
  conn.commit();
  writer.bulk_upsert_stats({cell("p", "vpip", nullopt, "", nullopt, 20.0, 4, 20)});
  auto rows = conn.exec(
      "SELECT stat_value, count_value, sample_size, is_valid, updated_at > NOW() - interval '1 "
      "hour' "
      "FROM player_stats_cache WHERE position IS NULL");
  ASSERT_EQ(rows.rows(), 1);
  EXPECT_EQ(rows[0].get<double>(0), 20.0);
  EXPECT_EQ(rows[0].get<int>(1), 4);
  EXPECT_EQ(rows[0].get<int>(2), 20);
  EXPECT_TRUE(rows[0].get<bool>(3));
  EXPECT_TRUE(rows[0].get<bool>(4));
  // Two rows remain: the replaced one and the CO cell, which the second upsert did not touch.
  EXPECT_EQ(conn.exec("SELECT count(*) FROM player_stats_cache").scalar<int>(), 2);
}

// 11 rows in batches of 5 make 3 batches, so the last one alone is logged. 30 rows make 6, which
// logs the fifth and the sixth. The row number in a message is the running total, not the batch
// size.
TEST_F(BulkOperationsTest, UpsertLogsProgressEveryFifthBatchAndAtTheEnd) {
  // Names are numbered from p0, so the rows of one call are distinct cells, while a larger second
  // call overlaps the first.
  auto make = [](int n) {
    std::vector<StatsDataRow> rows;
    for (int i = 0; i < n; ++i)
      rows.push_back(cell("p" + std::to_string(i), "vpip", nullopt, nullopt, nullopt, 1, 1, 1));
    return rows;
  };
  {
    LogCapture logs("database.bulk_operations");
    EXPECT_EQ(writer.bulk_upsert_stats(make(11), "player_stats_cache", 5).first, 11);
    EXPECT_TRUE(logs.contains("Starting batch UPSERT: 11 rows in 3 batches of 5"));
    EXPECT_THAT(logs.matching(" rows processed"), ElementsAre("Batch 3/3: 11 rows processed"));
    EXPECT_TRUE(logs.contains("Batch UPSERT completed: 11 rows in "));
  }
  {
    // A new capture in its own scope keeps the messages of the first run out of this list.
    LogCapture logs("database.bulk_operations");
    writer.bulk_upsert_stats(make(30), "player_stats_cache", 5);
    EXPECT_THAT(logs.matching(" rows processed"),
                ElementsAre("Batch 5/6: 25 rows processed", "Batch 6/6: 30 rows processed"));
  }
  auto conn = database().connect();
  // The 30 names include the 11 written before, so those were replaced and the total is 30, not
  // 41.
  EXPECT_EQ(conn.exec("SELECT count(*) FROM player_stats_cache").scalar<int>(), 30);
}

// Empty input is not an error: both writers return zero rows and zero seconds and log a message. A
// bad batch size or table name throws ValueError instead.
TEST_F(BulkOperationsTest, RefusalsAndEmptyInput) {
  LogCapture logs("database.bulk_operations");
  EXPECT_EQ(writer.bulk_insert_stats_copy({}), (std::pair<std::int64_t, double>{0, 0.0}));
  EXPECT_EQ(writer.bulk_upsert_stats({}), (std::pair<std::int64_t, double>{0, 0.0}));
  EXPECT_TRUE(logs.contains("bulk_insert_stats_copy called with empty stats_data"));
  EXPECT_TRUE(logs.contains("bulk_upsert_stats called with empty stats_data"));
  // A valid row is needed here, since empty input returns early and might hide the refusal being
  // tested.
  const std::vector<StatsDataRow> one = {cell("p", "vpip", nullopt, nullopt, nullopt, 1, 1, 1)};
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { writer.bulk_upsert_stats(one, "player_stats_cache", 0); },
       "batch_size must be positive, got 0"},
      {[&] { writer.bulk_insert_stats_copy(one, "hands"); },
       "Table name 'hands' not in allowed tables: {'player_stats_cache'}"},
      {[&] { writer.bulk_upsert_stats(one, "players; DROP TABLE hands"); },
       "Table name 'players; DROP TABLE hands' not in allowed tables: {'player_stats_cache'}"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.message;
    } catch (const ValueError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// A writer given the caller's connection finishes the caller's transaction too. Work done before
// the call is therefore committed or lost together with the bulk rows.
TEST_F(BulkOperationsTest, CallerConnectionIsCommittedOnSuccessAndRolledBackOnFailure) {
  auto conn = get_postgres_connection();
  conn->exec("INSERT INTO user_preferences (setting_key) VALUES ('earlier work')");
  writer.bulk_insert_stats_copy({cell("p", "vpip", nullopt, nullopt, nullopt, 1, 1, 1)},
                                "player_stats_cache", &*conn);
  // Idle means no transaction is left open, so the writer did commit and the caller need not.
  EXPECT_EQ(conn->transaction_status(), pg::TransactionStatus::Idle);
  // A second connection sees committed rows only, which proves the earlier insert was really
  // committed.
  auto other = database().connect();
  EXPECT_EQ(other.exec("SELECT count(*) FROM user_preferences").scalar<int>(), 1);
  other.rollback();

  // The same all-hands cell again breaks the unique key: raised, rolled back.
  conn->exec("INSERT INTO user_preferences (setting_key) VALUES ('lost work')");
  LogCapture logs("database.bulk_operations");
  // An empty position, empty stack range and zero count become the same NULL cell that was stored
  // above. COPY cannot replace a row, so the unique key rejects it.
  EXPECT_THROW(writer.bulk_insert_stats_copy({cell("p", "vpip", "", "", 0, 2, 2, 2)},
                                             "player_stats_cache", &*conn),
               pg::DatabaseError);
  EXPECT_TRUE(logs.contains("Error in bulk_insert_stats_copy: "));
  EXPECT_EQ(conn->transaction_status(), pg::TransactionStatus::Idle);
  // Still 1: the insert of the lost work was rolled back along with the failed copy.
  EXPECT_EQ(other.exec("SELECT count(*) FROM user_preferences").scalar<int>(), 1);
  EXPECT_EQ(other.exec("SELECT count(*) FROM player_stats_cache").scalar<int>(), 1);
}

}  // namespace
}  // namespace velmarn
