#pragma once

// "Mani Salvate": the bookmarked hands, newest first, with the hero's
// position, cards, the board and a note per hand that is edited in place.
// A hand opens in the replayer (its side list pages through the saved hands)
// or in the Hand Viewer, and can be removed from the list. Also the rule by
// which every hand list bookmarks a hand.

#include <optional>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "GUI/hand_replay.h"
#include "GUI/hero_context.h"

class QTableWidget;
class QTableWidgetItem;

namespace velmarn {


// What bookmarking a hand tells the user: nothing after a new bookmark, the
// information that it was saved before, or the error.
struct BookmarkMessage {
  bool is_error = false;
  QString title;
  QString text;
};
std::optional<BookmarkMessage> bookmark_hand(const QString& hand_id);

// One row of the window.
struct SavedHandRow {
  QString hand_id;
  std::optional<QString> note;
  QString position;  // "N/A" without a hero or the hero's data
  std::optional<QString> cards;
  std::optional<QString> board;
};

class SavedHandsDialog : public QDialog {
  Q_OBJECT

 public:
  enum Column { HAND_ID, POSITION, CARDS, BOARD, NOTE };

  explicit SavedHandsDialog(QWidget* parent = nullptr, HeroContext heroes = {});

  // (Re)reads every bookmark and fills the table.
  void load_saved_hands();
  // The player whose cards and position a saved hand shows; none for a hand
  // without players.
  std::optional<QString> get_hero_for_hand(const QString& hand_id);
  void show_hand_replay(const QString& hand_id);
  void show_hand_viewer(const QString& hand_id);
  // Asks first; on Yes deletes the bookmark and reloads.
  void remove_saved_hand(const QString& hand_id);

  const std::vector<SavedHandRow>& rows() const { return m_rows; }
  // The saved hands' ids in list order: the replayer's side list.
  const QStringList& hand_ids() const { return m_hand_ids; }
  QTableWidget* table() const { return m_table; }
  HandReplayWindow* last_replay_window() const { return m_replay_window; }

 private:
  void fill_table();
  void on_item_changed(QTableWidgetItem* item);
  void show_context_menu(const QPoint& position);
  QString hand_id_of_row(int row) const;

  HeroContext m_heroes;
  QTableWidget* m_table = nullptr;
  std::vector<SavedHandRow> m_rows;
  QStringList m_hand_ids;
  bool m_filling = false;
  QPointer<HandReplayWindow> m_replay_window;
};

}  // namespace velmarn
