#pragma once

// The "Sample Hands" window of one cell and action of the range analyser:
// the shared sample-hands window over the hands behind it.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "HUD/hand_history_popup.h"
#include "preflop_analyzer/data/range_query_builder.h"

namespace velmarn {

// What the window lists: the hand ids (highest first) and the player names
// of the selection, each with the hands he played with the combo, and the
// rows the window shows for them.
struct ObservedHandsList {
  std::vector<std::string> hand_ids;
  QStringList player_names;
  PlayerHandFilter hands_by_player;
  std::vector<HandDetailRow> rows;
};

class StatementStop;

// Reads on the calling thread (a worker's, too); database errors pass on, a
// stop request ends it with RangeLoadAborted.
ObservedHandsList load_observed_hands_list(const QString& selection, const QString& combo,
                                           const QString& action_id, const RangeFilters& filters,
                                           StatementStop* stop = nullptr);

class ObservedPreflopHandsDialog : public HandHistoryListDialog {
  Q_OBJECT

 public:
  // The hands of `combo` classified into `action_id` under the chart's own
  // filters; a database error while reading them passes to the caller.
  ObservedPreflopHandsDialog(const QString& selection, const QString& combo,
                             const QString& action_id, const RangeFilters& filters,
                             QWidget* parent = nullptr);
  // Over a list read before (on a worker thread): reads nothing itself.
  ObservedPreflopHandsDialog(const ObservedHandsList& list, const QString& selection,
                             const QString& combo, const QString& action_id,
                             const RangeFilters& filters, QWidget* parent = nullptr);
};

}  // namespace velmarn
