#pragma once

// The Logic panel of the Hand Strength tab: every ticked condition as a
// chip; selected chips can be grouped with And, Or and Not. The grouping is
// shown only: it is neither written into the filter nor applied.

#include <string>
#include <vector>

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmarn {

struct LogicItem {
  std::string type;  // "hand_value" or "board"
  std::string label;
  bool selected = false;
};

struct LogicGroup {
  std::string op;  // "and", "or", "not"
  std::vector<LogicItem> items;
};

class LogicPanel : public QWidget {
  Q_OBJECT

 public:
  explicit LogicPanel(QWidget* parent = nullptr);
  // 300 wide when the row has room; narrower rather than cut the hand values.
  QSize sizeHint() const override { return {300, QWidget::sizeHint().height()}; }

  // Replaces the items and redraws; the groups stay.
  void set_items(std::vector<LogicItem> items);
  const std::vector<LogicItem>& items() const { return m_items; }
  const std::vector<LogicGroup>& groups() const { return m_groups; }

  // A press on an item chip and its "x" (by position in the item list).
  void toggle_item(std::size_t index);
  void remove_item(std::size_t index);
  // "And", "Or", "Not": the selected items into a new group.
  void group_selected(const std::string& op);

  QPushButton* and_button() const { return m_and; }
  QPushButton* or_button() const { return m_or; }
  QPushButton* not_button() const { return m_not; }
  QPushButton* ungroup_button() const { return m_ungroup; }
  QLabel* placeholder() const { return m_placeholder; }
  // Texts of the chips on the canvas, groups first.
  QStringList chip_texts() const;

 private:
  void redraw();

  std::vector<LogicItem> m_items;
  std::vector<LogicGroup> m_groups;
  QPushButton* m_and = nullptr;
  QPushButton* m_or = nullptr;
  QPushButton* m_not = nullptr;
  QPushButton* m_ungroup = nullptr;
  QVBoxLayout* m_chips = nullptr;
  QLabel* m_placeholder = nullptr;
  std::vector<QWidget*> m_chip_widgets;
};

}  // namespace velmarn
