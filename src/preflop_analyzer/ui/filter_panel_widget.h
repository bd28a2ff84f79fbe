#pragma once

// The analyser's filter row: table size, position (offered once a table
// size is chosen) and stack range; "Applica" emits filtersChanged.

#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QPushButton;

namespace velmarn {

struct PanelFilters {
  std::optional<QString> player_count;  // table-size key
  std::optional<QString> position;
  std::optional<QString> stack_range;
};

class FilterPanelWidget : public QWidget {
  Q_OBJECT

 public:
  explicit FilterPanelWidget(QWidget* parent = nullptr);

  PanelFilters get_filters() const;

  QComboBox* table_combo() const { return m_table; }
  QComboBox* position_combo() const { return m_position; }
  QComboBox* stack_combo() const { return m_stack; }
  QPushButton* apply_button() const { return m_apply; }

 signals:
  // Empty texts stand for "Tutti" (no filter).
  void filtersChanged(const QString& player_count, const QString& position,
                      const QString& stack_range);

 private:
  void refill_positions();

  QComboBox* m_table;
  QComboBox* m_position;
  QComboBox* m_stack;
  QPushButton* m_apply;
};

}  // namespace velmarn
