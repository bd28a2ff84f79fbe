#pragma once

#include <QComboBox>

class QCompleter;

namespace velmarn {

// The statistic picker of the HUD editors: an editable combo box whose
// completer offers every item containing the typed text, in any letter case.
// Typed text is never added as an item, and the current item (and so its
// data) changes only when an item is chosen, never through typing alone.
class SearchableStatCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit SearchableStatCombo(QWidget* parent = nullptr);

  // Selects the index and, for a valid one, also shows its text in the edit
  // field, so selecting from code always shows the chosen statistic.
  void setCurrentIndex(int index);

 private:
  void on_suggestion_chosen(const QString& text);

  QCompleter* m_completer;
  bool m_choosing_suggestion = false;
};

}  // namespace velmarn
