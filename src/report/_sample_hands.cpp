/*
 * Gathers the hand ids behind a statistic for several players and opens the list window over them.
 * collect_sample_hands keeps two views of the same ids, a merged list without duplicates and a set
 * per player; open_sample_hands_window passes the list on, and with as_list the sets too, as a
 * filter by player name.
 */
#include "report/_sample_hands.h"

#include <unordered_set>

#include "HUD/hand_history_popup.h"

namespace velmarn {

SampleHands collect_sample_hands(const std::vector<std::string>& players,
                                 const std::string& stat_id, const ReportFilters& filters,
                                 const HandIdsSource& source) {
  SampleHands out;
  std::unordered_set<std::string> seen;
  for (const auto& player : players) {
    // A given source replaces the resolver call; the default empty function selects
    // get_stat_hand_ids.
    const auto ids = source ? source(player, stat_id, filters)
                            : get_stat_hand_ids(player, stat_id, filters.position,
                                                filters.player_count, filters.stack_range);
    // Taken before the loop, so a player without hands still gets an entry, with an empty set.
    auto& own = out.by_player[player];
    for (const auto& id : ids) {
      own.insert(id);
      // With h1, h2 for the first player and h2, h3 for the second, the list becomes h1, h2, h3
      // while the second player's set still holds h2.
      if (seen.insert(id).second) out.hand_ids.push_back(id);
    }
  }
  return out;
}

QWidget* open_sample_hands_window(QWidget* parent, const std::vector<std::string>& players,
                                  const std::string& stat_id, const SampleHands& sample,
                                  bool as_list) {
  const QString stat = QString::fromStdString(stat_id);
  const QString position = QStringLiteral("ALL");
  HandHistoryListDialog* dialog = nullptr;
  if (as_list) {
    QStringList names;
    PlayerHandFilter filter;
    for (const auto& p : players) {
      const QString name = QString::fromStdString(p);
      names << name;
      // Creates the player's set even if nothing is added, so a player without hands is present in
      // the filter with no hands.
      auto& set = filter[name];
      if (const auto it = sample.by_player.find(p); it != sample.by_player.end()) {
        for (const auto& id : it->second) set.insert(QString::fromStdString(id));
      }
    }
    dialog = new HandHistoryListDialog(names, stat, position, sample.hand_ids, parent, filter);
  } else {
    // Needs at least one player, since front() of an empty vector is undefined; further names are
    // not used here.
    dialog = new HandHistoryListDialog(QString::fromStdString(players.front()), stat, position,
                                       sample.hand_ids, parent);
  }
  // The dialog deletes itself on closing, so the returned pointer must not be used after that.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(false);
  dialog->show();
  return dialog;
}

}  // namespace velmarn
