/*
 * Checks the path from a parsed hand to rows in PostgreSQL. The first tests build rows in memory:
 * actions with a running pot, board classes, header times and room names. The later ones parse
 * sample hands, collect their rows in an ImportRows buffer, copy it to the database and read the
 * tables back. One buffer can gather several hands before a copy, and the copy runs in the
 * caller's transaction, which the test then commits or rolls back.
 */
#include "database/hand_inserter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "database/connection_pool.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

const fs::path DATA = fs::path(VELMARN_TEST_DATA_DIR) / "hand_tables";

// Binary mode keeps CR LF and the byte-order mark as stored, which the byte-for-byte check of the
// raw texts depends on. A path that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ActionEntry entry(std::string player, std::string action, double amount = 0, bool allin = false) {
  return ActionEntry{std::move(player), std::move(action), amount, allin};
}

// ---------------------------------------------------------------------------
// Pure row building

TEST(HandRows, RunningPotAndSizeBuckets) {
  // A share of 0.09 / 0.2 = 0.45 still counts as Half Pot. A standalone all-in is added in full on
  // top of the earlier raise, so 14.5 + 76.5 makes 91, and it gets no bucket.
  struct Case {
    std::string name;
    std::vector<ActionEntry> antes, blinds, preflop, flop;
    // (action_order, pot before, bucket) of the rows to check
    std::vector<std::tuple<int, double, std::optional<std::string>>> expected;
  };
  // The pot is the one before the action, and the bucket follows from the stated amount over that
  // pot. In the first case the raise to 10 meets 1 + 2 = 3, so 10 / 3 is Overpot Plus; it adds
  // only 10 - 2 = 8, because the blind counts towards it and the ante does not, and the call sees
  // 11. Among the re-raises, 90 / 60 = 1.5 is an Overpot and adds 90 - 10 = 80, which makes 140.
  const std::vector<Case> cases = {
      {"a raise counts against the blind, not the ante",
       {entry("P", "ante", 1)},
       {entry("P", "button blind", 2)},
       {entry("P", "raise", 10), entry("Q", "call", 10)},
       {},
       {{0, 0, std::nullopt}, {1, 1, std::nullopt}, {2, 3, "Overpot Plus"}, {3, 11, std::nullopt}}},
      {"half pot bet and an all-in call",
       {},
       {},
       {entry("A", "call", 50), entry("B", "call", 50)},
       {entry("A", "bets", 50), entry("B", "calls", 50, true)},
       {{2, 100, "Half Pot"}, {3, 150, "Allin"}}},
      {"a bet into an empty pot has no bucket unless all-in",
       {},
       {},
       {},
       {entry("A", "bets", 5), entry("B", "bets", 5, true)},
       {{0, 0, std::nullopt}, {1, 5, "Allin"}}},
      {"re-raises add the difference on their street",
       {},
       {},
       {entry("A", "call", 10), entry("B", "call", 10)},
       {entry("A", "bets", 10), entry("B", "raises", 30), entry("A", "raises", 90),
        entry("B", "calls", 60)},
       {{2, 20, "Half Pot"}, {3, 30, "Full Pot"}, {4, 60, "Overpot"}, {5, 140, std::nullopt}}},
      {"a share exactly on a bucket bound",
       {},
       {},
       {entry("A", "call", 0.1), entry("B", "call", 0.1)},
       {entry("A", "bets", 0.09), entry("B", "calls", 0.09), entry("A", "bets", 0.1)},
       {{2, 0.2, "Half Pot"}, {3, 0.29, std::nullopt}, {4, 0.38, "Small"}}},
      {"a raise-to below what is in adds nothing",
       {},
       {entry("A", "big blind", 2)},
       {entry("A", "raise", 1), entry("B", "check")},
       {},
       {{1, 2, "Half Pot"}, {2, 2, std::nullopt}}},
      {"CoinPoker BTB and standalone all-in add their amounts",
       {entry("K", "ante", 0.5), entry("H", "ante", 0.5), entry("D", "ante", 0.5)},
       {entry("D", "BTB", 1)},
       {entry("K", "fold"), entry("H", "raise", 3), entry("D", "raise", 10),
        entry("H", "allin", 76.5, true), entry("D", "call", 69.5)},
       {},
       {{3, 1.5, std::nullopt},
        {5, 2.5, "Overpot"},
        {6, 5.5, "Overpot"},
        {7, 14.5, std::nullopt},
        {8, 91, std::nullopt}}},
  };
  for (const auto& c : cases) {
    HandHistoryInfo hand;
    hand.preflop_actions.antes = c.antes;
    hand.preflop_actions.blinds = c.blinds;
    hand.preflop_actions.actions = c.preflop;
    if (!c.flop.empty()) hand.flop_info = FlopInfo{{"Ah", "Kd", "7c"}, c.flop};
    const auto rows = action_rows_from_hand("1", hand);
    // Numbering runs on across antes, blinds and streets without a gap, so a row's order is also
    // its index; the lookups below rely on that.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].action_order, static_cast<int>(i)) << c.name;
    }
    for (const auto& [order, pot, bucket] : c.expected) {
      ASSERT_LT(order, static_cast<int>(rows.size())) << c.name;
      EXPECT_DOUBLE_EQ(rows[order].pot_size_at_action, pot) << c.name << " #" << order;
      EXPECT_EQ(rows[order].sizing_category, bucket) << c.name << " #" << order;
    }
  }
}

