#pragma once

// The small window in which the user writes a player's note, opened from the
// notes symbol of a player panel (live HUD and hand replayer). The note is
// read when the window opens and stored only by "Salva"; the store is
// HUD/player_notes.

#include <array>
#include <string_view>

#include <QDialog>
#include <QString>

#include "HUD/player_notes.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velmarn {

inline constexpr std::array<std::string_view, 4> QUICK_TAGS = {"PREFLOP", "FLOP", "TURN", "RIVER"};

class PlayerNotesEditor : public QDialog {
  Q_OBJECT

 public:
  explicit PlayerNotesEditor(const QString& player_name, QWidget* parent = nullptr);

  // Top-left corner at the global point; shown, raised, focused.
  void show_near(const QPoint& global_pos);

  const QString& player_name() const { return m_player_name; }
  QPlainTextEdit* text_edit() const { return m_text; }
  QPushButton* save_button() const { return m_save; }
  QPushButton* cancel_button() const { return m_cancel; }
  QPushButton* tag_button(std::string_view tag) const;
  // What the window tells the user about the notes file (empty: nothing).
  QString status_text() const;

  // "Salva": a failed write keeps the window open with the text and the
  // error; after a successful one it closes as accepted, unless an
  // unreadable notes file was kept aside, which the window then reports.
  void save();
  void insert_tag(std::string_view tag);

 private:
  void show_status(const QString& text, bool error);

  QString m_player_name;
  QPlainTextEdit* m_text = nullptr;
  QLabel* m_status = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_cancel = nullptr;
  std::array<QPushButton*, QUICK_TAGS.size()> m_tags{};
};

}  // namespace velmarn
