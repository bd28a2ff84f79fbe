/*
 * Checks against a real test database that deleting hands removes all of a hand's rows or none,
 * and that raw hand texts are split and stored by id. The deletion tests import parser corpus
 * files through the fixture, count the hand's rows over the whole list of deletable tables,
 * delete, then count again. Failures are provoked inside the database, by a trigger or a renamed
 * table, so the rollback itself is exercised. The last test needs no import: it writes small text
 * files to a temporary folder and reads back what was stored.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "database/connection_pool.h"
#include "database/hand_action_flags.h"
#include "database/hand_history_deleter.h"
#include "database/hand_history_saver.h"
#include "database/hand_inserter.h"
#include "parsing/hand_parser.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

// The helpers each take their own connection and commit their writes, because uncommitted rows
// would be invisible to code working on another connection.
class HandStoreTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    testing::DatabaseTest::SetUp();
    auto conn = get_postgres_connection();
    // import_hand inserts into this table, so it has to exist before the first import.
    conn->exec_script(hand_action_flags::SQL_CREATE_TABLE);
    conn->commit();
  }

  // Imports one hand-history file of the parser's corpus as the import writes
  // it (the hand tables by COPY, then the action flags) and bookmarks the hand.
  std::string import_hand(const char* file) {
    std::ifstream in(fs::path(VELMARN_TEST_DATA_DIR) / "parsing" / file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string raw = buffer.str();
    // The result is dereferenced directly, so the corpus file must contain a recognisable hand id.
    const std::string id = *extract_hand_id_from_history(raw);
    // The parser is given the POKERSTARS configuration for every file, the Sisal one included; the
    // room itself is detected from the text when the rows are appended.
    const HandHistoryInfo hand = HandHistoryParser(&POKERSTARS).parse(raw);
    ImportRows rows = new_import_rows();
    append_import_rows(rows, id, hand, raw, POKERSTARS, detect_room(raw));
    auto conn = get_postgres_connection();
    copy_import_rows(*conn, rows);
    // One flags row per player, as the flag fill leaves them.
    conn->exec(
        "INSERT INTO hand_action_flags (hand_id, player_name) SELECT hand_id, name FROM players "
        "WHERE hand_id = $1",
        id);
    conn->exec("INSERT INTO saved_hands (hand_id) VALUES ($1)", id);
    conn->commit();
    return id;
  }

  long long rows_of(const std::string& id) {
    auto conn = get_postgres_connection();
    long long total = 0;
    // A table name cannot be a bound parameter, so it is joined into the SQL from the constant
    // list; the hand id stays bound.
    for (auto table : TABLES_TO_DELETE) {
      total += conn->exec("SELECT count(*) FROM " + std::string(table) + " WHERE hand_id = $1", id)
                   .scalar<long long>();
    }
    return total;
  }

  // Every one of the eleven tables holds rows of the hand.
  void expect_in_every_table(const std::string& id) {
    auto conn = get_postgres_connection();
    for (auto table : TABLES_TO_DELETE) {
      EXPECT_GT(conn->exec("SELECT count(*) FROM " + std::string(table) + " WHERE hand_id = $1", id)
                    .scalar<long long>(),
                0)
          << table;
    }
  }
};

TEST_F(HandStoreTest, DeletingABookmarkedImportedHandEmptiesItFromAllElevenTables) {
  const std::string a = import_hand("ps_showdown.txt");
  const std::string b = import_hand("sisal_foldout.txt");
  expect_in_every_table(a);
  const long long rows_b = rows_of(b);
  EXPECT_TRUE(delete_hand_history(a));
  EXPECT_EQ(rows_of(a), 0);
  // The second hand's count must not move, which shows that the deletion is limited to the given
  // id.
  EXPECT_EQ(rows_of(b), rows_b);
  // A repeated deletion reports false, since the hand is no longer stored.
  EXPECT_FALSE(delete_hand_history(a));
  EXPECT_TRUE(delete_hand_history(std::stoll(b)));
  EXPECT_EQ(rows_of(b), 0);

  // An id that is not in hands touches nothing, stray rows included.
  {
    auto conn = get_postgres_connection();
    conn->exec("INSERT INTO hand_histories (hand_id, hand_history) VALUES ('2000', 'stray')");
    conn->commit();
  }
  EXPECT_FALSE(delete_hand_history("2000"));
  EXPECT_EQ(rows_of("2000"), 1);
}

TEST_F(HandStoreTest, ManyHandsAreDeletedInBatchesCountingWhatTheDatabaseRemoved) {
  const std::vector<std::string> ids = {import_hand("ps_showdown.txt"), import_hand("sisal_foldout.txt"),
                                        import_hand("ps_sidepots.txt"), import_hand("ps_missing_turn.txt")};
  const std::string kept = import_hand("ps_cashout.txt");
  const long long kept_rows = rows_of(kept);
  // Taken before the failing batch, so that a partial deletion would show up as a lower count.
  const long long rows_1 = rows_of(ids[1]), rows_2 = rows_of(ids[2]);
  // One id that is not stored, and a trigger that makes the batch holding
  // the third hand fail.
  std::vector<std::string> wanted = ids;
  wanted.insert(wanted.begin() + 1, "99999999");
  {
    auto conn = get_postgres_connection();
    conn->exec_script(
        "CREATE FUNCTION refuse_delete() RETURNS trigger LANGUAGE plpgsql AS"
        " $$ BEGIN RAISE EXCEPTION 'refused'; END $$;"
        "CREATE TRIGGER refuse BEFORE DELETE ON pnl FOR EACH ROW WHEN (OLD.hand_id = '" +
        ids[2] + "') EXECUTE FUNCTION refuse_delete();");
    conn->commit();
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  // Batches of two: {0, missing}, {1, 2 (fails)}, {3}.
  const HandDeletionCounts counts = delete_hand_histories(
      wanted, 2, [&](std::int64_t done, std::int64_t total) { reports.emplace_back(done, total); });
  // Of the five ids, hands 0 and 3 go, the unknown id is missing, and both hands of the refused
  // batch count as failed, although the trigger objects to just one: 2 + 2 + 1 = 5. Progress
  // advances past a failed batch too.
  EXPECT_EQ(counts.deleted, 2);
  EXPECT_EQ(counts.failed, 2);
  EXPECT_EQ(counts.missing, 1);
  EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 5}, {4, 5}, {5, 5}}));
  EXPECT_EQ(rows_of(ids[0]), 0);
  EXPECT_EQ(rows_of(ids[3]), 0);
  // The failed batch was rolled back whole.
  EXPECT_EQ(rows_of(ids[1]), rows_1);
  EXPECT_EQ(rows_of(ids[2]), rows_2);
  EXPECT_EQ(rows_of(kept), kept_rows);

  // A stop before the next batch leaves the rest alone.
  const HandDeletionCounts stopped =
      delete_hand_histories({ids[1], kept}, 1, {}, [calls = 0]() mutable { return ++calls > 1; });
  // The stop callback returns false on its first call and true on its second, so with batches of
  // one the first id is deleted and the second is never reached. ids[1] can go now because the
  // trigger fires for ids[2] alone.
  EXPECT_EQ(stopped.deleted, 1);
  EXPECT_EQ(rows_of(ids[1]), 0);
  EXPECT_EQ(rows_of(kept), kept_rows);
}

TEST_F(HandStoreTest, AFailedDeletionReportsFalseAndKeepsTheWholeHand) {
  const std::string id = import_hand("ps_showdown.txt");
  const long long rows = rows_of(id);
  {
    auto conn = get_postgres_connection();
    // With one of its tables gone under that name, the deletion fails partway and must undo what
    // it had removed.
    conn->exec("ALTER TABLE showdown RENAME TO showdown_away");
    conn->commit();
  }
  EXPECT_FALSE(delete_hand_history(id));
  {
    auto conn = get_postgres_connection();
    // The name has to be restored before counting, because rows_of queries each table in the list.
    conn->exec("ALTER TABLE showdown_away RENAME TO showdown");
    conn->commit();
  }
  EXPECT_EQ(rows_of(id), rows);
}

TEST_F(HandStoreTest, TextStoreSavesEveryHandOfTheFolderOnce) {
  const fs::path dir = fs::temp_directory_path() / ("velmarn_texts_" + database_name());
  // A directory whose name ends in .txt: it must not be read as a file, nor searched, so hand 61
  // stays out.
  fs::create_directories(dir / "sub.txt");
  std::ofstream(dir / "a.txt", std::ios::binary)
      << "PokerStars Hand #11: first\r\nline\r\n\r\n\r\nPokerStars Hand #12: second\r\n\r\n";
  // Hand 21 starts after a byte-order mark, and hand 22 follows without an empty line, so the
  // header alone must separate them.
  std::ofstream(dir / "b.txt", std::ios::binary)
      << "\xEF\xBB\xBF"
         "CoinPoker Hand #21: one\nx\nCoinPoker Hand #22: two\n\n\n";
  std::ofstream(dir / "c.TXT") << "PokerStars Hand #31: upper case\n";
  // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so this text is invalid
  // and hand 41 is not stored.
  std::ofstream(dir / "d.txt", std::ios::binary) << "PokerStars Hand #41: bad \xC3\x28 bytes\n";
  std::ofstream(dir / "e.txt") << "no header here\n\nSisal Hand #51: fine\n";
  std::ofstream(dir / "sub.txt" / "f.txt") << "PokerStars Hand #61: nested\n";

  // Saved and failed counts: the five saved are 11, 12, 21, 22 and 51.
  EXPECT_EQ(process_directory(dir), std::make_pair(5, 2));
  // Saving hand 11 again replaces its text, while hand 12 stays stored although the file no longer
  // holds it; the total therefore remains five.
  std::ofstream(dir / "a.txt", std::ios::binary) << "PokerStars Hand #11: first, again\n";
  EXPECT_EQ(process_hand_history_file(dir / "a.txt"), std::make_pair(1, 0));
  EXPECT_EQ(process_hand_history_file(dir / "missing.txt"), std::make_pair(0, 1));
  fs::remove_all(dir);

  auto conn = get_postgres_connection();
  std::vector<std::pair<std::string, std::string>> stored;
  for (const auto& row :
       conn->exec("SELECT hand_id, hand_history FROM hand_histories ORDER BY hand_id")) {
    stored.emplace_back(row.get<std::string>(0), row.get<std::string>(1));
  }
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[0],
            std::make_pair(std::string("11"), std::string("PokerStars Hand #11: first, again")));
  EXPECT_EQ(stored[1],
            std::make_pair(std::string("12"), std::string("PokerStars Hand #12: second")));
  EXPECT_EQ(stored[2],
            std::make_pair(std::string("21"), std::string("CoinPoker Hand #21: one\nx")));
  EXPECT_EQ(stored[3], std::make_pair(std::string("22"), std::string("CoinPoker Hand #22: two")));
  EXPECT_EQ(stored[4], std::make_pair(std::string("51"), std::string("Sisal Hand #51: fine")));
}

}  // namespace
}  // namespace velmarn
