#pragma once

// The hands a search found, one row per hand with the hero's cards,
// position, the board and the results, filled from the database by hand id.
// A double click opens the replayer on the row's hand with every found hand,
// in the search's order, as its side list. Shared by the detailed hand
// search (a new modal window per search) and the custom filter (one window
// refilled with set_results). Read-only.

#include <optional>
#include <vector>

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "GUI/hand_replay.h"

class QLabel;
class QTableWidget;

namespace velmarn {


// One found hand as the search queries return it; the window uses the id.
struct HandSearchResult {
  QString hand_id;
  QDateTime date;  // invalid when the hand has no date
  std::optional<double> stake;
};

// What a row shows besides the board: the chosen player's cards, position
// and results (empty texts and zeros when none).
struct HandResultDetails {
  QString cards;
  QString position;
  QString board;
  double net_won = 0.0;
  double net_ev_won = 0.0;
};

// The details of each hand, in the given order. With hero names the first
// hero (by seat) whose cards are known; without, the lowest-seated player
// whose cards are known, else the lowest-seated player. Cards, position and
// results always come from the same player. Database errors are raised.
std::vector<HandResultDetails> load_hand_result_details(const QStringList& hand_ids,
                                                        const QStringList& hero_names);

class HandSearchResultsDialog : public QDialog {
  Q_OBJECT

 public:
  enum Column { HOLE_CARDS, POSITION, BOARD, NET_WON, NET_EV_WON };

  explicit HandSearchResultsDialog(std::vector<HandSearchResult> results,
                                   QWidget* parent = nullptr,
                                   std::optional<QStringList> hero_players = std::nullopt);

  // Replaces the found hands and fills the table again.
  void set_results(std::vector<HandSearchResult> results);

  // Opens the replayer on the hand of a table row (the double click).
  void open_row(int row);

  const std::vector<HandSearchResult>& results() const { return m_results; }
  // The found hands' ids in the search's order: the replayer's side list.
  QStringList hand_ids() const;
  const std::optional<QStringList>& hero_players() const { return m_hero_players; }
  QTableWidget* table() const { return m_table; }
  QLabel* count_label() const { return m_count_label; }
  HandReplayWindow* last_replay_window() const { return m_replay_window; }

 private:
  void fill_table();

  std::vector<HandSearchResult> m_results;
  std::optional<QStringList> m_hero_players;
  QLabel* m_count_label = nullptr;
  QTableWidget* m_table = nullptr;
  QPointer<HandReplayWindow> m_replay_window;
};

}  // namespace velmarn
