#pragma once

// The filter group of the sequence analysis window: player (a searchable
// editable list), trigger statistic, table size, position, stack range and
// board texture, and the "Analizza" button.

#include <optional>

#include <QComboBox>
#include <QGroupBox>
#include <QString>
#include <QStringList>

class QPushButton;
class QStringListModel;

namespace velmarn {

// An editable list that never inserts typed text as an item; typing narrows
// the shown items to those containing the text and lists them under the
// field without taking the keyboard from it.
class FilterComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit FilterComboBox(QWidget* parent = nullptr);
  // Stores the full list and shows all of it.
  void set_items(const QStringList& items);
  const QStringList& all_items() const { return m_items; }
  // What an edit by the user does: the shown items rebuilt for the text.
  void apply_filter_text(const QString& text);

 private:
  QStringList m_items;
  QStringListModel* m_matches;
};

// What the player field stands for.
struct PlayerChoice {
  enum Kind { All, Entry, Unmatched };
  Kind kind = All;
  QString text;  // the selection (Entry) or the typed text (Unmatched)
};

class SequenceAnalysisFilters : public QGroupBox {
  Q_OBJECT

 public:
  explicit SequenceAnalysisFilters(QWidget* parent = nullptr);

  // The field's text trimmed: none for an empty text, "Tutti i player" or a
  // text that matches no entry (see player_choice); a listed entry, a text
  // beginning with "[Alias]", or a text some entry ends with (or that is an
  // alias name) is returned.
  std::optional<QString> get_player_selection() const;
  PlayerChoice player_choice() const;
  QString get_player_display() const;
  std::optional<QString> get_stat_id() const;
  std::optional<QString> get_table_size_key() const;
  std::optional<QString> get_position() const;
  std::optional<QString> get_stack_range_key() const;
  std::optional<QString> get_board_key() const;

  void set_player_text(const QString& text);
  // Offers a player the list lacks (it holds the first 2000 names only).
  void add_player_entry(const QString& name);

  FilterComboBox* player_combo() const { return m_player; }
  QComboBox* stat_combo() const { return m_stat; }
  QComboBox* table_combo() const { return m_table; }
  QComboBox* position_combo() const { return m_position; }
  QComboBox* stack_combo() const { return m_stack; }
  QComboBox* board_combo() const { return m_board; }
  QPushButton* analyze_button() const { return m_analyze; }
  const QStringList& player_entries() const { return m_entries; }

 signals:
  void analysis_requested();
  void player_changed();

 private:
  void refill_positions();

  QStringList m_entries;
  FilterComboBox* m_player = nullptr;
  QComboBox* m_stat = nullptr;
  QComboBox* m_table = nullptr;
  QComboBox* m_position = nullptr;
  QComboBox* m_stack = nullptr;
  QComboBox* m_board = nullptr;
  QPushButton* m_analyze = nullptr;
};

}  // namespace velmarn
