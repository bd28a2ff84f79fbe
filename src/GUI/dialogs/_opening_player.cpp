/*
 * Climbs from the opener through its parents to the nearest main window and selects that window's
 * hero in a combo box.
 */
#include "GUI/dialogs/_opening_player.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QWidget>

#include "GUI/dialogs/main_window.h"

namespace velmarn {

std::optional<QString> opening_hero(QWidget* opener) {
  for (QWidget* w = opener; w; w = w->parentWidget()) {
    if (auto* main = qobject_cast<VelmarnMainWindow*>(w)) return main->get_dynamic_hero();
  }
  return std::nullopt;
}

bool select_opening_player(QComboBox* combo, QWidget* opener) {
  const auto hero = opening_hero(opener);
  if (!hero || hero->isEmpty()) return false;
  const int index = combo->findText(*hero);
  if (index < 0) return false;
  // No slot of the combo hears this change, so the caller loads whatever depends on it.
  const QSignalBlocker block(combo);
  combo->setCurrentIndex(index);
  return true;
}

}  // namespace velmarn
