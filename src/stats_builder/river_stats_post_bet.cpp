/*
 * Defines what a river bettor does when his bet is raised. Three kinds of bet are covered: the
 * continuation bet, the donk bet and the third barrel in a limped pot. Each gets the same five
 * outcomes, read from post_bet_raise_river_action and its all-in mark, so the groups differ only
 * in their populations. The list is built on the first call and shared by later callers.
 */
#include "stats_builder/river_stats_post_bet.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

// A new kind of bet needs all five entries with one repeated population, since the outcomes are
// meant to be read side by side. If a condition is changed in one entry, the other four must
// follow, or their rates no longer refer to the same hands.
const std::vector<StatType>& river_stats_part3() {
  namespace t = term;
  // Within a group the outcomes exclude each other: the action separates fold, call and raise, and
  // the all-in mark splits calls and raises in two. Of 8 raised bets, 3 folds, 2 calls, 1 all-in
  // call, 1 raise and 1 all-in raise make up all 8. bet_and_faced_raise_river is in every
  // population, so a bet that was never raised does not dilute the rates. The continuation and
  // donk groups also require the player to be first_river_bettor, and the donk group that he is
  // not in position against the turn aggressor; the limped group relies on is_triple_barrel_limp
  // instead.
  static const std::vector<StatType> types = {
      make_flag_stat("cbet_river_to_fold", "Cbet River to Fold", RIVER, 10,
                     {t::fold("post_bet_raise_river_action")},
                     {t::on("is_cbet_river"), t::is_player("first_river_bettor"),
                      t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "cbet_river_to_call_nai", "Cbet River to Call nAI", RIVER, 10,
          {t::call("post_bet_raise_river_action"), t::not_true("post_bet_raise_river_is_allin")},
          {t::on("is_cbet_river"), t::is_player("first_river_bettor"),
           t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "cbet_river_to_call_ai", "Cbet River to Call AI", RIVER, 10,
          {t::call("post_bet_raise_river_action"), t::on("post_bet_raise_river_is_allin")},
          {t::on("is_cbet_river"), t::is_player("first_river_bettor"),
           t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "cbet_river_to_raise_nai", "Cbet River to Raise nAI", RIVER, 10,
          {t::raise("post_bet_raise_river_action"), t::not_true("post_bet_raise_river_is_allin")},
          {t::on("is_cbet_river"), t::is_player("first_river_bettor"),
           t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "cbet_river_to_raise_ai", "Cbet River to Raise AI", RIVER, 10,
          {t::raise("post_bet_raise_river_action"), t::on("post_bet_raise_river_is_allin")},
          {t::on("is_cbet_river"), t::is_player("first_river_bettor"),
           t::on("bet_and_faced_raise_river")}),
      make_flag_stat("donk_bet_river_to_fold", "Donk Bet River to Fold", RIVER, 10,
                     {t::fold("post_bet_raise_river_action")},
                     {t::on("is_donk_bet_river"), t::is_player("first_river_bettor"),
                      t::off("is_ip_vs_turn_aggressor"), t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "donk_bet_river_to_call_nai", "Donk Bet River to Call nAI", RIVER, 10,
          {t::call("post_bet_raise_river_action"), t::not_true("post_bet_raise_river_is_allin")},
          {t::on("is_donk_bet_river"), t::is_player("first_river_bettor"),
           t::off("is_ip_vs_turn_aggressor"), t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "donk_bet_river_to_call_ai", "Donk Bet River to Call AI", RIVER, 10,
          {t::call("post_bet_raise_river_action"), t::on("post_bet_raise_river_is_allin")},
          {t::on("is_donk_bet_river"), t::is_player("first_river_bettor"),
           t::off("is_ip_vs_turn_aggressor"), t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "donk_bet_river_to_raise_nai", "Donk Bet River to Raise nAI", RIVER, 10,
          {t::raise("post_bet_raise_river_action"), t::not_true("post_bet_raise_river_is_allin")},
          {t::on("is_donk_bet_river"), t::is_player("first_river_bettor"),
           t::off("is_ip_vs_turn_aggressor"), t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "donk_bet_river_to_raise_ai", "Donk Bet River to Raise AI", RIVER, 10,
          {t::raise("post_bet_raise_river_action"), t::on("post_bet_raise_river_is_allin")},
          {t::on("is_donk_bet_river"), t::is_player("first_river_bettor"),
           t::off("is_ip_vs_turn_aggressor"), t::on("bet_and_faced_raise_river")}),
      make_flag_stat("triple_barrel_limp_river_to_fold", "Triple Barrel Limp Bet River to Fold",
                     RIVER, 10, {t::fold("post_bet_raise_river_action")},
                     {t::on("is_triple_barrel_limp"), t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "triple_barrel_limp_river_to_call_nai", "Triple Barrel Limp Bet River to Call nAI", RIVER,
          10,
          {t::call("post_bet_raise_river_action"), t::not_true("post_bet_raise_river_is_allin")},
          {t::on("is_triple_barrel_limp"), t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "triple_barrel_limp_river_to_call_ai", "Triple Barrel Limp Bet River to Call AI", RIVER,
          10, {t::call("post_bet_raise_river_action"), t::on("post_bet_raise_river_is_allin")},
          {t::on("is_triple_barrel_limp"), t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "triple_barrel_limp_river_to_raise_nai", "Triple Barrel Limp Bet River to Raise nAI",
          RIVER, 10,
          {t::raise("post_bet_raise_river_action"), t::not_true("post_bet_raise_river_is_allin")},
          {t::on("is_triple_barrel_limp"), t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "triple_barrel_limp_river_to_raise_ai", "Triple Barrel Limp Bet River to Raise AI", RIVER,
          10, {t::raise("post_bet_raise_river_action"), t::on("post_bet_raise_river_is_allin")},
          {t::on("is_triple_barrel_limp"), t::on("bet_and_faced_raise_river")})};
  return types;
}

}  // namespace velmarn
