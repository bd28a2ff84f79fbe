#pragma once

// The Hand Value panel of the Hand Strength tab: the made-hand and draw
// categories, one set of tick boxes per sub-tab (Flop, Turn, River).

#include <array>
#include <string>
#include <vector>

#include <QWidget>

#include "GUI/dialogs/_custom_filter_document.h"

class QCheckBox;
class QTabWidget;

namespace velmarn {

class HandValuePanel : public QWidget {
  Q_OBJECT

 public:
  explicit HandValuePanel(QWidget* parent = nullptr);

  // "Category.Caption" of every ticked box, sub-tab by sub-tab, category by
  // category, caption by caption.
  std::vector<std::string> get_selected() const;
  // Unticks everything, then ticks each entry on the first sub-tab (Flop);
  // entries without a full stop are skipped.
  void set_selected(const std::vector<std::string>& entries);
  HandValueState get_state() const;
  void set_state(const HandValueState& state);

  QTabWidget* tabs() const { return m_tabs; }
  // The box of a sub-tab (0 flop, 1 turn, 2 river), or none.
  QCheckBox* box(int tab, const QString& category, const QString& caption) const;

 signals:
  void state_changed(const HandValueState& state);

 private:
  struct Box {
    std::string category;
    std::string caption;
    QCheckBox* box;
  };
  QTabWidget* m_tabs = nullptr;
  std::array<std::vector<Box>, 3> m_boxes;
};

}  // namespace velmarn
