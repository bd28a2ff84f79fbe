/*
 * Gathers the hands behind one starting hand and action of a player or alias, and shows them in
 * the shared hand list window. Reading is kept apart from the widget: a worker thread can fill an
 * ObservedHandsList and hand it to the second constructor, while the first does both on the
 * calling thread.
 */
#include "preflop_analyzer/ui/observed_hands_dialog.h"

#include "database/statement_stop.h"
#include "preflop_analyzer/data/range_data_loader.h"
#include "shared/alias_resolver.h"

namespace velmarn {
namespace {

QString position_text(const RangeFilters& filters) {
  return filters.position ? QString::fromStdString(*filters.position) : QStringLiteral("ALL");
}

}  // namespace

ObservedHandsList load_observed_hands_list(const QString& selection, const QString& combo,
                                           const QString& action_id, const RangeFilters& filters,
                                           StatementStop* stop) {
  ObservedHandsList list;
  const std::string text = selection.toStdString();
  // Pushing in row order keeps the order the query returned.
  for (const auto& row :
       load_observed_hands(text, combo.toStdString(), action_id.toStdString(), filters, stop)) {
    list.hand_ids.push_back(row.hand_id);
    list.hands_by_player[QString::fromStdString(row.player)].insert(
        QString::fromStdString(row.hand_id));
  }
  // The names come from the resolved selection, not from the rows, so a player without a matching
  // hand is still listed.
  const auto names = resolve_player_selection(text).player_names;
  for (const auto& name : names) list.player_names << QString::fromStdString(name);
  list.rows = get_hand_detail_rows(list.hand_ids, names, stop);
  // A stop during the rows' read leaves them empty: the read as a whole ends.
  if (stop && stop->requested()) throw RangeLoadAborted();
  return list;
}

// The read runs before the base window is built, so an exception leaves no half-made dialog. No
// stop is passed, so it can't be cancelled.
ObservedPreflopHandsDialog::ObservedPreflopHandsDialog(const QString& selection,
                                                       const QString& combo,
                                                       const QString& action_id,
                                                       const RangeFilters& filters, QWidget* parent)
    : ObservedPreflopHandsDialog(load_observed_hands_list(selection, combo, action_id, filters),
                                 selection, combo, action_id, filters, parent) {}

ObservedPreflopHandsDialog::ObservedPreflopHandsDialog(const ObservedHandsList& list,
                                                       const QString& selection,
                                                       const QString& combo,
                                                       const QString& action_id,
                                                       const RangeFilters& filters, QWidget* parent)
    : HandHistoryListDialog(list.player_names, action_id, position_text(filters), list.hand_ids,
                            list.rows, parent, list.hands_by_player) {
  // The four texts go in with one arg call, so a "%1" inside a selection name is not taken for a
  // placeholder.
  setWindowTitle(QStringLiteral("Sample Hands - %1 - %2 (%3) - %4")
                     .arg(combo,
                          QString::fromStdString(observed_action_label(action_id.toStdString())),
                          position_text(filters), selection));
}

}  // namespace velmarn
