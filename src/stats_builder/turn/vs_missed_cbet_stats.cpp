/*
 * Lists the flag stats built around bet_vs_missed_cbet_turn: taking the chance to bet, the success
 * of that bet, and the bettor's answer to a raise. The flag has two roles, as the event measured
 * against bet_vs_missed_cbet_turn_opp in the first entry and as part of the situation in the
 * others. A change in how it is set therefore moves every stat here.
 */
#include "stats_builder/turn/vs_missed_cbet_stats.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

const std::vector<StatType>& turn_vs_missed_cbet_stats() {
  namespace t = term;
  // The answers need bet_and_faced_raise_turn, so a bet that was not raised can enter the success
  // entry but no answer entry. The call entry has no all-in term and takes both kinds of call,
  // while raises are split by post_bet_raise_turn_is_allin.
  static const std::vector<StatType> types = {
      make_flag_stat("bet_vs_missed_cbet_turn", "Bet vs Missed Cbet Turn", TURN, 10,
                     {t::on("bet_vs_missed_cbet_turn")}, {t::on("bet_vs_missed_cbet_turn_opp")}),
      make_flag_stat("bet_vs_missed_cbet_turn_success", "Bet vs Missed Cbet Turn Success", TURN, 10,
                     {t::on("bet_vs_missed_cbet_turn_success")},
                     {t::on("bet_vs_missed_cbet_turn"), t::is_player("first_turn_bettor")}),
      make_flag_stat("bet_vs_missed_cbet_turn_to_fold", "Bet vs Missed Cbet Turn to Fold", TURN, 10,
                     {t::fold("post_bet_raise_turn_action")},
                     {t::on("bet_vs_missed_cbet_turn"), t::is_player("first_turn_bettor"),
                      t::on("bet_and_faced_raise_turn")}),
      make_flag_stat("bet_vs_missed_cbet_turn_to_call", "Bet vs Missed Cbet Turn to Call", TURN, 10,
                     {t::call("post_bet_raise_turn_action")},
                     {t::on("bet_vs_missed_cbet_turn"), t::is_player("first_turn_bettor"),
                      t::on("bet_and_faced_raise_turn")}),
      make_flag_stat(
          "bet_vs_missed_cbet_turn_to_raise_nai", "Bet vs Missed Cbet Turn to Raise nAI", TURN, 10,
          {t::raise("post_bet_raise_turn_action"), t::not_true("post_bet_raise_turn_is_allin")},
          {t::on("bet_vs_missed_cbet_turn"), t::is_player("first_turn_bettor"),
           t::on("bet_and_faced_raise_turn")}),
      make_flag_stat(
          "bet_vs_missed_cbet_turn_to_raise_ai", "Bet vs Missed Cbet Turn to Raise AI", TURN, 10,
          {t::raise("post_bet_raise_turn_action"), t::on("post_bet_raise_turn_is_allin")},
          {t::on("bet_vs_missed_cbet_turn"), t::is_player("first_turn_bettor"),
           t::on("bet_and_faced_raise_turn")})};
  return types;
}

}  // namespace velmarn
