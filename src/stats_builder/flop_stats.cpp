/*
 * Defines a table of flop statistics, each entry pairing the conditions of a success with those of
 * the population it is measured over, read from a player's flag row f. Float Flop alone uses
 * hand-written SQL for its success, because it looks up the player's later turn and river actions.
 * The table is built on the first call of flop_stats_part1(), which the header's FLOP_STATS_PART1
 * makes during static initialisation, so whatever an entry uses must already be usable at that
 * time.
 */
#include "stats_builder/flop_stats.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

namespace {

// A bet or raise of the player on the turn or the river of the hand.
// Plain text, not std::string: the definitions are built during static
// initialisation, possibly before this file's own dynamic initialisers.
constexpr const char* FLOAT_SUCCESS =
    "EXISTS (SELECT 1 FROM actions a WHERE a.hand_id = f.hand_id AND a.player = f.player_name"
    " AND a.street IN ('turn', 'river') AND a.action IN ('bet', 'bets', 'raise', 'raises'))";

}  // namespace

// The list lives inside the function so that the first caller builds it, whichever source file
// initialises first. A vector at namespace scope could still be empty when another file's
// initialiser reads it.
const std::vector<StatType>& flop_stats_part1() {
  namespace t = term;
  // is_cbet_flop and is_limp_bet describe the hand, not the player: the answer entries require
  // them on rows of players who did not make that bet. That is why Limp Bet also needs
  // is_player("first_flop_bettor") and the answers to it need not_player. Float Flop starts from
  // the successes of Call vs CBet Flop that reach the turn: with 12 such calls and a later bet or
  // raise in 3 of them, it counts 3 of 12.
  static const std::vector<StatType> types = {
      make_flag_stat("cbet_flop", "Cbet Flop", FLOP, 10, {t::on("is_cbet_flop")},
                     {t::on("is_last_pfr"), t::on("reaches_flop")}),
      make_flag_stat("fold_to_cbet_flop", "Fold vs CBet Flop", FLOP, 10,
                     {t::fold("flop_resp_action")},
                     {t::on("is_cbet_flop"), t::off("is_last_pfr"), t::on("faces_flop_bet"),
                      t::on("flop_resp_targets_cbettor")}),
      make_flag_stat("call_vs_cbet_flop", "Call vs CBet Flop", FLOP, 10,
                     {t::call("flop_resp_action")},
                     {t::on("is_cbet_flop"), t::off("is_last_pfr"), t::on("faces_flop_bet"),
                      t::on("flop_resp_targets_cbettor")}),
      make_flag_stat("donk_bet_flop", "Donk Bet Flop", FLOP, 10,
                     {t::on("is_donk_bet_flop"), t::is_player("first_flop_bettor")},
                     {t::off("is_last_pfr"), t::on("reaches_flop"), t::on("is_raised_pot"),
                      t::off("is_ip_vs_first_pfr")}),
      make_hand_written_stat(
          {.type_name = "FloatFlopStatistic",
           .stat_id = "float_flop",
           .name = "Float Flop",
           .street = FLOP,
           .population = {t::on("is_cbet_flop"), t::off("is_last_pfr"), t::on("faces_flop_bet"),
                          t::on("flop_resp_targets_cbettor"), t::on("reaches_turn"),
                          t::call("flop_resp_action")},
           .success = {FLOAT_SUCCESS},
           .counting = Counting::WithinPopulation,
           .breakdown = HandWrittenBreakdown::Declared}),
      make_flag_stat("limp_bet", "Limp Bet", FLOP, 10,
                     {t::on("is_limp_bet"), t::is_player("first_flop_bettor")},
                     {t::on("is_limped_pot"), t::on("reaches_flop")}),
      make_flag_stat("limp_bet_btn", "Limp Bet BTN", FLOP, 10,
                     {t::on("is_limp_bet"), t::is_player("first_flop_bettor")},
                     {t::on("is_limped_pot"), t::on("reaches_flop"), t::position_is("BTN")}),
      make_flag_stat("limp_bet_to_fold", "Limp Bet to Fold", FLOP, 10,
                     {t::fold("post_bet_raise_flop_action")},
                     {t::on("is_limp_bet"), t::is_player("first_flop_bettor"),
                      t::on("bet_and_faced_raise_flop")}),
      make_flag_stat(
          "fold_vs_limp_bet", "Fold vs Limp Bet", FLOP, 10, {t::fold("flop_resp_action")},
          {t::on("is_limped_pot"), t::on("is_limp_bet"), t::not_player("first_flop_bettor"),
           t::on("faces_flop_bet"), t::off("player_checked_flop")}),
      make_flag_stat(
          "raise_nai_vs_limp_bet", "Raise nAI vs Limp Bet", FLOP, 10,
          {t::raise("flop_resp_action"), t::not_true("flop_resp_is_allin")},
          {t::on("is_limped_pot"), t::on("is_limp_bet"), t::not_player("first_flop_bettor"),
           t::on("faces_flop_bet"), t::off("player_checked_flop")}),
      make_flag_stat(
          "call_vs_limp_bet", "Call vs Limp Bet", FLOP, 10, {t::call("flop_resp_action")},
          {t::on("is_limped_pot"), t::on("is_limp_bet"), t::not_player("first_flop_bettor"),
           t::on("faces_flop_bet"), t::off("player_checked_flop")})};
  // The reference stays valid until static destruction at program exit.
  return types;
}

}  // namespace velmarn
