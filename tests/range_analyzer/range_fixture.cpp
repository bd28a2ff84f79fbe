#include "range_analyzer/range_fixture.h"

#include "database/hand_action_flags.h"

namespace velmarn::testing {

PlayedHand preflop_hand(const std::string& hand_id,
                        const std::vector<std::pair<std::string, std::string>>& seats,
                        const std::vector<Bet>& actions, double stake) {
  PlayedHand hand;
  hand.spec.hand_id = hand_id;
  hand.spec.stake = stake;
  for (const auto& [name, position] : seats) {
    hand.spec.seats.push_back({name, position, 100.0 * stake});
    hand.spec.actions.push_back({"preflop", name, "ante", stake});
  }
  for (const auto& [name, position] : seats) {
    if (position == "BTN") hand.spec.actions.push_back({"preflop", name, "button blind", stake});
  }
  for (const auto& bet : actions) {
    hand.spec.actions.push_back({"preflop", bet.player, bet.word, bet.amount, bet.is_allin});
  }
  return hand;
}

void store_hands(pg::Connection& conn, const std::vector<PlayedHand>& hands) {
  std::vector<std::string> ids;
  for (const auto& hand : hands) {
    insert_hand(conn, hand.spec);
    conn.exec("UPDATE hands SET room = $2 WHERE hand_id = $1", hand.spec.hand_id, hand.room);
    for (const auto& [player, cards] : hand.hole_cards) {
      conn.exec("INSERT INTO hole_cards (hand_id, player, cards) VALUES ($1, $2, $3)",
                hand.spec.hand_id, player, cards);
    }
    if (hand.raw_text) {
      conn.exec("INSERT INTO hand_histories (hand_id, hand_history) VALUES ($1, $2)",
                hand.spec.hand_id, *hand.raw_text);
    }
    for (const auto& r : hand.results) {
      conn.exec("INSERT INTO pnl (hand_id, player, pnl) VALUES ($1, $2, $3)", hand.spec.hand_id,
                r.player, r.pnl);
      conn.exec("INSERT INTO summary (hand_id, player, ev) VALUES ($1, $2, $3)",
                hand.spec.hand_id, r.player, r.ev);
    }
    ids.push_back(hand.spec.hand_id);
  }
  populate_flags_for_hands(conn, ids);
  conn.commit();
}

}  // namespace velmarn::testing
