/*
 * Defines two groups of flop statistics: continuation bets split by position and by success, and
 * bets made after the raiser missed his continuation bet. Both groups narrow step by step, the
 * successes of one entry becoming the population of the next, so an entry's sample is usually much
 * smaller than its parent's.
 */
#include "stats_builder/flop_stats_vs_missed_cbet.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

// The table is filled on the first call and shared by later ones.
const std::vector<StatType>& flop_stats_part4() {
  namespace t = term;
  // Some ids, such as cbet_flop_success, are also the names of flags used in the conditions;
  // renaming the statistic does not rename the flag. In the second group,
  // bet_vs_missed_cbet_flop_opp gives the chances and bet_vs_missed_cbet_flop the bets taken: 30
  // chances with 12 bets count as 12 of 30. The follow-up entries then keep only the first
  // bettor's row. Their call entry has no all-in test, unlike the raise entries, so it includes
  // all-in calls.
  static const std::vector<StatType> types = {
      make_flag_stat("cbet_flop_ip", "Cbet Flop IP", FLOP, 10, {t::on("is_cbet_flop")},
                     {t::on("is_last_pfr"), t::on("reaches_flop"), t::on("is_ip_postflop")}),
      make_flag_stat("cbet_flop_oop", "Cbet Flop OOP", FLOP, 10, {t::on("is_cbet_flop")},
                     {t::on("is_last_pfr"), t::on("reaches_flop"), t::off("is_ip_postflop")}),
      make_flag_stat("cbet_flop_success", "Cbet Flop Success", FLOP, 10,
                     {t::on("cbet_flop_success")},
                     {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("reaches_flop")}),
      make_flag_stat("cbet_flop_ip_success", "Cbet Flop IP Success", FLOP, 10,
                     {t::on("cbet_flop_success")},
                     {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("is_ip_postflop")}),
      make_flag_stat("cbet_flop_oop_success", "Cbet Flop OOP Success", FLOP, 10,
                     {t::on("cbet_flop_success")},
                     {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::off("is_ip_postflop")}),
      make_flag_stat("bet_vs_missed_cbet_flop", "Bet vs Missed Cbet Flop", FLOP, 10,
                     {t::on("bet_vs_missed_cbet_flop")}, {t::on("bet_vs_missed_cbet_flop_opp")}),
      make_flag_stat("bet_vs_missed_cbet_flop_success", "Bet vs Missed Cbet Flop Success", FLOP, 10,
                     {t::on("bet_vs_missed_cbet_flop_success")},
                     {t::on("bet_vs_missed_cbet_flop"), t::is_player("first_flop_bettor")}),
      make_flag_stat("bet_vs_missed_cbet_flop_to_fold", "Bet vs Missed Cbet Flop to Fold", FLOP, 10,
                     {t::fold("post_bet_raise_flop_action")},
                     {t::on("bet_vs_missed_cbet_flop"), t::is_player("first_flop_bettor"),
                      t::on("bet_and_faced_raise_flop")}),
      make_flag_stat("bet_vs_missed_cbet_flop_to_call", "Bet vs Missed Cbet Flop to Call", FLOP, 10,
                     {t::call("post_bet_raise_flop_action")},
                     {t::on("bet_vs_missed_cbet_flop"), t::is_player("first_flop_bettor"),
                      t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "bet_vs_missed_cbet_flop_to_raise_nai", "Bet vs Missed Cbet Flop to Raise nAI", FLOP, 10,
          {t::raise("post_bet_raise_flop_action"), t::not_true("post_bet_raise_flop_is_allin")},
          {t::on("bet_vs_missed_cbet_flop"), t::is_player("first_flop_bettor"),
           t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "bet_vs_missed_cbet_flop_to_raise_ai", "Bet vs Missed Cbet Flop to Raise AI", FLOP, 10,
          {t::raise("post_bet_raise_flop_action"), t::on("post_bet_raise_flop_is_allin")},
          {t::on("bet_vs_missed_cbet_flop"), t::is_player("first_flop_bettor"),
           t::on("bet_and_faced_raise_flop")})};
  // The list keeps its order and addresses after it is built.
  return types;
}

}  // namespace velmarn
