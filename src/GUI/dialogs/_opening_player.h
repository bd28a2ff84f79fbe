#pragma once

// The player an analysis window opens on. A window opened from the main
// window starts on the main window's hero (its selector's choice, else its
// first player that is not anonymous), so the user finds the player he was
// looking at rather than the first name in order.

#include <optional>

#include <QString>

class QComboBox;
class QWidget;

namespace velmarn {

// The hero of the main window that `opener` is (or belongs to); none for
// another opener, a main window without a hero, or a database error.
std::optional<QString> opening_hero(QWidget* opener);

// Makes the combo's entry equal to the opener's hero current, with the
// combo's signals blocked; true when the list holds it. Otherwise the combo
// stays as it was.
bool select_opening_player(QComboBox* combo, QWidget* opener);

}  // namespace velmarn
