/*
 * Lists the probe bet stats of the turn: making the bet, answering it directly, and answering it
 * after a check. Each entry pairs a population with a success condition and counts successes
 * within that population. Direct answers are read from the react_vs_probe fields and answers after
 * a check from the turn_check_resp fields, so the two groups must not swap terms.
 */
#include "stats_builder/turn/probe_bet_stats.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

// The entries are written with designated initialisers, which C++ accepts only in the order the
// struct declares its fields. A field added to an entry has to go in its declared place, and one
// left out takes its default.
const std::vector<StatType>& turn_probe_bet_stats() {
  namespace t = term;
  // Four entries share the direct population, faces_probe_bet on with player_checked_turn off, and
  // four share check_and_faces_probe_bet. Within a group the success terms exclude one another.
  // Take ten direct spots with five folds, three calls, one raise all in and one raise not all in:
  // the successes are 5, 3, 1 and 1, which add up to the population of ten. Calls carry no all-in
  // term, so an all-in call counts as a plain call, whereas a raise goes to the AI or nAI entry by
  // its all-in flag.
  static const std::vector<StatType> types = {
      make_hand_written_stat({.type_name = "ProbeBetTurnStatistic",
                              .stat_id = "probe_bet_turn",
                              .name = "Probe Bet Turn",
                              .street = TURN,
                              .population = {t::on("probe_bet_opportunity")},
                              .success = {t::on("is_probe_bet_turn")},
                              .counting = Counting::WithinPopulation,
                              .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "CallVsProbeBetStatistic",
           .stat_id = "call_vs_probe_bet",
           .name = "Call vs Probe Bet",
           .street = TURN,
           .population = {t::on("faces_probe_bet"), t::off("player_checked_turn")},
           .success = {t::call("react_vs_probe_action")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "FoldVsProbeBetStatistic",
           .stat_id = "fold_vs_probe_bet",
           .name = "Fold vs Probe Bet",
           .street = TURN,
           .population = {t::on("faces_probe_bet"), t::off("player_checked_turn")},
           .success = {t::fold("react_vs_probe_action")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "RaiseAIVsProbeBetStatistic",
           .stat_id = "raise_ai_vs_probe_bet",
           .name = "Raise AI vs Probe Bet",
           .street = TURN,
           .population = {t::on("faces_probe_bet"), t::off("player_checked_turn")},
           .success = {t::raise("react_vs_probe_action"), t::on("react_vs_probe_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "RaiseNAIVsProbeBetStatistic",
           .stat_id = "raise_nai_vs_probe_bet",
           .name = "Raise nAI vs Probe Bet",
           .street = TURN,
           .population = {t::on("faces_probe_bet"), t::off("player_checked_turn")},
           .success = {t::raise("react_vs_probe_action"), t::not_true("react_vs_probe_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat({.type_name = "CheckCallVsProbeBetStatistic",
                              .stat_id = "check_call_vs_probe_bet",
                              .name = "Check/Call vs Probe Bet",
                              .street = TURN,
                              .population = {t::on("check_and_faces_probe_bet")},
                              .success = {t::call("turn_check_resp_action")},
                              .counting = Counting::WithinPopulation,
                              .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "CheckRaiseNAIVsProbeBetStatistic",
           .stat_id = "check_raise_nai_vs_probe_bet",
           .name = "Check/Raise nAI vs Probe Bet",
           .street = TURN,
           .population = {t::on("check_and_faces_probe_bet")},
           .success = {t::raise("turn_check_resp_action"), t::not_true("turn_check_resp_is_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "CheckRaiseAIVsProbeBetStatistic",
           .stat_id = "check_raise_ai_vs_probe_bet",
           .name = "Check/Raise AI vs Probe Bet",
           .street = TURN,
           .population = {t::on("check_and_faces_probe_bet")},
           .success = {t::raise("turn_check_resp_action"), t::on("turn_check_resp_is_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat({.type_name = "CheckFoldVsProbeBetStatistic",
                              .stat_id = "check_fold_vs_probe_bet",
                              .name = "Check/Fold vs Probe Bet",
                              .street = TURN,
                              .population = {t::on("check_and_faces_probe_bet")},
                              .success = {t::fold("turn_check_resp_action")},
                              .counting = Counting::WithinPopulation,
                              .breakdown = HandWrittenBreakdown::PlainPopulationRows})};
  // Every caller gets the same constant vector, so the addresses of its entries do not change
  // between calls.
  return types;
}

}  // namespace velmarn
