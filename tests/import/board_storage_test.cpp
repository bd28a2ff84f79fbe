/*
 * Runs the two ways of storing board textures over the same rows of the boards table and compares
 * what they leave in board_type_extended. A test adds boards, runs the grouped path, keeps its
 * rows as text, empties the table and runs the bulk path, so the second starts from the same state
 * as the first. The paths must agree on good boards but differ on bad ones: the grouped path gives
 * up the failing rows, the bulk path throws.
 */
#include <gtest/gtest.h>

#include <random>

#include "database/board_storage.h"
#include "database/connection_pool.h"
#include "database/pg_connection.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

class BoardStorageTest : public testing::DatabaseTest {
 protected:
  // Streets not given are stored as empty strings, not as NULL, so the classifying code has to
  // treat an empty string as a missing street.
  void add_board(pg::Connection& c, const std::string& id, const std::string& board,
                 const std::string& flop = "", const std::string& turn = "",
                 const std::string& river = "") {
    c.exec("INSERT INTO boards (hand_id, flop, turn, river, board) VALUES ($1, $2, $3, $4, $5)", id,
           flop, turn, river, board);
  }
  // Every stored texture row as one text per hand, in hand order.
  std::vector<std::string> texture_rows(pg::Connection& c) {
    std::vector<std::string> out;
    // Casting the whole row to text puts each column into the comparison, NULLs included, without
    // naming them here.
    for (const auto& r : c.exec("SELECT b::text FROM board_type_extended b ORDER BY hand_id")) {
      out.push_back(r.get<std::string>(0));
    }
    return out;
  }
};

TEST_F(BoardStorageTest, BothPathsWriteTheSameRows) {
  auto conn = get_postgres_connection();
  pg::Connection& c = *conn;
  add_board(c, "1", "Ah Kh Qh");                  // flop only
  add_board(c, "2", "", "Ts 9s 6h", " Js ", "");  // from the street columns
  add_board(c, "3", "");                          // no flop: no row
  add_board(c, "4", "Ac 6d 7h 8s 9c");
  add_board(c, "5", "Ah Kd");  // two cards: no flop
  const std::vector<std::string> ids{"1", "2", "3", "4", "5", "missing"};

  // Hands 1, 2 and 4 have a flop. Hand 3 is empty, hand 5 has two cards and "missing" has no
  // boards row, so 3 of the 6 ids count.
  EXPECT_EQ(classify_boards_in_transaction(c, ids), 3);
  const auto grouped = texture_rows(c);
  c.exec("DELETE FROM board_type_extended");
  EXPECT_EQ(classify_boards_bulk_copy(c, ids), 3);
  EXPECT_EQ(texture_rows(c), grouped);
  ASSERT_EQ(grouped.size(), 3u);

  const auto r1 = c.exec(
      "SELECT flop_is_monotone, flop_connectivity, flop_high_card, turn_is_overcard, "
      "turn_high_card, river_high_card, texture_score FROM board_type_extended WHERE hand_id = "
      "'1'");
  EXPECT_TRUE(r1[0].get<bool>(0));
  EXPECT_EQ(r1[0].get<std::string>(1), "connected");
  EXPECT_EQ(r1[0].get<std::string>(2), "A");
  // For a street not dealt, the flag reads false while the high card is NULL.
  EXPECT_FALSE(r1[0].get<bool>(3));
  EXPECT_FALSE(r1[0].get<std::optional<std::string>>(4));
  EXPECT_FALSE(r1[0].get<std::optional<std::string>>(5));
  EXPECT_NEAR(r1[0].get<double>(6), 0.75, 1e-6);

  const auto r2 = c.exec(
      "SELECT turn_is_flush_draw, turn_high_card, river_high_card, texture_score "
      "FROM board_type_extended WHERE hand_id = '2'");
  EXPECT_TRUE(r2[0].get<bool>(0));
  EXPECT_EQ(r2[0].get<std::string>(1), "J");
  EXPECT_FALSE(r2[0].get<std::optional<std::string>>(2));
  EXPECT_NEAR(r2[0].get<double>(3), 0.6, 1e-6);

  EXPECT_TRUE(c.exec("SELECT river_completes_straight FROM board_type_extended WHERE hand_id = '4'")
                  .scalar<bool>());
  EXPECT_EQ(classify_boards_in_transaction(c, {}), 0);
  EXPECT_EQ(classify_boards_bulk_copy(c, {"3"}), 0);
}

TEST_F(BoardStorageTest, ThousandRandomBoardsAgreeOnBothPaths) {
  const std::string ranks = "6789TJQKA", suits = "cdhs";
  std::vector<std::string> deck;
  for (char r : ranks)
    for (char s : suits) deck.push_back(std::string{r, s});
  std::mt19937 rng(11);
  auto conn = get_postgres_connection();
  pg::Connection& c = *conn;
  std::vector<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    std::shuffle(deck.begin(), deck.end(), rng);
    // i % 4 gives 0, 3, 4 or 5 cards: a remainder of 0 means no board, and 1, 2 and 3 become 3, 4
    // and 5.
    const int n = i % 4 == 0 ? 0 : 2 + i % 4;  // none, flop, flop+turn, full
    std::string board;
    for (int k = 0; k < n; ++k) board += (k ? " " : "") + deck[static_cast<std::size_t>(k)];
    // Six digits for each id, so text order and number order are the same.
    ids.push_back(std::to_string(100000 + i));
    add_board(c, ids.back(), board);
  }
  const auto grouped_count = classify_boards_in_transaction(c, ids);
  const auto grouped = texture_rows(c);
  c.exec("DELETE FROM board_type_extended");
  EXPECT_EQ(classify_boards_bulk_copy(c, ids), grouped_count);
  EXPECT_EQ(texture_rows(c), grouped);
  // A quarter of the 1000 boards are empty, which leaves 750 rows.
  EXPECT_EQ(grouped_count, 750);
}

TEST_F(BoardStorageTest, AFailingGroupLosesOnlyItsOwnRows) {
  auto conn = get_postgres_connection();
  pg::Connection& c = *conn;
  add_board(c, "1", "100h 100d 100c");  // rank text too long for the column
  add_board(c, "2", "Ah Kh Qh 7d");
  EXPECT_EQ(classify_boards_in_transaction(c, {"1", "2"}), 1);
  // PostgreSQL refuses further statements in a transaction after an error, so this query works
  // only because the failed group was undone within the call.
  EXPECT_EQ(texture_rows(c).size(), 1u);
  // The bulk path gives the error to the caller.
  EXPECT_THROW(classify_boards_bulk_copy(c, {"1", "2"}), pg::DatabaseError);
}

TEST_F(BoardStorageTest, ColumnsOfMissingStreetsAreLeftAloneOnExistingRows) {
  auto conn = get_postgres_connection();
  pg::Connection& c = *conn;
  add_board(c, "1", "Ah Kh Qh 7d");
  c.exec(
      "INSERT INTO board_type_extended (hand_id, river_high_card, river_is_brick) "
      "VALUES ('1', 'K', TRUE)");
  // The board has no river, so the river columns of the existing row must keep K and TRUE while
  // the turn columns are filled in.
  classify_boards_bulk_copy(c, {"1"});
  const auto r =
      c.exec("SELECT river_high_card, river_is_brick, turn_high_card FROM board_type_extended");
  EXPECT_EQ(r[0].get<std::string>(0), "K");
  EXPECT_TRUE(r[0].get<bool>(1));
  EXPECT_EQ(r[0].get<std::string>(2), "A");
}

}  // namespace
}  // namespace velmarn
