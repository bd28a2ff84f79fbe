/*
 * Writes fixture hands and flags as database rows on the caller's connection. insert_hand stores
 * the hand's own row first and then the rows tied to it by hand_id; insert_flags adds one player's
 * flag row and is called separately. Neither commits, so the caller must do so before another
 * connection can see the rows.
 */
#include "hud_popups/hand_fixture.h"

namespace velmarn::testing {

void insert_hand(pg::Connection& conn, const FixtureHand& h) {
  conn.exec(
      "INSERT INTO hands (hand_id, table_name, date, stake, game_type, room)"
      " VALUES ($1, 'T', $2::timestamp, $3, $4, 'pokerstars')",
      h.id, h.date, h.stake, h.game_type);
  conn.exec("INSERT INTO boards (hand_id, flop, turn, river) VALUES ($1, $2, $3, $4)", h.id,
            h.flop, h.turn, h.river);
  for (const auto& p : h.players) {
    conn.exec("INSERT INTO players (hand_id, seat, name, stack, position) VALUES ($1, $2, $3, $4, $5)",
              h.id, p.seat, p.name, p.stack, p.position);
    // A player without cards gets no row here at all, not a row with a null.
    if (p.cards)
      conn.exec("INSERT INTO hole_cards (hand_id, player, cards) VALUES ($1, $2, $3)", h.id, p.name,
                *p.cards);
  }
  // Position in the list becomes action_order, running from 0 through the whole hand without
  // restarting on a new street.
  int order = 0;
  for (const auto& a : h.actions) {
    conn.exec(
        "INSERT INTO actions (hand_id, street, player, action, amount, action_order, is_allin,"
        " sizing_category) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
        h.id, a.street, a.player, a.action, a.amount, order++, a.is_allin, a.sizing);
  }
  for (const auto& [player, cards] : h.showdown)
    conn.exec("INSERT INTO showdown (hand_id, player, cards) VALUES ($1, $2, $3)", h.id, player,
              cards);
  for (const auto& [player, net] : h.pnl)
    conn.exec("INSERT INTO pnl (hand_id, player, pnl) VALUES ($1, $2, $3)", h.id, player, net);
}

void insert_flags(pg::Connection& conn, const FixtureFlags& f) {
  std::string columns = "hand_id, player_name, position, player_count, stack_range";
  std::string values = "$1, $2, $3, $4, $5";
  // Column names cannot be bound as parameters, so they are joined into the text: {"is_first_pfr"}
  // appends ", is_first_pfr" and ", TRUE". Flags not named are left to the column's default.
  for (const auto& c : f.true_columns) {
    columns += ", " + c;  // test constants
    values += ", TRUE";
  }
  conn.exec("INSERT INTO hand_action_flags (" + columns + ") VALUES (" + values + ")", f.hand_id,
            f.player, f.position, f.player_count, f.stack_range);
}

}  // namespace velmarn::testing
