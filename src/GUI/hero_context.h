#pragma once

// What the hand-list windows ask of the window that opened them about the
// hero: the main window's current selection and its alias members. A window
// opened without a main window gets an empty context and falls back to its
// own rules.

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

namespace velmarn {

struct HeroContext {
  // The hero for a hand (or for the database when no hand is given): the
  // selector's text, or the first player when every player is selected.
  std::function<std::optional<QString>(const std::optional<QString>& hand_id)> dynamic_hero;
  // The real player names a selector text stands for.
  std::function<QStringList(const QString& selection)> players_for_alias;
  // The player selector's text as shown.
  std::function<QString()> selection_text;
};

}  // namespace velmarn
