/*
 * Builds the list of turn bet statistics split by position, followed by the success of those bets
 * overall and by position, as pairs of counted conditions and row selections.
 */
#include "stats_builder/turn/cbet_ip_success_stats.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

const std::vector<StatType>& turn_cbet_ip_success_stats() {
  namespace t = term;
  // The first two entries differ only in whether is_ip_postflop is on or off, so a row counts in
  // at most one of them. The success entries add is_cbet_turn to the selection: 30 qualifying rows
  // with 18 bets and 9 successes give 9 of 18, not 9 of 30.
  static const std::vector<StatType> types = {
      make_flag_stat("cbet_turn_ip", "Cbet Turn IP", TURN, 10, {t::on("is_cbet_turn")},
                     {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("reaches_turn"),
                      t::on("is_ip_postflop")}),
      make_flag_stat("cbet_turn_oop", "Cbet Turn OOP", TURN, 10, {t::on("is_cbet_turn")},
                     {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("reaches_turn"),
                      t::off("is_ip_postflop")}),
      make_flag_stat("cbet_turn_success", "Cbet Turn Success", TURN, 10,
                     {t::on("cbet_turn_success")},
                     {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("reaches_turn"),
                      t::on("is_cbet_turn")}),
      make_flag_stat("cbet_turn_ip_success", "Cbet Turn IP Success", TURN, 10,
                     {t::on("cbet_turn_success")},
                     {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("reaches_turn"),
                      t::on("is_cbet_turn"), t::on("is_ip_postflop")}),
      make_flag_stat("cbet_turn_oop_success", "Cbet Turn OOP Success", TURN, 10,
                     {t::on("cbet_turn_success")},
                     {t::on("is_last_pfr"), t::on("is_cbet_flop"), t::on("reaches_turn"),
                      t::on("is_cbet_turn"), t::off("is_ip_postflop")})};
  return types;
}

}  // namespace velmarn
