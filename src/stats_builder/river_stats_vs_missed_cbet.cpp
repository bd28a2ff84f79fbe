/*
 * Builds a fixed list of river statistics, each made from two condition lists: the first says what
 * is counted, the second which rows it is counted among. Entries form chains, where the condition
 * counted by one entry joins the row selection of the next: a bet, then its success or the answer
 * to a raise. The list is made once and handed out by reference, and the registry collects
 * pointers to its elements.
 */
#include "stats_builder/river_stats_vs_missed_cbet.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

// The registry keeps the addresses of these elements, so the list has to stay unchanged until the
// program ends. The order of the entries carries over into the registry order.
const std::vector<StatType>& river_stats_part4() {
  namespace t = term;
  // Success entries have the bet itself in their second list, so they measure bets made and not
  // chances to bet: 40 chances, 24 bets and 12 successes give 24 of 40 and 12 of 24. The last four
  // entries share one row selection and split it by action, with raises split again by the all-in
  // flag. Of 20 such rows, 8 folds, 7 calls, 3 smaller raises and 2 all-in raises give 8, 7, 3 and
  // 2 of 20. A change to that selection belongs in all four, or their shares stop being
  // comparable.
  static const std::vector<StatType> types = {
      make_flag_stat("cbet_river_ip", "Cbet River IP", RIVER, 10, {t::on("is_cbet_river")},
                     {t::on("is_last_pfr"), t::on("is_cbet_turn"), t::on("reaches_river"),
                      t::on("is_ip_postflop")}),
      make_flag_stat("cbet_river_oop", "Cbet River OOP", RIVER, 10, {t::on("is_cbet_river")},
                     {t::on("is_last_pfr"), t::on("is_cbet_turn"), t::on("reaches_river"),
                      t::off("is_ip_postflop")}),
      make_flag_stat("cbet_river_success", "Cbet River Success", RIVER, 10,
                     {t::on("cbet_river_success")},
                     {t::on("is_last_pfr"), t::on("is_cbet_turn"), t::on("reaches_river"),
                      t::on("is_cbet_river")}),
      make_flag_stat("cbet_river_ip_success", "Cbet River IP Success", RIVER, 10,
                     {t::on("cbet_river_success")},
                     {t::on("is_last_pfr"), t::on("is_cbet_turn"), t::on("reaches_river"),
                      t::on("is_cbet_river"), t::on("is_ip_postflop")}),
      make_flag_stat("cbet_river_oop_success", "Cbet River OOP Success", RIVER, 10,
                     {t::on("cbet_river_success")},
                     {t::on("is_last_pfr"), t::on("is_cbet_turn"), t::on("reaches_river"),
                      t::on("is_cbet_river"), t::off("is_ip_postflop")}),
      make_flag_stat("bet_vs_missed_cbet_river", "Bet vs Missed Cbet River", RIVER, 10,
                     {t::on("bet_vs_missed_cbet_river")}, {t::on("bet_vs_missed_cbet_river_opp")}),
      make_flag_stat("bet_vs_missed_cbet_river_success", "Bet vs Missed Cbet River Success", RIVER,
                     10, {t::on("bet_vs_missed_cbet_river_success")},
                     {t::on("bet_vs_missed_cbet_river"), t::is_player("first_river_bettor")}),
      make_flag_stat("bet_vs_missed_cbet_river_to_fold", "Bet vs Missed Cbet River to Fold", RIVER,
                     10, {t::fold("post_bet_raise_river_action")},
                     {t::on("bet_vs_missed_cbet_river"), t::is_player("first_river_bettor"),
                      t::on("bet_and_faced_raise_river")}),
      make_flag_stat("bet_vs_missed_cbet_river_to_call", "Bet vs Missed Cbet River to Call", RIVER,
                     10, {t::call("post_bet_raise_river_action")},
                     {t::on("bet_vs_missed_cbet_river"), t::is_player("first_river_bettor"),
                      t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "bet_vs_missed_cbet_river_to_raise_nai", "Bet vs Missed Cbet River to Raise nAI", RIVER,
          10,
          {t::raise("post_bet_raise_river_action"), t::not_true("post_bet_raise_river_is_allin")},
          {t::on("bet_vs_missed_cbet_river"), t::is_player("first_river_bettor"),
           t::on("bet_and_faced_raise_river")}),
      make_flag_stat(
          "bet_vs_missed_cbet_river_to_raise_ai", "Bet vs Missed Cbet River to Raise AI", RIVER, 10,
          {t::raise("post_bet_raise_river_action"), t::on("post_bet_raise_river_is_allin")},
          {t::on("bet_vs_missed_cbet_river"), t::is_player("first_river_bettor"),
           t::on("bet_and_faced_raise_river")})};
  return types;
}

}  // namespace velmarn
