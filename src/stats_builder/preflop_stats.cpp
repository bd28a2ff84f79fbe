/*
 * Assembles the list of preflop statistics, each defined by a population (the hands that count as
 * opportunities) and a success (the hands in which the thing happened). The conditions are
 * strings: t:: terms test flag columns, pt:: terms add subqueries over the actions rows. build()
 * first names the condition lists that several statistics share, then fills the list and appends
 * the isolator's group. preflop_stats() runs it once and hands out the same list to every caller.
 */
#include "stats_builder/preflop_stats.h"

#include "stats_builder/_stat_factory.h"
#include "stats_builder/preflop_conditions.h"
#include "stats_builder/preflop_stats_post_iso.h"

namespace velmarn {
namespace {

namespace t = term;
namespace pt = preflop_terms;
using B = HandWrittenBreakdown;

// The two factories take their lists differently. make_flag_stat is given the success first and
// the population last, while make_hand_written_stat names both fields. Both lists hold conditions
// of the same kind, so a swap is easy to overlook.
std::vector<StatType> build() {
  // Denominator shared by three_bet, three_bet_nai and three_bet_ai: the player faces the first
  // raise, did not make it and did not limp. A limper who meets a raise is handled by
  // limp_faced_raise instead. With 40 such hands, 4 three-bets not all-in and 2 all-in, the two
  // split statistics count 4 and 2 against the same 40.
  const std::vector<std::string> faces_open = {t::on("faces_first_raise"), t::off("is_first_pfr"),
                                               t::off("is_limper")};
  // Used for the call and the two raises against a three-bet, but not for the fold.
  // fold_to_three_bet has its own population (first raiser, three-bet pot, no all-in raise by the
  // player), so the four figures need not add up to a whole.
  const std::vector<std::string> faces_3bet = {t::on("faces_3bet")};
  // Common denominator of limp_call, limp_jam, limp_fold and limp_raise_nai; a change here moves
  // all four.
  const std::vector<std::string> limp_faced_raise = {t::on("limp_faced_raise")};
  // Narrows the limper's hands by the size of the isolation raise. iso_raise_is_nai and
  // iso_raise_is_ai are separate flags, not one flag and its negation, so a hand with neither set
  // falls into neither population.
  const std::vector<std::string> vs_iso_nai = {t::on("limp_faced_raise"),
                                               t::on("iso_raise_is_nai")};
  const std::vector<std::string> vs_iso_ai = {t::on("limp_faced_raise"), t::on("iso_raise_is_ai")};
  // Unlike faces_open this leaves out isolated pots rather than limpers: a raise over limpers is
  // the business of the isolation statistics, not an open raise. Only call_vs_or uses the list
  // itself; call_vs_open_jam repeats the three conditions and adds two of its own.
  const std::vector<std::string> faces_or = {t::on("faces_first_raise"), t::off("is_first_pfr"),
                                             t::off("is_isolated_pot")};

  // The fold must come after the three-bettor's first preflop raise. With the open at action_order
  // 3, the three-bet at 5 and the fold at 8, the test is 8 > 5 and the hand counts. If
  // three_bettor is null, no raise is found and the condition is false.
  const std::string fold_after_3bet =
      pt::player_action_after_first_raise({"fold", "folds"}, "three_bettor");
  // The order test keeps a limp from passing as a call of the raise. If the player calls at
  // action_order 2 and the first raiser raises at 4, that call is ignored; a call at 6 counts.
  const std::string call_after_open =
      pt::player_action_after_first_raise({"call", "calls"}, "first_pfr");

  // An empty population states no condition, so pfr, limp, open_raise and open_jam are narrowed by
  // their success alone. iso_nai and iso_ai use exact opposites, no all-in raise and at least one,
  // so each isolator hand lands in one of them. These two look at all preflop raises of the
  // player, while the open jam conditions look at the first raise of first_pfr only. In
  // call_vs_open_jam, the test that nobody called or checked earlier is reliable because the
  // all-in test beside it already requires that raise to exist.
  std::vector<StatType> v = {
      // Voluntary money and raising.
      make_hand_written_stat(
          {.type_name = "VPIPStatistic",
           .stat_id = "vpip",
           .name = "VPIP",
           .street = PREFLOP,
           .population = {},
           .success = {pt::player_action({"call", "raise", "bet", "bets"})},
           .breakdown = B::Declared}),
      make_hand_written_stat(
          {.type_name = "PFRStatistic",
           .stat_id = "pfr",
           .name = "PFR",
           .street = PREFLOP,
           .population = {},
           .success = {pt::player_action({"raise", "raises"})},
           .breakdown = B::Declared}),

      // Three-bet.
      make_hand_written_stat(
          {.type_name = "ThreeBetStatistic",
           .stat_id = "three_bet",
           .name = "3Bet",
           .street = PREFLOP,
           .population = faces_open,
           .success = {t::on("is_three_bettor"), t::off("is_limper")},
           .counting = Counting::Apart,
           .breakdown = B::PlainAllRows}),
      make_flag_stat("three_bet_nai", "3Bet nAI", PREFLOP, 10,
                     {t::on("is_three_bettor"), t::off("three_bet_is_allin")}, faces_open),
      make_flag_stat("three_bet_ai", "3Bet AI", PREFLOP, 10,
                     {t::on("is_three_bettor"), t::on("three_bet_is_allin")}, faces_open),

      // The first raiser facing a three-bet.
      make_hand_written_stat(
          {.type_name = "FoldToThreeBetStatistic",
           .stat_id = "fold_to_three_bet",
           .name = "Fold vs 3Bet",
           .street = PREFLOP,
           .population = {t::on("is_first_pfr"), t::on("is_3bet_pot"), pt::no_player_allin_raise()},
           .success = {t::on("is_first_pfr"), fold_after_3bet},
           .counting = Counting::Apart,
           .breakdown = B::PlainAllRows}),
      make_flag_stat("call_vs_3bet", "Call vs 3Bet", PREFLOP, 10,
                     {t::call("three_bet_resp_action")}, faces_3bet),
      make_flag_stat("raise_nai_vs_3bet", "Raise nAI vs 3Bet", PREFLOP, 10,
                     {t::raise("three_bet_resp_action"), t::not_true("three_bet_resp_is_allin")},
                     faces_3bet),
      make_flag_stat("raise_ai_vs_3bet", "Raise AI vs 3Bet", PREFLOP, 10,
                     {t::raise("three_bet_resp_action"), t::on("three_bet_resp_is_allin")},
                     faces_3bet),

      // Isolation.
      make_hand_written_stat(
          {.type_name = "IsoNAIStatistic",
           .stat_id = "iso_nai",
           .name = "ISO nAI",
           .street = PREFLOP,
           .population = {t::on("is_isolated_pot")},
           .success = {t::on("is_isolator"), pt::no_player_allin_raise()},
           .counting = Counting::Apart,
           .breakdown = B::PlainAllRows}),
      make_hand_written_stat(
          {.type_name = "IsoAIStatistic",
           .stat_id = "iso_ai",
           .name = "ISO AI",
           .street = PREFLOP,
           .population = {t::on("is_isolated_pot")},
           .success = {t::on("is_isolator"), pt::player_action({"raise", "raises"}, true)},
           .counting = Counting::Apart,
           .breakdown = B::PlainAllRows}),

      // Limp and the limper's answer to a raise.
      make_flag_stat("limp", "Limp", PREFLOP, 10, {t::on("is_limper")}, {}),
      make_hand_written_stat(
          {.type_name = "LimpCallStatistic",
           .stat_id = "limp_call",
           .name = "Limp/Call",
           .street = PREFLOP,
           .population = limp_faced_raise,
           .success = {t::on("did_limp_call")},
           .counting = Counting::Apart,
           .breakdown = B::PlainAllRows}),
      make_hand_written_stat(
          {.type_name = "LimpJamStatistic",
           .stat_id = "limp_jam",
           .name = "Limp/Jam",
           .street = PREFLOP,
           .population = limp_faced_raise,
           .success = {t::on("did_limp_jam")},
           .counting = Counting::Apart,
           .breakdown = B::PlainAllRows}),
      make_hand_written_stat(
          {.type_name = "LimpFoldStatistic",
           .stat_id = "limp_fold",
           .name = "Limp/Fold",
           .street = PREFLOP,
           .population = limp_faced_raise,
           .success = {t::on("did_limp_fold")},
           .counting = Counting::Apart,
           .breakdown = B::PlainAllRows}),
      make_hand_written_stat(
          {.type_name = "LimpRaiseNAIStatistic",
           .stat_id = "limp_raise_nai",
           .name = "Limp/Raise nAI",
           .street = PREFLOP,
           .population = limp_faced_raise,
           .success = {t::on("did_limp_raise_nai")},
           .counting = Counting::Apart,
           .breakdown = B::PlainAllRows}),

      // The limper facing an isolation raise.
      make_hand_written_stat(
          {.type_name = "LimpFoldVsIsoNAIStatistic",
           .stat_id = "limp_fold_vs_iso_nai",
           .name = "Limp/Fold vs ISO nAI",
           .street = PREFLOP,
           .population = vs_iso_nai,
           .success = {t::on("did_limp_fold_vs_iso_nai")},
           .counting = Counting::Apart,
           .breakdown = B::Declared}),
      make_hand_written_stat(
          {.type_name = "LimpFoldVsIsoAIStatistic",
           .stat_id = "limp_fold_vs_iso_ai",
           .name = "Limp/Fold vs ISO AI",
           .street = PREFLOP,
           .population = vs_iso_ai,
           .success = {t::on("did_limp_fold_vs_iso_ai")},
           .counting = Counting::Apart,
           .breakdown = B::Declared}),
      make_hand_written_stat(
          {.type_name = "LimpCallVsIsoNAIStatistic",
           .stat_id = "limp_call_vs_iso_nai",
           .name = "Limp/Call vs ISO nAI",
           .street = PREFLOP,
           .population = vs_iso_nai,
           .success = {t::on("did_limp_call_vs_iso_nai")},
           .counting = Counting::Apart,
           .breakdown = B::Declared}),
      make_hand_written_stat(
          {.type_name = "LimpCallVsIsoAIStatistic",
           .stat_id = "limp_call_vs_iso_ai",
           .name = "Limp/Call vs ISO AI",
           .street = PREFLOP,
           .population = vs_iso_ai,
           .success = {t::on("did_limp_call_vs_iso_ai")},
           .counting = Counting::Apart,
           .breakdown = B::Declared}),

      // Open raise and open jam.
      make_flag_stat("open_raise", "Open Raise", PREFLOP, 10,
                     {t::on("is_first_pfr"), t::off("is_isolator")}, {}),
      make_hand_written_stat(
          {.type_name = "CallVsOpenRaiseStatistic",
           .stat_id = "call_vs_or",
           .name = "Call vs Open Raise",
           .street = PREFLOP,
           .population = faces_or,
           .success = {call_after_open},
           .breakdown = B::PlainAllRows}),
      make_hand_written_stat(
          {.type_name = "OpenJamStatistic",
           .stat_id = "open_jam",
           .name = "Open Jam",
           .street = PREFLOP,
           .population = {},
           .success = {t::on("is_first_pfr"), t::off("is_isolated_pot"),
                       pt::first_raise_is_allin("first_pfr")},
           .breakdown = B::PlainAllRows}),
      make_hand_written_stat(
          {.type_name = "CallVsOpenJamStatistic",
           .stat_id = "call_vs_open_jam",
           .name = "Call vs Open Jam",
           .street = PREFLOP,
           .population = {t::on("faces_first_raise"), t::off("is_first_pfr"),
                          t::off("is_isolated_pot"), pt::first_raise_is_allin("first_pfr"),
                          pt::no_call_or_check_before_first_raise("first_pfr")},
           .success = {call_after_open},
           .breakdown = B::PlainAllRows}),
  };
  // The isolator facing a three-bet closes the group.
  for (const auto& type : preflop_post_iso_stats()) v.push_back(type);
  return v;
}

}  // namespace

const std::vector<StatType>& preflop_stats() {
  // Built on the first call, so PREFLOP_STATS gets a complete list even during static
  // initialisation. build() likewise calls preflop_post_iso_stats() instead of reading
  // PREFLOP_POST_ISO_STATS, which may not be bound yet at that moment.
  static const std::vector<StatType> types = build();
  return types;
}

}  // namespace velmarn
