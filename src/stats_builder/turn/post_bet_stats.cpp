/*
 * Lists the flag stats for a player who bet the turn and was then raised. Three kinds of bet are
 * kept apart by their flags: is_cbet_turn, is_donk_bet_turn and is_double_barrel_limp. Each kind
 * has the same five answers: fold, call and raise, with call and raise split by whether the answer
 * was all in. The fifteen entries read the same post_bet_raise_turn fields, so it is the situation
 * terms alone that tell one kind of bet from another.
 */
#include "stats_builder/turn/post_bet_stats.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

// Initialisation of a local static runs once even if several threads make the first call together,
// so callers need no lock. The header's reference is bound to this same vector and adds no second
// list.
const std::vector<StatType>& turn_stats_part3() {
  namespace t = term;
  // In each entry the first term list holds the answer and the second the situation it is measured
  // in. For example, a first_turn_bettor with is_cbet_turn and bet_and_faced_raise_turn on, who
  // calls all in, fits the situation of the five cbet entries but the answer of
  // cbet_turn_to_call_ai only. Donk bet entries also need is_ip_vs_flop_aggressor off, while the
  // limp entries do without the bettor term. When one answer of a group changes its situation
  // terms, the other four must follow, or their counts no longer share one base.
  static const std::vector<StatType> types = {
      make_flag_stat("cbet_turn_to_fold", "Cbet Turn to Fold", TURN, 10,
                     {t::fold("post_bet_raise_turn_action")},
                     {t::on("is_cbet_turn"), t::is_player("first_turn_bettor"),
                      t::on("bet_and_faced_raise_turn")}),
      make_flag_stat(
          "cbet_turn_to_call_nai", "Cbet Turn to Call nAI", TURN, 10,
          {t::call("post_bet_raise_turn_action"), t::not_true("post_bet_raise_turn_is_allin")},
          {t::on("is_cbet_turn"), t::is_player("first_turn_bettor"),
           t::on("bet_and_faced_raise_turn")}),
      make_flag_stat("cbet_turn_to_call_ai", "Cbet Turn to Call AI", TURN, 10,
                     {t::call("post_bet_raise_turn_action"), t::on("post_bet_raise_turn_is_allin")},
                     {t::on("is_cbet_turn"), t::is_player("first_turn_bettor"),
                      t::on("bet_and_faced_raise_turn")}),
      make_flag_stat(
          "cbet_turn_to_raise_nai", "Cbet Turn to Raise nAI", TURN, 10,
          {t::raise("post_bet_raise_turn_action"), t::not_true("post_bet_raise_turn_is_allin")},
          {t::on("is_cbet_turn"), t::is_player("first_turn_bettor"),
           t::on("bet_and_faced_raise_turn")}),
      make_flag_stat(
          "cbet_turn_to_raise_ai", "Cbet Turn to Raise AI", TURN, 10,
          {t::raise("post_bet_raise_turn_action"), t::on("post_bet_raise_turn_is_allin")},
          {t::on("is_cbet_turn"), t::is_player("first_turn_bettor"),
           t::on("bet_and_faced_raise_turn")}),
      make_flag_stat("donk_bet_turn_to_fold", "Donk Bet Turn to Fold", TURN, 10,
                     {t::fold("post_bet_raise_turn_action")},
                     {t::on("is_donk_bet_turn"), t::is_player("first_turn_bettor"),
                      t::off("is_ip_vs_flop_aggressor"), t::on("bet_and_faced_raise_turn")}),
      make_flag_stat(
          "donk_bet_turn_to_call_nai", "Donk Bet Turn to Call nAI", TURN, 10,
          {t::call("post_bet_raise_turn_action"), t::not_true("post_bet_raise_turn_is_allin")},
          {t::on("is_donk_bet_turn"), t::is_player("first_turn_bettor"),
           t::off("is_ip_vs_flop_aggressor"), t::on("bet_and_faced_raise_turn")}),
      make_flag_stat("donk_bet_turn_to_call_ai", "Donk Bet Turn to Call AI", TURN, 10,
                     {t::call("post_bet_raise_turn_action"), t::on("post_bet_raise_turn_is_allin")},
                     {t::on("is_donk_bet_turn"), t::is_player("first_turn_bettor"),
                      t::off("is_ip_vs_flop_aggressor"), t::on("bet_and_faced_raise_turn")}),
      make_flag_stat(
          "donk_bet_turn_to_raise_nai", "Donk Bet Turn to Raise nAI", TURN, 10,
          {t::raise("post_bet_raise_turn_action"), t::not_true("post_bet_raise_turn_is_allin")},
          {t::on("is_donk_bet_turn"), t::is_player("first_turn_bettor"),
           t::off("is_ip_vs_flop_aggressor"), t::on("bet_and_faced_raise_turn")}),
      make_flag_stat(
          "donk_bet_turn_to_raise_ai", "Donk Bet Turn to Raise AI", TURN, 10,
          {t::raise("post_bet_raise_turn_action"), t::on("post_bet_raise_turn_is_allin")},
          {t::on("is_donk_bet_turn"), t::is_player("first_turn_bettor"),
           t::off("is_ip_vs_flop_aggressor"), t::on("bet_and_faced_raise_turn")}),
      make_flag_stat("double_barrel_limp_turn_to_fold", "Double Barrel Limp Turn to Fold", TURN, 10,
                     {t::fold("post_bet_raise_turn_action")},
                     {t::on("is_double_barrel_limp"), t::on("bet_and_faced_raise_turn")}),
      make_flag_stat(
          "double_barrel_limp_turn_to_call_nai", "Double Barrel Limp Turn to Call nAI", TURN, 10,
          {t::call("post_bet_raise_turn_action"), t::not_true("post_bet_raise_turn_is_allin")},
          {t::on("is_double_barrel_limp"), t::on("bet_and_faced_raise_turn")}),
      make_flag_stat("double_barrel_limp_turn_to_call_ai", "Double Barrel Limp Turn to Call AI",
                     TURN, 10,
                     {t::call("post_bet_raise_turn_action"), t::on("post_bet_raise_turn_is_allin")},
                     {t::on("is_double_barrel_limp"), t::on("bet_and_faced_raise_turn")}),
      make_flag_stat(
          "double_barrel_limp_turn_to_raise_nai", "Double Barrel Limp Turn to Raise nAI", TURN, 10,
          {t::raise("post_bet_raise_turn_action"), t::not_true("post_bet_raise_turn_is_allin")},
          {t::on("is_double_barrel_limp"), t::on("bet_and_faced_raise_turn")}),
      make_flag_stat(
          "double_barrel_limp_turn_to_raise_ai", "Double Barrel Limp Turn to Raise AI", TURN, 10,
          {t::raise("post_bet_raise_turn_action"), t::on("post_bet_raise_turn_is_allin")},
          {t::on("is_double_barrel_limp"), t::on("bet_and_faced_raise_turn")})};
  // The reference stays valid until static objects are destroyed at exit, so callers may keep it
  // instead of copying the entries.
  return types;
}

}  // namespace velmarn
