/*
 * Holds the two fixed id lists and hands them out only after they have passed validation. Both
 * accessors go through validate_once, so whichever runs first checks both lists, and later calls
 * just return a reference. The references stay valid for callers because the lists are
 * function-local statics.
 */
#include "shared/hud_stat_ids.h"

#include <algorithm>

#include "shared/errors.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

// Function-local lists: other modules read them during their own static
// initialisation.
const std::vector<std::string>& preflop_list() {
  static const std::vector<std::string> ids = {
      "af_general", "wtsd_general", "wsd_general",    "vpip",       "pfr",
      "three_bet",  "iso_nai",      "call_vs_or",     "limp",       "limp_fold",
      "limp_call",  "limp_jam",     "limp_raise_nai", "open_raise", "fold_to_three_bet",
      "iso_ai"};
  return ids;
}

const std::vector<std::string>& postflop_list() {
  static const std::vector<std::string> ids = {"cbet_flop",
                                               "fold_to_cbet_flop",
                                               "donk_bet_flop",
                                               "fold_vs_donk_bet_flop",
                                               "raise_nai_vs_donk_bet_flop",
                                               "raise_ai_vs_donk_bet_flop",
                                               "call_vs_donk_bet_flop",
                                               "limp_bet",
                                               "fold_vs_limp_bet",
                                               "cbet_turn",
                                               "fold_to_cbet_turn",
                                               "donk_bet_turn",
                                               "fold_vs_donk_bet_turn",
                                               "call_vs_donk_bet_turn",
                                               "double_barrel_limp_bet",
                                               "fold_vs_double_barrel_limp_bet",
                                               "cbet_river",
                                               "fold_to_cbet_river",
                                               "donk_bet_river",
                                               "fold_vs_donk_bet_river",
                                               "call_vs_donk_bet_river",
                                               "triple_barrel_limp_bet",
                                               "fold_vs_triple_barrel_limp_bet",
                                               "open_jam"};
  return ids;
}

// The static's initialiser runs the check once, even with concurrent first callers. If it throws,
// the static counts as uninitialised and the next call checks again. It reads preflop_list and
// postflop_list directly: going through the public accessors would re-enter this same
// initialisation, which is undefined behaviour.
void validate_once() {
  static const bool checked = [] {
    validate_phase_ids(preflop_list(), postflop_list());
    return true;
  }();
  (void)checked;
}

}  // namespace

void validate_phase_ids(const std::vector<std::string>& preflop,
                        const std::vector<std::string>& postflop) {
  // Registry membership is tested before overlap, so an id that is both unknown and shared is
  // reported as unknown.
  assert_known_stats(preflop, "PREFLOP_PHASE_IDS");
  assert_known_stats(postflop, "POSTFLOP_PHASE_IDS");
  for (const auto& id : preflop) {
    // A linear search is enough for lists this short: 16 ids against 24. An id repeated inside one
    // list is not looked for, only one present in both.
    if (std::find(postflop.begin(), postflop.end(), id) != postflop.end()) {
      throw ValueError("PREFLOP_PHASE_IDS e POSTFLOP_PHASE_IDS devono essere disgiunti");
    }
  }
}

const std::vector<std::string>& preflop_phase_ids() {
  // Must come before the return: the header's inline references are initialised through this call,
  // which is what makes a bad id surface during loading.
  validate_once();
  return preflop_list();
}

const std::vector<std::string>& postflop_phase_ids() {
  validate_once();
  return postflop_list();
}

}  // namespace velmarn
