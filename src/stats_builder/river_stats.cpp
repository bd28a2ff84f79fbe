/*
 * Defines the river statistics around the third barrel and the donk bet: how often each is made
 * and how opponents answer. Each entry pairs a success list with a population list, in that order,
 * and both are conditions on flag columns. Answers to the third barrel come in two families, one
 * for players who had not checked the river and one for those who checked first. The list is built
 * once, on the first call, and shared afterwards.
 */
#include "stats_builder/river_stats.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

const std::vector<StatType>& river_stats_part1() {
  namespace t = term;
  // The direct answers read river_resp_action and require player_checked_river to be off; the
  // check/ entries read river_check_resp_action under check_faces_triple_barrel. Keep column and
  // population paired, or an answer is measured against the wrong hands. The fold, call and two
  // raise entries of a family repeat one population, which must stay identical for them to be
  // comparable: 20 hands may split into 9 folds, 8 calls, 2 raises not all-in and 1 all-in. For
  // donk_bet_river, last_turn_aggressor must be set and be someone else, so a turn without an
  // aggressor offers no chance to donk.
  static const std::vector<StatType> types = {
      make_flag_stat("cbet_river", "Cbet River (Triple Barrel)", RIVER, 10,
                     {t::on("is_cbet_river")},
                     {t::on("is_last_pfr"), t::on("is_cbet_turn"), t::on("reaches_river")}),
      make_flag_stat("fold_to_cbet_river", "Fold vs Cbet River", RIVER, 10,
                     {t::fold("river_resp_action")},
                     {t::on("triple_barrel_exists"), t::off("is_last_pfr"),
                      t::on("faces_river_bet"), t::off("player_checked_river")}),
      make_flag_stat("donk_bet_river", "Donk Bet River", RIVER, 10,
                     {t::on("is_donk_bet_river"), t::is_player("first_river_bettor")},
                     {t::off("is_ip_vs_turn_aggressor"), t::on("reaches_river"),
                      t::not_null("last_turn_aggressor"), t::not_player("last_turn_aggressor")}),
      make_flag_stat("call_vs_cbet_river", "Call vs Cbet River", RIVER, 10,
                     {t::call("river_resp_action")},
                     {t::on("triple_barrel_exists"), t::off("is_last_pfr"),
                      t::on("faces_river_bet"), t::off("player_checked_river")}),
      make_flag_stat("raise_nai_vs_cbet_river", "Raise nAI vs Cbet River", RIVER, 10,
                     {t::raise("river_resp_action"), t::not_true("river_resp_is_allin")},
                     {t::on("triple_barrel_exists"), t::off("is_last_pfr"),
                      t::on("faces_river_bet"), t::off("player_checked_river")}),
      make_flag_stat("raise_ai_vs_cbet_river", "Raise AI vs Cbet River", RIVER, 10,
                     {t::raise("river_resp_action"), t::on("river_resp_is_allin")},
                     {t::on("triple_barrel_exists"), t::off("is_last_pfr"),
                      t::on("faces_river_bet"), t::off("player_checked_river")}),
      make_flag_stat("check_call_vs_cbet_river", "Check/Call vs Cbet River", RIVER, 10,
                     {t::call("river_check_resp_action")}, {t::on("check_faces_triple_barrel")}),
      make_flag_stat(
          "check_raise_nai_vs_cbet_river", "Check/Raise nAI vs Cbet River", RIVER, 10,
          {t::raise("river_check_resp_action"), t::not_true("river_check_resp_is_allin")},
          {t::on("check_faces_triple_barrel")}),
      make_flag_stat("check_raise_ai_vs_cbet_river", "Check/Raise AI vs Cbet River", RIVER, 10,
                     {t::raise("river_check_resp_action"), t::on("river_check_resp_is_allin")},
                     {t::on("check_faces_triple_barrel")}),
      make_flag_stat("check_fold_vs_cbet_river", "Check/Fold vs Cbet River", RIVER, 10,
                     {t::fold("river_check_resp_action")}, {t::on("check_faces_triple_barrel")}),
      make_flag_stat("fold_vs_donk_bet_river", "Fold vs Donk Bet River", RIVER, 10,
                     {t::fold("river_resp_action")},
                     {t::is_player("last_turn_aggressor"), t::on("turn_aggressor_is_ip"),
                      t::on("donk_bet_river_exists"), t::on("faces_river_bet")}),
      make_flag_stat("raise_nai_vs_donk_bet_river", "Raise nAI vs Donk Bet River", RIVER, 10,
                     {t::raise("river_resp_action"), t::not_true("river_resp_is_allin")},
                     {t::is_player("last_turn_aggressor"), t::on("turn_aggressor_is_ip"),
                      t::on("donk_bet_river_exists"), t::on("faces_river_bet")})};
  return types;
}

}  // namespace velmarn
