#pragma once

// Generates one player's automatic notes from live breakdowns of the preflop
// statistics in scope. Stores nothing.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <QObject>
#include <QString>

#include "autonote/note_hit.h"
#include "autonote/rule_engine.h"

namespace velmarn {

// A failed generation, carrying the cause's text.
class AutoNoteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The rules could not be read (database error or a malformed rule): no
// generation may go on, or it would replace stored notes by none.
class AutoNoteRulesError : public AutoNoteError {
 public:
  using AutoNoteError::AutoNoteError;
};

// The statistics whose breakdowns the notes are made from, in this order.
inline const std::vector<std::string> PREFLOP_SCOPE_STAT_IDS = {
    "open_raise", "iso_nai",        "iso_ai",   "open_jam", "limp",
    "limp_call",  "limp_raise_nai", "limp_jam", "three_bet"};

// One statistic's breakdown for a player; none or an empty breakdown when
// there is nothing to read.
using BreakdownProvider = std::function<std::optional<NoteBreakdown>(const std::string& player,
                                                                     const std::string& stat_id)>;

// Breakdowns computed live by a statistics engine of the provider's own.
BreakdownProvider hud_engine_breakdown_provider();

class AutoNoteController : public QObject {
  Q_OBJECT

 public:
  // Reads its breakdowns from its own HUD statistics engine.
  explicit AutoNoteController(QObject* parent = nullptr);
  explicit AutoNoteController(BreakdownProvider provider, QObject* parent = nullptr);

  // The player's hits under the rules as they are now. Raises
  // AutoNoteRulesError when the rules cannot be read, AutoNoteError on any
  // other failure.
  NoteHits generate(const std::string& player_name);

 signals:
  void notes_generated(const QString& player_name, const velmarn::NoteHits& hits);
  void error_occurred(const QString& message);

 private:
  BreakdownProvider m_provider;
};

}  // namespace velmarn

Q_DECLARE_METATYPE(velmarn::NoteHits)
