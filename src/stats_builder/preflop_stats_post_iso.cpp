/*
 * Defines how an isolator who raised without going all-in answers a three-bet: by folding, by
 * calling short of all-in or by calling all-in. The list is built on the first call and then
 * shared; preflop_stats.cpp appends it to its own.
 */
#include "stats_builder/preflop_stats_post_iso.h"

#include "stats_builder/_stat_factory.h"

namespace velmarn {

const std::vector<StatType>& preflop_post_iso_stats() {
  namespace t = term;
  using B = HandWrittenBreakdown;
  // One denominator for all three answers. A re-raise by the isolator has no entry here, so the
  // counts may fall short of it: of 12 hands with 5 folds, 3 calls not all-in, 2 all-in calls and
  // 2 re-raises, the entries count 5, 3 and 2.
  static const std::vector<std::string> population = {t::on("is_isolator"), t::on("iso_is_nai"),
                                                      t::on("iso_faced_3bet")};
  static const std::vector<StatType> types = {
      make_hand_written_stat({.type_name = "IsoNAIToFoldStatistic",
                              .stat_id = "iso_nai_to_fold",
                              .name = "ISO nAI to Fold",
                              .street = PREFLOP,
                              .population = population,
                              .success = {t::fold("iso_resp_action")},
                              .breakdown = B::PlainAllRows}),
      make_hand_written_stat(
          {.type_name = "IsoNAIToCallNAIStatistic",
           .stat_id = "iso_nai_to_call_nai",
           .name = "ISO nAI to Call nAI",
           .street = PREFLOP,
           .population = population,
           .success = {t::call("iso_resp_action"), t::not_true("iso_resp_is_allin")},
           .breakdown = B::PlainAllRows}),
      make_hand_written_stat({.type_name = "IsoNAIToCallAIStatistic",
                              .stat_id = "iso_nai_to_call_ai",
                              .name = "ISO nAI to Call AI",
                              .street = PREFLOP,
                              .population = population,
                              .success = {t::call("iso_resp_action"), t::on("iso_resp_is_allin")},
                              .breakdown = B::PlainAllRows}),
  };
  return types;
}

}  // namespace velmarn