TEST(HandRows, LegacyFlopClass) {
  // The classes have a precedence: 7h 8d 9h is a straight_draw although its two hearts would make
  // a flush_draw, and three of a rank are a set, not paired. Ranks in a row are needed, so 6 8 T
  // stays rainbow. Fewer than three cards give unknown.
  struct Case {
    std::vector<std::string> flop;
    std::string type;
  } cases[] = {
      {{"7h", "8d", "9h"}, "straight_draw"},
      {{"Kh", "Kd", "7c"}, "paired"},
      {{"7s", "7h", "7d"}, "set"},
      {{"Ah", "Kh", "7h"}, "monotone"},
      {{}, "unknown"},
      {{"Ah", "Kd"}, "unknown"},
      {{"Ah", "Kh", "7c"}, "flush_draw"},
      {{"Ah", "Kd", "7c"}, "rainbow"},
      {{"Th", "Jd", "Qh"}, "straight_draw"},
      {{"6h", "8d", "Tc"}, "rainbow"},
  };
  for (const auto& c : cases) EXPECT_EQ(determine_board_type(c.flop), c.type);
}

// The clock time is kept as written: a zone word or offset is dropped without converting, so
// 21:14:05 +0100 stays 21:14:05. The calendar is checked, so 29 February passes in 2024 and fails
// in 2023; hour 24 or a missing time gives nullopt.
TEST(HandRows, HeaderTimesWithoutTheirZoneWord) {
  struct Case {
    std::string text;
    std::optional<std::string> date;
  } cases[] = {
      {"2021/03/02 9:05:41 CET", "2021-03-02 09:05:41"},
      {"2024/03/10 21:14:05 UTC", "2024-03-10 21:14:05"},
      {"2021/07/01 10:00:00 CEST", "2021-07-01 10:00:00"},
      {"2021/07/01 10:00:00 JST", "2021-07-01 10:00:00"},
      {"2024/03/10 21:14:05 +0100", "2024-03-10 21:14:05"},
      {"2024/02/29 23:59:59 MSK", "2024-02-29 23:59:59"},
      {"2024/02/29 23:59:59", "2024-02-29 23:59:59"},
      {"2023/02/29 10:00:00 CET", std::nullopt},
      {"2023/02/30 22:14:03 CET", std::nullopt},
      {"2024/13/01 10:00:00 ET", std::nullopt},
      {"2021/03/02 24:00:00 CET", std::nullopt},
      {"2021/03/02", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hand_timestamp(c.text), c.date) << c.text;
}

TEST(HandRows, RoomFromTheTextStart) {
  EXPECT_EQ(detect_room("CoinPoker Hand #1: SHORT DECK"), "coinpoker");
  // The literal is split because a hex escape takes every hex digit that follows, and the C of
  // CoinPoker is one.
  EXPECT_EQ(detect_room("\xEF\xBB\xBF"
                        "CoinPoker Hand #1"),
            "coinpoker");
  EXPECT_EQ(detect_room("PokerStars Hand #1"), "pokerstars");
  EXPECT_EQ(detect_room("Sisal Hand #1"), "pokerstars");
}

// Members are initialised in the order they are declared, so raw must stay above hand, which is
// parsed from it. Each test gets a new copy and may change it.
class HandRowsParsed : public ::testing::Test {
 protected:
  std::string raw = read_file(DATA / "sisal_foldout.txt");
  HandHistoryInfo hand = HandHistoryParser().parse(raw);
};

TEST_F(HandRowsParsed, AHandWithoutSummaryIsRejectedBeforeAnyRow) {
  ImportRows rows = new_import_rows();
  hand.summary_info.reset();
  // The try block lets the message be checked too: it has to name the hand. The buffer must stay
  // empty, since a half-added hand would go out with the next copy.
  try {
    append_import_rows(rows, hand.header.hand_id, hand, raw, detect_platform(raw), "pokerstars");
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_NE(std::string(e.what()).find(hand.header.hand_id), std::string::npos);
  }
  EXPECT_TRUE(rows.hands.empty() && rows.players.empty() && rows.actions.empty() &&
              rows.hand_histories.empty());
}

TEST_F(HandRowsParsed, FailedEvStoresZeroWhilePnlStaysTheResult) {
  ImportRows rows = new_import_rows();
  // A player missing from the EV map gets an ev of 0.0, while pnl is still amount_won minus
  // total_commit. A player's pnl and summary rows share the same index.
  const EVMap no_ev;
  append_import_rows(rows, "1", hand, raw, detect_platform(raw), "pokerstars", &no_ev);
  ASSERT_FALSE(rows.summary.empty());
  for (std::size_t i = 0; i < rows.summary.size(); ++i) {
    EXPECT_EQ(rows.summary[i].ev, 0.0);
    EXPECT_DOUBLE_EQ(rows.pnl[i].pnl, rows.summary[i].amount_won - rows.summary[i].total_commit);
  }
}

TEST_F(HandRowsParsed, APlayerWithoutSeatGetsMinusOne) {
  hand.header.player_seats.erase("Zanna");
  ImportRows rows = new_import_rows();
  append_import_rows(rows, "1", hand, raw, detect_platform(raw), "pokerstars");
  // The comparison of two conditions works both ways: Zanna must have seat -1 and nobody else may.
  for (const auto& p : rows.players) EXPECT_EQ(p.seat == -1, p.name == "Zanna") << p.name;
  clear_import_rows(rows);
  EXPECT_TRUE(rows.players.empty() && rows.hands.empty());
}

// ---------------------------------------------------------------------------
// Written rows

const std::vector<std::pair<std::string, std::string>> TABLE_QUERIES = {
    {"hands",
     "SELECT hand_id, table_name, button_seat::text, date::text, total_pot::text, rake::text, "
     "stake::text, game_type, room, is_short_deck::text FROM hands ORDER BY hand_id"},
    {"players",
     "SELECT hand_id, seat::text, name, stack::text, position FROM players p ORDER BY p.hand_id, "
     "p.seat"},
    {"actions",
     "SELECT hand_id, street, player, action, amount::text, action_order::text, is_allin::text, "
     "pot_size_at_action::text, sizing_category FROM actions a ORDER BY a.hand_id, a.action_order"},
    {"showdown", "SELECT hand_id, player, cards, won::text FROM showdown ORDER BY hand_id, player"},
    {"summary",
     "SELECT hand_id, player, amount_won::text, ev::text, total_commit::text FROM summary "
     "ORDER BY hand_id, player"},
    {"pnl", "SELECT hand_id, player, pnl::text FROM pnl ORDER BY hand_id, player"},
    {"boards", "SELECT hand_id, flop, turn, river, board, board_type FROM boards ORDER BY hand_id"},
    {"hole_cards", "SELECT hand_id, player, cards FROM hole_cards ORDER BY hand_id, player"},
};

// Each name is a text file with one hand. A new entry also changes the golden rows and the fixed
// count of hand_histories below.
const std::vector<std::string> CORPUS = {"ps_showdown", "sisal_foldout", "cp_run_twice",
                                         "ps_bom_crlf", "special_names"};

class HandTablesTest : public velmarn::testing::DatabaseTest {};

TEST_F(HandTablesTest, GoldenRowsOfTheNineTables) {
  ImportRows rows = new_import_rows();
  std::map<std::string, std::string> raw_by_id;
  for (const auto& name : CORPUS) {
    const std::string raw = read_file(DATA / (name + ".txt"));
    ASSERT_FALSE(raw.empty()) << name;
    HandHistoryInfo hand = HandHistoryParser().parse(raw);
    const std::string id = hand.header.hand_id;
    raw_by_id[id] = raw;
    // One hand with EV for one player only: the others get 0.0.
    EVMap evs;
    if (name == "ps_showdown") evs.insert_or_assign("Hero", 12.345678901234);
    append_import_rows(rows, id, hand, raw, detect_platform(raw), detect_room(raw), &evs);
  }
  EXPECT_EQ(rows.undated_hand_ids, std::vector<std::string>{"88120034513"});

  auto conn = get_postgres_connection();
  const CopyImportResult result = copy_import_rows(*conn, rows);
  // copy_import_rows leaves its transaction open; the commit is the caller's step.
  conn->commit();
  EXPECT_EQ(result.hands_written, static_cast<std::int64_t>(CORPUS.size()));
  ASSERT_EQ(result.hand_ids.size(), CORPUS.size());

  ordered_json actual;
  for (const auto& [table, sql] : TABLE_QUERIES) {
    actual[table] = ordered_json::array();
    for (auto row : conn->exec(sql)) {
      ordered_json values = ordered_json::array();
      for (int c = 0; c < row.size(); ++c) {
        // NULL becomes JSON null, so the comparison tells it from an empty string.
        if (row[c].is_null()) {
          values.push_back(nullptr);
        } else {
          values.push_back(row.get<std::string>(c));
        }
      }
      actual[table].push_back(values);
    }
  }
  // The raw texts come back byte for byte (byte-order mark and CR LF included).
  for (auto row : conn->exec("SELECT hand_id, hand_history FROM hand_histories")) {
    EXPECT_EQ(row.get<std::string>(1), raw_by_id.at(row.get<std::string>(0)));
  }
  // The loop above says nothing about rows that are not there, so this count is what catches a
  // lost text.
  EXPECT_EQ(conn->exec("SELECT count(*) FROM hand_histories").scalar<int>(), 5);

  const fs::path golden = DATA / "golden_rows.json";
  // With this variable set, the run writes the golden file and ends as skipped, comparing nothing;
  // a run without it does the check.
  if (std::getenv("VELMARN_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << actual.dump(1, ' ', false) << "\n";
    GTEST_SKIP() << "golden rows written to " << golden;
  }
  const ordered_json expected = ordered_json::parse(read_file(golden));
  for (const auto& [table, sql] : TABLE_QUERIES) {
    EXPECT_EQ(actual[table], expected[table]) << table << ":\n" << actual[table].dump(1);
  }
}

TEST_F(HandTablesTest, EmptyBuffersSendNothingAndAFailingCopyIsLoggedAndRaised) {
  auto conn = get_postgres_connection();
  ImportRows rows = new_import_rows();
  std::vector<std::string> seen;
  // The callback refers to the local vector seen, so it must be removed before this test ends; a
  // later copy would otherwise write into a dead object.
  set_import_postprocess([&](pg::Connection&, const std::vector<std::string>& ids) { seen = ids; });
  EXPECT_EQ(copy_import_rows(*conn, rows).hands_written, 0);
  EXPECT_TRUE(seen.empty());

  const std::string raw = read_file(DATA / "sisal_foldout.txt");
  const HandHistoryInfo hand = HandHistoryParser().parse(raw);
  append_import_rows(rows, "7", hand, raw, detect_platform(raw), "pokerstars");
  // The copy does not empty the buffer, so the same rows can be sent again below.
  EXPECT_EQ(copy_import_rows(*conn, rows).hand_ids, std::vector<std::string>{"7"});
  EXPECT_EQ(seen, std::vector<std::string>{"7"});  // the post-process got the batch
  set_import_postprocess(nullptr);
  // The same hand again breaks the hand tables' keys: the COPY raises.
  EXPECT_THROW(copy_import_rows(*conn, rows, false), pg::DatabaseError);
  // After an error PostgreSQL refuses further statements until the transaction is rolled back. The
  // first copy was never committed either, so the count is 0.
  conn->rollback();
  EXPECT_EQ(conn->exec("SELECT count(*) FROM hands").scalar<int>(), 0);
}

TEST_F(HandTablesTest, GenericCopyTable) {
  auto conn = get_postgres_connection();
  const std::vector<std::string> columns = {"hand_id", "table_name", "date", "stake"};
  EXPECT_EQ(copy_table(*conn, "hands", columns, {}), 0);
  // A cell can be text, a double, a 64-bit integer, or monostate for NULL. Backslash and tab are
  // special in COPY's text format, and this value shows that they come back unchanged.
  EXPECT_EQ(copy_table(*conn, "hands", columns,
                       {{std::string("9"), std::string("a\\b\tc"), std::monostate{}, -1.25},
                        {std::string("10"), std::string("n"), std::string("2024-01-02 03:04:05"),
                         std::int64_t{2}}}),
            2);
  auto r = conn->exec("SELECT table_name, date IS NULL, stake::text FROM hands ORDER BY hand_id");
  // hand_id sorts as text, so 10 comes before 9 and the row sent second is read first.
  EXPECT_EQ(r[0].get<std::string>(0), "n");
  EXPECT_EQ(r[1].get<std::string>(0), "a\\b\tc");
  EXPECT_TRUE(r[1].get<bool>(1));
  EXPECT_EQ(r[1].get<std::string>(2), "-1.25");
  conn->rollback();
}

}  // namespace
}  // namespace velmarn
