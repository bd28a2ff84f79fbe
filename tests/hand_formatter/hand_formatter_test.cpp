/*
 * Checks the text built for a stored hand and the rows it is built from. Most tests feed literal
 * rows straight to the formatting functions, sharing one three-player hand whose stacks and
 * actions give known pots. The last test goes through the database instead: it inserts one hand
 * across several tables and reads it back as a single structure. The expected strings are compared
 * whole, so spacing, line breaks and rounding all count.
 */
#include "shared/hand_formatter.h"

#include <gtest/gtest.h>

#include "database/connection_pool.h"
#include "shared/cards_text.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

const std::string SPAN = "<span style=\"font-weight: bold; font-size: 14px;\">";

// C has an empty position on purpose: the players info test expects it to print as UTG. Only A has
// known cards.
std::vector<FormatterPlayerRow> three_players() {
  return {{"A", "BTN", 50.0, "Ah Kd", 1},
          {"B", "CO", 40.0, std::nullopt, 2},
          {"C", "", 25.5, std::nullopt, 3}};
}

// Antes of 0.25, A's button blind of 1; preflop B calls, C folds, A raises to
// 4 and B calls; on the flop B checks and A bets 5.
std::vector<FormatterActionRow> hand_actions() {
  // A raise row holds the total for the street while a call row holds what is added, so B's second
  // call is 3, not 4. The last fold has no amount at all, which the formatter and the pot count
  // both have to accept.
  return {
      {"A", "ante", 0.25, "preflop"},       {"B", "ante", 0.25, "preflop"},
      {"C", "ante", 0.25, "preflop"},       {"A", "button blind", 1.0, "preflop"},
      {"B", "call", 1.0, "preflop"},        {"C", "fold", 0.0, "preflop"},
      {"A", "raise", 4.0, "preflop"},       {"B", "call", 3.0, "preflop"},
      {"B", "checks", 0.0, "flop"},         {"A", "bets", 5.0, "flop"},
      {"B", "folds", std::nullopt, "flop"},
  };
}

// The antes and the button blind enter the pot but not the action line. Amounts in the header are
// rounded: 1.75 prints as 2 and 8.75 as 9. Turn and river have no cards, so no block follows the
// flop.
TEST(HandFormatter, StreetBlocksShowPlayersStillInAndThePotAtTheStart) {
  const std::string text = format_actions_by_street(hand_actions(), three_players(), 1.0,
                                                    "7h 8d 9h", std::nullopt, std::nullopt);
  EXPECT_EQ(text, "\n" + SPAN +
                      "PREFLOP</span>\n3 Player: €2 (2bb)\n"
                      "B call €1.00, C fold, A raise €4.00, B call €3.00\n"
                      "\n" +
                      SPAN +
                      "FLOP [7h 8d 9h]</span>\n2 Player: €9 (9bb)\n"
                      "B checks, A bets €5.00, B folds\n");
}

// Both "fold" and "folds" take a player out: C leaves preflop, B on the flop, giving 3, 2 and 1
// players. Each case counts only what happened before its street begins, apart from the forced
// bets, which already belong to preflop.
TEST(HandFormatter, PotCountsEachRaiseOnceAndFoldsOfEitherSpelling) {
  const auto actions = hand_actions();
  struct Case {
    std::string street;
    int players;
    double pot;
  } cases[] = {
      {"preflop", 3, 1.75},   // antes and the button blind
      {"flop", 2, 8.75},      // + 1 + 3 (raise to 4 over the blind of 1) + 3
      {"turn", 1, 13.75},     // + the flop bet; B folded on the flop
      {"showdown", 3, 1.75},  // a street outside the order counts as preflop
  };
  for (const auto& c : cases) {
    auto [players, pot] = calculate_street_info(c.street, {}, actions, three_players());
    EXPECT_EQ(players, c.players) << c.street;
    EXPECT_DOUBLE_EQ(pot, c.pot) << c.street;
  }
}

