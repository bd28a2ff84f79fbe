/*
 * Defines how the player who bet the flop first answers a raise, in three families: after a
 * continuation bet, a donk bet and a limp bet. Within a family the population is identical and
 * only the success changes, so the entries split the same hands by fold, call and raise, the last
 * two also by the all-in flag. A change to one population must be repeated across its family, or
 * the shares stop being comparable.
 */
#include "stats_builder/flop_stats_post_bet.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

// Returns one shared list, built on the first call. Later calls hand out the same object, so
// references to its elements stay good while the program runs.
const std::vector<StatType>& flop_stats_part3() {
  namespace t = term;
  // The bet flags can also hold on rows of opponents in the same hand, so
  // is_player("first_flop_bettor") keeps only the bettor's own row. The donk family further
  // demands that is_ip_vs_first_pfr is off, as its parent Donk Bet Flop does. For example, 20
  // raised continuation bets answered by 8 folds, 7 calls not all-in, 2 all-in calls, 2 raises not
  // all-in and 1 all-in raise give 8, 7, 2, 2 and 1 of 20. The limp family has no fold entry here:
  // limp_bet_to_fold sits in flop_stats_part1() with the same population, and has to be kept in
  // step with these four.
  static const std::vector<StatType> types = {
      make_flag_stat("cbet_flop_to_fold", "Cbet Flop to Fold", FLOP, 10,
                     {t::fold("post_bet_raise_flop_action")},
                     {t::on("is_cbet_flop"), t::is_player("first_flop_bettor"),
                      t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "cbet_flop_to_call_nai", "Cbet Flop to Call nAI", FLOP, 10,
          {t::call("post_bet_raise_flop_action"), t::not_true("post_bet_raise_flop_is_allin")},
          {t::on("is_cbet_flop"), t::is_player("first_flop_bettor"),
           t::on("bet_and_faced_raise_flop")}),
      make_flag_stat("cbet_flop_to_call_ai", "Cbet Flop to Call AI", FLOP, 10,
                     {t::call("post_bet_raise_flop_action"), t::on("post_bet_raise_flop_is_allin")},
                     {t::on("is_cbet_flop"), t::is_player("first_flop_bettor"),
                      t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "cbet_flop_to_raise_nai", "Cbet Flop to Raise nAI", FLOP, 10,
          {t::raise("post_bet_raise_flop_action"), t::not_true("post_bet_raise_flop_is_allin")},
          {t::on("is_cbet_flop"), t::is_player("first_flop_bettor"),
           t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "cbet_flop_to_raise_ai", "Cbet Flop to Raise AI", FLOP, 10,
          {t::raise("post_bet_raise_flop_action"), t::on("post_bet_raise_flop_is_allin")},
          {t::on("is_cbet_flop"), t::is_player("first_flop_bettor"),
           t::on("bet_and_faced_raise_flop")}),
      make_flag_stat("donk_bet_flop_to_fold", "Donk Bet Flop to Fold", FLOP, 10,
                     {t::fold("post_bet_raise_flop_action")},
                     {t::on("is_donk_bet_flop"), t::is_player("first_flop_bettor"),
                      t::off("is_ip_vs_first_pfr"), t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "donk_bet_flop_to_call_nai", "Donk Bet Flop to Call nAI", FLOP, 10,
          {t::call("post_bet_raise_flop_action"), t::not_true("post_bet_raise_flop_is_allin")},
          {t::on("is_donk_bet_flop"), t::is_player("first_flop_bettor"),
           t::off("is_ip_vs_first_pfr"), t::on("bet_and_faced_raise_flop")}),
      make_flag_stat("donk_bet_flop_to_call_ai", "Donk Bet Flop to Call AI", FLOP, 10,
                     {t::call("post_bet_raise_flop_action"), t::on("post_bet_raise_flop_is_allin")},
                     {t::on("is_donk_bet_flop"), t::is_player("first_flop_bettor"),
                      t::off("is_ip_vs_first_pfr"), t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "donk_bet_flop_to_raise_nai", "Donk Bet Flop to Raise nAI", FLOP, 10,
          {t::raise("post_bet_raise_flop_action"), t::not_true("post_bet_raise_flop_is_allin")},
          {t::on("is_donk_bet_flop"), t::is_player("first_flop_bettor"),
           t::off("is_ip_vs_first_pfr"), t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "donk_bet_flop_to_raise_ai", "Donk Bet Flop to Raise AI", FLOP, 10,
          {t::raise("post_bet_raise_flop_action"), t::on("post_bet_raise_flop_is_allin")},
          {t::on("is_donk_bet_flop"), t::is_player("first_flop_bettor"),
           t::off("is_ip_vs_first_pfr"), t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "limp_bet_to_call_nai", "Limp Bet to Call nAI", FLOP, 10,
          {t::call("post_bet_raise_flop_action"), t::not_true("post_bet_raise_flop_is_allin")},
          {t::on("is_limp_bet"), t::is_player("first_flop_bettor"),
           t::on("bet_and_faced_raise_flop")}),
      make_flag_stat("limp_bet_to_call_ai", "Limp Bet to Call AI", FLOP, 10,
                     {t::call("post_bet_raise_flop_action"), t::on("post_bet_raise_flop_is_allin")},
                     {t::on("is_limp_bet"), t::is_player("first_flop_bettor"),
                      t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "limp_bet_to_raise_nai", "Limp Bet to Raise nAI", FLOP, 10,
          {t::raise("post_bet_raise_flop_action"), t::not_true("post_bet_raise_flop_is_allin")},
          {t::on("is_limp_bet"), t::is_player("first_flop_bettor"),
           t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "limp_bet_to_raise_ai", "Limp Bet to Raise AI", FLOP, 10,
          {t::raise("post_bet_raise_flop_action"), t::on("post_bet_raise_flop_is_allin")},
          {t::on("is_limp_bet"), t::is_player("first_flop_bettor"),
           t::on("bet_and_faced_raise_flop")})};
  // Callers get a const reference, so the shared definitions cannot be altered through it.
  return types;
}

}  // namespace velmarn
