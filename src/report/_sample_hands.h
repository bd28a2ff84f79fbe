#pragma once

// The sample-hands drill-down of the report rows: the hands in a statistic's
// sample for each player of a selection, merged, and the "Sample Hands"
// window that lists them.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "report/_stats_loader.h"

class QWidget;

namespace velmarn {

struct SampleHands {
  // Each hand once, at its first occurrence in the players' order.
  std::vector<std::string> hand_ids;
  // Each player's own sample: a (hand, player) pair is listed only when the
  // player's own set holds the hand.
  std::map<std::string, std::set<std::string>> by_player;
};

using HandIdsSource = std::function<std::vector<std::string>(
    const std::string& player, const std::string& stat_id, const ReportFilters& filters)>;

// get_stat_hand_ids of each player under the filters, merged.
SampleHands collect_sample_hands(const std::vector<std::string>& players,
                                 const std::string& stat_id, const ReportFilters& filters,
                                 const HandIdsSource& source = {});

// Opens the non-modal "Sample Hands" window over the hands, with the position
// label "ALL"; with as_list the players go as a list with their own sets.
QWidget* open_sample_hands_window(QWidget* parent, const std::vector<std::string>& players,
                                  const std::string& stat_id, const SampleHands& sample,
                                  bool as_list);

}  // namespace velmarn
