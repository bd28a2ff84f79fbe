/*
 * The completer reads the model the combo box has at construction, and a chosen suggestion is
 * turned back into an index by its text.
 */
#include "GUI/widgets/searchable_stat_combo.h"

#include <QCompleter>
#include <QLineEdit>

namespace velmarn {

SearchableStatCombo::SearchableStatCombo(QWidget* parent)
    : QComboBox(parent), m_completer(new QCompleter(this)) {
  // Must come first: it creates the line edit that setCompleter needs.
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  m_completer->setModel(model());
  m_completer->setCompletionColumn(modelColumn());
  m_completer->setFilterMode(Qt::MatchContains);
  m_completer->setCaseSensitivity(Qt::CaseInsensitive);
  m_completer->setCompletionMode(QCompleter::PopupCompletion);
  setCompleter(m_completer);
  connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
          &SearchableStatCombo::on_suggestion_chosen);
}

void SearchableStatCombo::setCurrentIndex(int index) {
  QComboBox::setCurrentIndex(index);
  // A chosen suggestion skips this step: its text is left to the base class and the completer.
  if (!m_choosing_suggestion && index >= 0 && index < count()) setEditText(itemText(index));
}

void SearchableStatCombo::on_suggestion_chosen(const QString& text) {
  const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) return;
  m_choosing_suggestion = true;
  setCurrentIndex(index);
  m_choosing_suggestion = false;
}

}  // namespace velmarn
