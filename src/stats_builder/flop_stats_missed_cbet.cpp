/*
 * Lists how often the last preflop raiser checks the flop, and how he answers when a bet follows
 * that check.
 */
#include "stats_builder/flop_stats_missed_cbet.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

// Built once, on the first call, which the header's reference makes during static initialisation.
const std::vector<StatType>& flop_stats_part5() {
  namespace t = term;
  // The four answer entries share one population, so their counts can be compared directly. A call
  // flagged all-in stays in that population but is a success of none of them: of 10 hands with 5
  // folds, 3 other calls, 1 raise and 1 all-in call, the successes add up to 9.
  static const std::vector<StatType> types = {
      make_flag_stat("missed_cbet_flop", "Missed Cbet Flop", FLOP, 10,
                     {t::on("player_checked_flop")}, {t::on("is_last_pfr"), t::on("reaches_flop")}),
      make_flag_stat("missed_cbet_flop_to_fold", "Missed Cbet Flop to Fold", FLOP, 10,
                     {t::fold("flop_check_resp_action")},
                     {t::on("is_last_pfr"), t::on("check_and_faced_flop_bet")}),
      make_flag_stat("missed_cbet_flop_to_call", "Missed Cbet Flop to Call", FLOP, 10,
                     {t::call("flop_check_resp_action"), t::not_true("flop_check_resp_is_allin")},
                     {t::on("is_last_pfr"), t::on("check_and_faced_flop_bet")}),
      make_flag_stat("missed_cbet_flop_to_raise_nai", "Missed Cbet Flop to Raise nAI", FLOP, 10,
                     {t::raise("flop_check_resp_action"), t::not_true("flop_check_resp_is_allin")},
                     {t::on("is_last_pfr"), t::on("check_and_faced_flop_bet")}),
      make_flag_stat("missed_cbet_flop_to_raise_ai", "Missed Cbet Flop to Raise AI", FLOP, 10,
                     {t::raise("flop_check_resp_action"), t::on("flop_check_resp_is_allin")},
                     {t::on("is_last_pfr"), t::on("check_and_faced_flop_bet")})};
  return types;
}

}  // namespace velmarn
