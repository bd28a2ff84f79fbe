/*
 * Builds the list of statistics around a turn bet that comes after a flop without a first bettor.
 * The first entry measures how often the last preflop raiser makes that bet; the others measure
 * the answers to it. As with the double barrel, answers are split into a group that had not
 * checked the turn and a group that had, each read from its own action column. Within a group the
 * entries share one population and differ only in the success condition.
 */
#include "stats_builder/turn/delayed_cbet_stats.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

// Element order matters to callers that join this list with others, and the elements are referred
// to by address, so entries are added here and not at run time.
const std::vector<StatType>& turn_delayed_cbet_stats() {
  namespace t = term;
  // The first population tests first_flop_bettor for null, so a flop on which anyone bet first is
  // excluded, and reaches_turn leaves out hands that ended earlier. With 50 such rows and 20
  // delayed bets the figure is 20 of 50. The direct answers require player_checked_turn to be off
  // and read react_vs_delayed_cbet_action. The check answers read turn_check_resp_action, the same
  // column the double barrel statistics use, so only check_and_faces_delayed_cbet ties them to
  // this bet; without it, answers to other turn bets would be mixed in.
  static const std::vector<StatType> types = {
      make_hand_written_stat({.type_name = "DelayedCBetTurnStatistic",
                              .stat_id = "delayed_cbet_turn",
                              .name = "Delayed CBet Turn",
                              .street = TURN,
                              .population = {t::on("is_last_pfr"), t::is_null("first_flop_bettor"),
                                             t::on("reaches_turn")},
                              .success = {t::on("is_delayed_cbet")},
                              .counting = Counting::WithinPopulation,
                              .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "CallVsDelayedCBetStatistic",
           .stat_id = "call_vs_delayed_cbet",
           .name = "Call vs Delayed CBet",
           .street = TURN,
           .population = {t::on("faces_delayed_cbet"), t::off("player_checked_turn")},
           .success = {t::call("react_vs_delayed_cbet_action")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "FoldVsDelayedCBetStatistic",
           .stat_id = "fold_vs_delayed_cbet",
           .name = "Fold vs Delayed CBet",
           .street = TURN,
           .population = {t::on("faces_delayed_cbet"), t::off("player_checked_turn")},
           .success = {t::fold("react_vs_delayed_cbet_action")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "RaiseAIVsDelayedCBetStatistic",
           .stat_id = "raise_ai_vs_delayed_cbet",
           .name = "Raise AI vs Delayed CBet",
           .street = TURN,
           .population = {t::on("faces_delayed_cbet"), t::off("player_checked_turn")},
           .success = {t::raise("react_vs_delayed_cbet_action"),
                       t::on("react_vs_delayed_cbet_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "RaiseNAIVsDelayedCBetStatistic",
           .stat_id = "raise_nai_vs_delayed_cbet",
           .name = "Raise nAI vs Delayed CBet",
           .street = TURN,
           .population = {t::on("faces_delayed_cbet"), t::off("player_checked_turn")},
           .success = {t::raise("react_vs_delayed_cbet_action"),
                       t::not_true("react_vs_delayed_cbet_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat({.type_name = "CheckCallVsDelayedCBetStatistic",
                              .stat_id = "check_call_vs_delayed_cbet",
                              .name = "Check/Call vs Delayed Cbet",
                              .street = TURN,
                              .population = {t::on("check_and_faces_delayed_cbet")},
                              .success = {t::call("turn_check_resp_action")},
                              .counting = Counting::WithinPopulation,
                              .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "CheckRaiseNAIVsDelayedCBetStatistic",
           .stat_id = "check_raise_nai_vs_delayed_cbet",
           .name = "Check/Raise nAI vs Delayed Cbet",
           .street = TURN,
           .population = {t::on("check_and_faces_delayed_cbet")},
           .success = {t::raise("turn_check_resp_action"), t::not_true("turn_check_resp_is_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat(
          {.type_name = "CheckRaiseAIVsDelayedCBetStatistic",
           .stat_id = "check_raise_ai_vs_delayed_cbet",
           .name = "Check/Raise AI vs Delayed Cbet",
           .street = TURN,
           .population = {t::on("check_and_faces_delayed_cbet")},
           .success = {t::raise("turn_check_resp_action"), t::on("turn_check_resp_is_allin")},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::PlainPopulationRows}),
      make_hand_written_stat({.type_name = "CheckFoldVsDelayedCBetStatistic",
                              .stat_id = "check_fold_vs_delayed_cbet",
                              .name = "Check/Fold vs Delayed Cbet",
                              .street = TURN,
                              .population = {t::on("check_and_faces_delayed_cbet")},
                              .success = {t::fold("turn_check_resp_action")},
                              .counting = Counting::WithinPopulation,
                              .breakdown = HandWrittenBreakdown::PlainPopulationRows})};
  // Both answer groups cover fold, call and raise, with raises divided by the all-in column that
  // belongs to the group's action column. Of 16 rows in a group, 6 folds, 7 calls, 2 smaller
  // raises and 1 all-in raise give 6, 7, 2 and 1 of 16. Pairing the action column of one group
  // with the all-in column of the other would break this split.
  return types;
}

}  // namespace velmarn
