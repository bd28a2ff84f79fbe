/*
 * Lists the flag stats for a player with is_last_pfr and is_cbet_flop set who then checks the
 * turn: the check itself, and the fold, call or raise that answers a bet after it.
 */
#include "stats_builder/turn/missed_cbet_stats.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

// The function-local static is built on the first call, so the header's namespace-scope reference
// can ask for it during start-up from another source file.
const std::vector<StatType>& turn_stats_part5() {
  namespace t = term;
  // The four answers all require check_and_faced_turn_bet, so a check that met no bet counts in
  // the first entry alone. The call entry takes only calls not marked all in.
  static const std::vector<StatType> types = {
      make_flag_stat("missed_cbet_turn", "Missed Cbet Turn", TURN, 10,
                     {t::on("player_checked_turn")},
                     {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("reaches_turn")}),
      make_flag_stat(
          "missed_cbet_turn_to_fold", "Missed Cbet Turn to Fold", TURN, 10,
          {t::fold("turn_check_resp_action")},
          {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("check_and_faced_turn_bet")}),
      make_flag_stat(
          "missed_cbet_turn_to_call", "Missed Cbet Turn to Call", TURN, 10,
          {t::call("turn_check_resp_action"), t::not_true("turn_check_resp_is_allin")},
          {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("check_and_faced_turn_bet")}),
      make_flag_stat(
          "missed_cbet_turn_to_raise_nai", "Missed Cbet Turn to Raise nAI", TURN, 10,
          {t::raise("turn_check_resp_action"), t::not_true("turn_check_resp_is_allin")},
          {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("check_and_faced_turn_bet")}),
      make_flag_stat(
          "missed_cbet_turn_to_raise_ai", "Missed Cbet Turn to Raise AI", TURN, 10,
          {t::raise("turn_check_resp_action"), t::on("turn_check_resp_is_allin")},
          {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("check_and_faced_turn_bet")})};
  return types;
}

}  // namespace velmarn