TEST(HandFormatter, PlayersInfoAndHeaders) {
  // Big blinds are the stack divided by the stake: 50 / 0.5 = 100, and 25.5 / 0.5 = 51.
  EXPECT_EQ(format_players_info(three_players(), 0.5),
            "BTN A €50.00 (100.00bb)\nCO B €40.00 (80.00bb)\nUTG C €25.50 (51.00bb)\n\n");
  // A stake of 0 never divides by zero.
  EXPECT_EQ(format_players_info({{"A", "BTN", 50.0, std::nullopt, 1}}, 0.0),
            "BTN A €50.00 (0.00bb)\n\n");
  // The half in 12.5 goes down to 12, although 8.75 above goes up to 9.
  EXPECT_EQ(format_street_header("flop", "7h 8d 9h", std::nullopt, std::nullopt, 2, 12.5, 0.0),
            "\n" + SPAN + "FLOP [7h 8d 9h]</span>\n2 Player: €12 (0bb)\n");
  EXPECT_EQ(format_street_header("river", "7h 8d 9h", "Ts", "Js", 2, 30.0, 2.0),
            "\n" + SPAN + "RIVER [7h 8d 9h Ts Js]</span>\n2 Player: €30 (15bb)\n");
  // A street whose card is absent gets no header, and the showdown gets none here even with a full
  // board.
  EXPECT_EQ(format_street_header("turn", "7h 8d 9h", std::nullopt, std::nullopt, 2, 3, 1), "");
  EXPECT_EQ(format_street_header("showdown", "7h 8d 9h", "Ts", "Js", 2, 3, 1), "");
  // Names are escaped because the result is HTML; a zero amount is left out of the text.
  EXPECT_EQ(format_action_strings({{"A", "check", 0.0, "flop"}, {"<b>&", "bets", 2.5, "flop"}}),
            "A check, &lt;b&gt;&amp; bets €2.50\n");
}

TEST(HandFormatter, Showdown) {
  EXPECT_EQ(format_showdown({}, {}), "");
  // The hole cards are put in order, so "Kd Ah" comes out as "Ah Kd". B has no cards and is
  // skipped. Rows from the second list have a colon after the name.
  EXPECT_EQ(format_showdown({{"A", "Kd Ah", 1}, {"B", std::nullopt, 0}}, {{"C", "9c 9s"}}),
            "\n" + SPAN + "SHOWDOWN</span>\nA [" + cards_to_html("Ah Kd") + "]\nC: [" +
                cards_to_html("9c 9s") + "]\n");
}

class FetchHandDataTest : public velmarn::testing::DatabaseTest {};

TEST_F(FetchHandDataTest, ReadsTheStoredHandWithBoardCardsAndShowdown) {
  auto conn = get_postgres_connection();
  EXPECT_EQ(fetch_hand_data(*conn, "42"), std::nullopt);
  // Players and actions are inserted in the reverse of the expected order, so the checks below
  // fail if the rows come back as they were written.
  conn->exec_script(
      "INSERT INTO hands (hand_id, table_name, button_seat, date, stake) "
      "VALUES ('42', 'Hydra IV', 2, '2021-03-04 20:01:10', 0.5);"
      "INSERT INTO boards (hand_id, flop, turn, river, board) VALUES ('42', '7h 8d 9h', 'Ts', '', "
      "'7h 8d 9h Ts');"
      "INSERT INTO players (hand_id, seat, name, stack, position) VALUES "
      "('42', 5, 'B', 40, 'CO'), ('42', 2, 'A', 50.25, 'BTN');"
      "INSERT INTO hole_cards (hand_id, player, cards) VALUES ('42', 'A', 'Ah Kd');"
      "INSERT INTO actions (hand_id, street, player, action, amount, action_order) VALUES "
      "('42', 'flop', 'A', 'bets', 2, 1), ('42', 'preflop', 'B', 'call', 1, 0);"
      "INSERT INTO showdown (hand_id, player, cards, won) VALUES ('42', 'A', 'Ah Kd', 1);");
  // The read uses the connection that made the inserts; nothing commits them here, so another
  // connection might not see them.
  auto data = fetch_hand_data(*conn, "42");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->hand_info.table_name, "Hydra IV");
  EXPECT_EQ(data->hand_info.date, "2021-03-04 20:01:10");
  EXPECT_EQ(data->hand_info.stake, 0.5);
  EXPECT_EQ(data->hand_info.flop, "7h 8d 9h");
  EXPECT_EQ(data->hand_info.turn, "Ts");
  ASSERT_EQ(data->players.size(), 2u);
  EXPECT_EQ(data->players[0].player, "A");
  EXPECT_EQ(data->players[0].stack, 50.25);
  EXPECT_EQ(data->players[0].cards, "Ah Kd");
  // B has no hole card row and must still be listed, with empty cards.
  EXPECT_EQ(data->players[1].cards, std::nullopt);
  ASSERT_EQ(data->actions.size(), 2u);
  EXPECT_EQ(data->actions[0].street, "preflop");
  EXPECT_EQ(data->actions[1].amount, 2.0);
  ASSERT_EQ(data->showdown.size(), 1u);
  EXPECT_EQ(data->showdown[0].won, 1);
}

}  // namespace
}  // namespace velmarn
