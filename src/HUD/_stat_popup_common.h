#pragma once

// What the single and the multi statistic popups share: the selection of
// breakdown entries by the two filters, the filter combos, the position
// table, the sample-hands drill-down, and the frameless popup behaviour
// (an outside press or Escape closes it, a left press on its own area drags).

#include <array>
#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QString>

#include "HUD/hud_stats_engine.h"
#include "shared/ordered_map.h"

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QTableWidget;

namespace velmarn {

class HandHistoryListDialog;

// (No leading underscore before a capital: such names are reserved in C++.)
// Which map of the breakdown a pair of filters reads and which parts of its
// composite keys must equal them (indexes into the key; none: not compared).
struct FilterSpec {
  const char* source_key;
  std::optional<int> pc_index;
  std::optional<int> sr_index;
};
// By (player-count filter set, stack filter set).
const FilterSpec& _filter_spec(bool player_count_set, bool stack_range_set);

// The entries that the filters select, keyed by position. A map the
// breakdown lacks counts as empty.
OrderedMap<std::string, BreakdownEntry> _select_filtered_data(
    const StatBreakdown& data, std::optional<int> player_count,
    const std::optional<std::string>& stack_range);

inline constexpr const char* EMPTY_STATE_TEXT = "Nessun dato disponibile per questo player/stat.";
inline constexpr const char* ALL_FILTER = "All";
inline constexpr const char* NO_VALUE = "--";

// "23.5%", "--" for none.
QString format_percent_cell(std::optional<double> value);

// One column of a position table: header, the value taken from the row's
// selected entry (none without one), its text and whether it is shown as a
// link (underlined, cyan).
struct ColumnSpec {
  int index;
  const char* header;
  std::function<std::optional<double>(const std::string& position, const BreakdownEntry* entry)>
      value;
  std::function<QString(const std::string& position, std::optional<double> value)> format;
  std::function<bool(const QString& text)> styled;  // null: never styled
};
// Position, Percentuale, Sample.
const std::array<ColumnSpec, 3>& TABLE_COLUMN_SPECS();

class HudPopupBase : public QDialog {
  Q_OBJECT

 public:
  const QString& player_name() const { return m_player_name; }
  // The sample-hands window this popup opened last (null when none is open).
  HandHistoryListDialog* sample_hands_window() const;
  QLabel* title_label() const { return m_title; }
  QLabel* empty_state_label() const { return m_empty; }
  // A sample cell opens hands unless it reads "--" or "0".
  static bool is_clickable_sample(const QString& text);

 protected:
  HudPopupBase(const QString& player_name, QWidget* parent);

  // The style shared by both popups (title and caption rules added by each).
  static QString base_style_sheet();
  // The title ("{lead}  —  {player}"), the hidden empty-state text and a line.
  void add_header(QVBoxLayout* layout, const QString& lead);
  static QFrame* make_line(QWidget* parent);
  // "N° player:" with "All", "2".."6", or "Stack size:" with "All" and the ranges.
  static QComboBox* make_player_count_combo(QWidget* parent);
  static QComboBox* make_stack_combo(QWidget* parent);
  static QHBoxLayout* make_filter_row(const QString& caption, QComboBox* combo, QWidget* parent);
  // Six position rows, three stretched columns, every value "--".
  static QTableWidget* make_position_table(QWidget* parent);

  static std::optional<int> player_count_of(const QComboBox* combo);
  static std::optional<std::string> stack_range_of(const QComboBox* combo);
  // Selects the count (2 to 6); anything else leaves the combo as it is.
  static void select_player_count(QComboBox* combo, std::optional<int> count);

  // Rewrites the six rows from the selected entries; samples that open hands
  // are underlined and cyan.
  static void fill_position_table(QTableWidget* table,
                                  const OrderedMap<std::string, BreakdownEntry>& entries);

  // A click on a table cell: the sample column opens that position's hands.
  void open_sample_hands(QTableWidget* table, int row, int column, const std::string& stat_id,
                         const QComboBox* pc_combo, const QComboBox* sr_combo);

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  QString m_player_name;
  QLabel* m_title = nullptr;
  QLabel* m_empty = nullptr;

 private:
  std::optional<QPoint> m_drag_offset;
  QPointer<HandHistoryListDialog> m_sample_window;
};

}  // namespace velmarn
