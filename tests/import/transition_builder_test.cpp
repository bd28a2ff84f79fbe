/*
 * Checks how stored actions are paired into trigger and response rows. The test inserts actions
 * and board flags, runs build_transitions on the hand ids, then reads the table back as one text
 * line per row, so that a single vector comparison covers content and order. A second run over the
 * same hands shows that pairs already stored are not added again.
 */
#include <gtest/gtest.h>

#include "database/connection_pool.h"
#include "database/pg_connection.h"
#include "database/transition_builder.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

struct Act {
  std::string hand;
  int order;
  std::string street, player, action;
  double amount;
  bool allin;
  // Empty is stored as NULL, which reads back as "-".
  std::optional<std::string> sizing;
};

class TransitionTest : public testing::DatabaseTest {
 protected:
  void add(pg::Connection& c, const std::vector<Act>& acts) {
    for (const auto& a : acts) {
      c.exec(
          "INSERT INTO actions (hand_id, street, player, action, amount, action_order, "
          "is_allin, pot_size_at_action, sizing_category) VALUES ($1,$2,$3,$4,$5,$6,$7,0,$8)",
          a.hand, a.street, a.player, a.action, a.amount, a.order, a.allin, a.sizing);
    }
  }
  std::vector<std::string> rows(pg::Connection& c) {
    std::vector<std::string> out;
    // concat_ws skips NULL arguments, so without the coalesce calls a missing response would shift
    // the later fields to the left and make rows ambiguous.
    for (const auto& r : c.exec(
             "SELECT concat_ws('|', hand_id, trigger_order, coalesce(response_order::text, '-'), "
             "trigger_player, coalesce(response_player, '-'), trigger_street, "
             "coalesce(response_street, '-'), coalesce(trigger_sizing, '-'), "
             "coalesce(response_action, '-'), coalesce(response_sizing, '-'), "
             "coalesce(board_filter_key, '-')) FROM action_transitions "
             "ORDER BY hand_id, trigger_order")) {
      out.push_back(r.get<std::string>(0));
    }
    return out;
  }
};

TEST_F(TransitionTest, FirstAnswerOnTheStreetWithBoardKey) {
  auto conn = get_postgres_connection();
  pg::Connection& c = *conn;
  // Bets, raises and all-in actions become triggers, even an all-in call; plain calls, checks and
  // folds only serve as answers. Hand 1's preflop call therefore gives no row.
  add(c, {
             // bet, then everybody folds
             {"1", 0, "preflop", "A", "call", 1, false, std::nullopt},
             {"1", 1, "flop", "A", "bets", 2, false, "Half Pot"},
             {"1", 2, "flop", "B", "folds", 0, false, std::nullopt},
             {"1", 3, "flop", "C", "folds", 0, false, std::nullopt},
             // raise, re-raise, call; the raiser's own later action is no answer
             {"2", 0, "preflop", "A", "raise", 3, false, "Full Pot"},
             {"2", 1, "preflop", "B", "raise", 9, false, "2x Pot"},
             {"2", 2, "preflop", "A", "call", 6, false, std::nullopt},
             {"2", 3, "flop", "B", "bets", 5, false, "Small"},
             {"2", 4, "flop", "B", "checks", 0, false, std::nullopt},
             // an all-in call that closes the river
             {"3", 0, "river", "A", "bets", 10, false, "Full Pot"},
             {"3", 1, "river", "B", "calls", 8, true, "Allin"},
             // CoinPoker's all-in word carries no bucket but is a trigger
             {"4", 0, "turn", "A", "allin", 50, true, std::nullopt},
             {"4", 1, "turn", "B", "folds", 0, false, std::nullopt},
         });
  // Each of these boards sets two flags but gets one key, so the pairs test precedence: monotone
  // wins over paired here.
  c.exec(
      "INSERT INTO board_type_extended (hand_id, flop_is_monotone, flop_is_paired) "
      "VALUES ('1', TRUE, TRUE)");
  // Paired wins over rainbow.
  c.exec(
      "INSERT INTO board_type_extended (hand_id, flop_is_paired, flop_is_rainbow) "
      "VALUES ('3', TRUE, TRUE)");
  // Flush draw wins over broadway. Hand 2 gets no board row at all, so its key stays NULL.
  c.exec(
      "INSERT INTO board_type_extended (hand_id, flop_has_flush_draw, flop_is_broadway) "
      "VALUES ('4', TRUE, TRUE)");

  // One row from hand 1, three from hand 2, two from hand 3 and one from hand 4.
  EXPECT_EQ(build_transitions(c, {"1", "2", "3", "4"}), 7);
  // Only the first answer counts, so C's fold in hand 1 is absent. In hand 2, B's raise at order 1
  // appears twice, as the answer to order 0 and as a trigger answered at order 2. B's flop bet is
  // followed only by B's own check, so its response fields are empty.
  EXPECT_EQ(rows(c), (std::vector<std::string>{
                         "1|1|2|A|B|flop|flop|Half Pot|folds|-|flop_monotone",
                         "2|0|1|A|B|preflop|preflop|Full Pot|raise|2x Pot|-",
                         "2|1|2|B|A|preflop|preflop|2x Pot|call|-|-",
                         "2|3|-|B|-|flop|-|Small|-|-|-",
                         "3|0|1|A|B|river|river|Full Pot|calls|Allin|flop_paired",
                         "3|1|-|B|-|river|-|Allin|-|-|flop_paired",
                         "4|0|1|A|B|turn|turn|-|folds|-|flop_flush_draw",
                     }));
  // The return value counts newly added rows, so a repeat gives 0.
  EXPECT_EQ(build_transitions(c, {"1", "2", "3", "4"}), 0);
  EXPECT_EQ(build_transitions(c, {}), 0);
}

}  // namespace
}  // namespace velmarn
