#pragma once

// The Board panel of the Hand Strength tab: the board texture per street
// (ranks of the top cards, pairing, suits, straights), one sub-tab per street.

#include <array>
#include <string>
#include <vector>

#include <QWidget>

#include "GUI/dialogs/_custom_filter_document.h"

class QCheckBox;
class QTabWidget;

namespace velmarn {

class BoardTexturePanel : public QWidget {
  Q_OBJECT

 public:
  explicit BoardTexturePanel(QWidget* parent = nullptr);
  // 480 wide when the row has room; narrower rather than cut the hand values.
  QSize sizeHint() const override { return {480, QWidget::sizeHint().height()}; }

  BoardTextureState get_state() const;
  // Ticks exactly the entries of each street present in the state; a street
  // the state leaves out keeps its boxes.
  void set_state(const BoardTextureState& state);

  QTabWidget* tabs() const { return m_tabs; }
  // The box of an entry in a street's section (0 flop, 1 turn, 2 river).
  QCheckBox* box(int street, const QString& section_key, const QString& entry) const;

 signals:
  void state_changed(const BoardTextureState& state);

 private:
  struct Box {
    std::string section;
    std::string entry;
    QCheckBox* box;
  };
  QTabWidget* m_tabs = nullptr;
  std::array<std::vector<Box>, 3> m_boxes;
};

}  // namespace velmarn
