/*
 * Covers the player who raised last preflop and bet the turn but checked the river: how often that
 * happens and how he answers a bet after the check. The list is built on the first call and
 * shared.
 */
#include "stats_builder/river_stats_missed_cbet.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

const std::vector<StatType>& river_stats_part5() {
  namespace t = term;
  // The first entry has the same population as cbet_river, so the two rates are comparable. The
  // others count only checks that met a bet. The call entry excludes all-in calls, which stay in
  // the denominator: of 10 hands with 4 folds, 3 calls, 1 all-in call and 2 raises, it counts 3.
  static const std::vector<StatType> types = {
      make_flag_stat("missed_cbet_river", "Missed Cbet River", RIVER, 10,
                     {t::on("player_checked_river")},
                     {t::on("is_last_pfr"), t::on("is_cbet_turn"), t::on("reaches_river")}),
      make_flag_stat(
          "missed_cbet_river_to_fold", "Missed Cbet River to Fold", RIVER, 10,
          {t::fold("river_check_resp_action")},
          {t::on("is_last_pfr"), t::on("is_cbet_turn"), t::on("check_and_faced_river_bet")}),
      make_flag_stat(
          "missed_cbet_river_to_call", "Missed Cbet River to Call", RIVER, 10,
          {t::call("river_check_resp_action"), t::not_true("river_check_resp_is_allin")},
          {t::on("is_last_pfr"), t::on("is_cbet_turn"), t::on("check_and_faced_river_bet")}),
      make_flag_stat(
          "missed_cbet_river_to_raise_nai", "Missed Cbet River to Raise nAI", RIVER, 10,
          {t::raise("river_check_resp_action"), t::not_true("river_check_resp_is_allin")},
          {t::on("is_last_pfr"), t::on("is_cbet_turn"), t::on("check_and_faced_river_bet")}),
      make_flag_stat(
          "missed_cbet_river_to_raise_ai", "Missed Cbet River to Raise AI", RIVER, 10,
          {t::raise("river_check_resp_action"), t::on("river_check_resp_is_allin")},
          {t::on("is_last_pfr"), t::on("is_cbet_turn"), t::on("check_and_faced_river_bet")})};
  return types;
}

}  // namespace velmarn
