/*
 * Builds the list of statistics on how a player answers a second barrel on the turn. Each entry
 * names a population of rows and a success condition counted inside it. Two populations are used:
 * players who face the bet without having checked, and players who checked first. Each has its own
 * action and all-in columns, so an entry has to take its population and its success condition from
 * the same side.
 */
#include "stats_builder/turn/cbet_stats.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

// Built on the first call and shared from then on, so the references and element addresses taken
// by callers stay valid while the program runs.
const std::vector<StatType>& turn_cbet_stats() {
  namespace t = term;
  // The designated initializers have to follow the order in which the fields are declared, and a
  // field left out silently takes its default. The three direct entries cover calls and the two
  // kinds of raise, so their shares need not add up to one: of 25 rows with 10 calls, 2 smaller
  // raises and 1 all-in raise, 12 rows succeed in none of them. The four check entries include the
  // fold as well. In both groups the all-in column separates raises that share one action value,
  // so dropping that condition would count a raise twice.
  static const std::vector<StatType> types = {
      make_hand_written_stat(
          {.type_name = "CallVsCBetTurnStatistic",
           .stat_id = "call_vs_cbet_turn",
           .name = "Call vs Cbet Turn",
           .street = TURN,
           .population = {t::on("faces_double_barrel"), t::off("player_checked_turn")},
           .success = {t::call("turn_resp_action")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "RaiseNAIVsCBetTurnStatistic",
           .stat_id = "raise_nai_vs_cbet_turn",
           .name = "Raise nAI vs Cbet Turn",
           .street = TURN,
           .population = {t::on("faces_double_barrel"), t::off("player_checked_turn")},
           .success = {t::raise("turn_resp_action"), t::not_true("turn_resp_is_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "RaiseAIVsCBetTurnStatistic",
           .stat_id = "raise_ai_vs_cbet_turn",
           .name = "Raise AI vs Cbet Turn",
           .street = TURN,
           .population = {t::on("faces_double_barrel"), t::off("player_checked_turn")},
           .success = {t::raise("turn_resp_action"), t::on("turn_resp_is_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat({.type_name = "CheckCallVsCBetTurnStatistic",
                              .stat_id = "check_call_vs_cbet_turn",
                              .name = "Check/Call vs Cbet Turn",
                              .street = TURN,
                              .population = {t::on("check_and_faces_dbarrel")},
                              .success = {t::call("turn_check_resp_action")},
                              .counting = Counting::WithinPopulation,
                              .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "CheckRaiseNAIVsCBetTurnStatistic",
           .stat_id = "check_raise_nai_vs_cbet_turn",
           .name = "Check/Raise nAI vs Cbet Turn",
           .street = TURN,
           .population = {t::on("check_and_faces_dbarrel")},
           .success = {t::raise("turn_check_resp_action"), t::not_true("turn_check_resp_is_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "CheckRaiseAIVsCBetTurnStatistic",
           .stat_id = "check_raise_ai_vs_cbet_turn",
           .name = "Check/Raise AI vs Cbet Turn",
           .street = TURN,
           .population = {t::on("check_and_faces_dbarrel")},
           .success = {t::raise("turn_check_resp_action"), t::on("turn_check_resp_is_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat({.type_name = "CheckFoldVsCBetTurnStatistic",
                              .stat_id = "check_fold_vs_cbet_turn",
                              .name = "Check/Fold vs Cbet Turn",
                              .street = TURN,
                              .population = {t::on("check_and_faces_dbarrel")},
                              .success = {t::fold("turn_check_resp_action")},
                              .counting = Counting::WithinPopulation,
                              .breakdown = HandWrittenBreakdown::PlainPopulationRows})};
  return types;
}

}  // namespace velmarn
