/*
 * Turns one player's live statistic breakdowns into note hits. Each generation reads the rules
 * first, then asks the provider for the statistics in scope, evaluates them together and announces
 * the outcome by signal as well as by return value or exception. Rule failures keep their own
 * exception type, so a caller can tell them from other failures.
 */
#include "controllers/autonote_controller.h"

#include "autonote/rule_loader.h"
#include "config/logging_config.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("controllers.autonote_controller");
  return logger;
}

// The rules as they are now; a failure is reported and stops the caller.
std::vector<NoteRule> current_rules() {
  try {
    return read_note_rules(true);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Caricamento regole AutoNote fallito: {}", e.what());
    throw AutoNoteRulesError(e.what());
  }
}

}  // namespace

AutoNoteController::AutoNoteController(QObject* parent)
    : AutoNoteController(hud_engine_breakdown_provider(), parent) {}

AutoNoteController::AutoNoteController(BreakdownProvider provider, QObject* parent)
    : QObject(parent), m_provider(std::move(provider)) {
  // Queued signal connections copy their arguments through Qt's meta-type system, which needs this
  // type registered at run time.
  qRegisterMetaType<velmarn::NoteHits>();
  // An early look at the rules, only for the log: every generation reads them again.
  try {
    read_note_rules(true);
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Caricamento regole AutoNote fallito: {}", e.what());
  }
}

NoteHits AutoNoteController::generate(const std::string& player_name) {
  try {
    const RuleEngine engine(current_rules());
    NoteBreakdowns breakdowns;
    for (const auto& stat_id : PREFLOP_SCOPE_STAT_IDS) {
      // A statistic with nothing to read is left out of the map, not stored empty.
      auto b = m_provider(player_name, stat_id);
      if (b && !b->empty()) breakdowns.insert_or_assign(stat_id, std::move(*b));
    }
    NoteHits hits = engine.eval_player(player_name, breakdowns);
    VLOG_INFO(log(), "AutoNote: {} note generate per {}", hits.size(), player_name);
    emit notes_generated(QString::fromStdString(player_name), hits);
    return hits;
  } catch (const AutoNoteRulesError& e) {
    // This handler has to stay ahead of the general one, which would turn a rules failure into a
    // plain AutoNoteError.
    VLOG_ERROR(log(), "AutoNote generation failed for {}: {}", player_name, e.what());
    emit error_occurred(QString::fromStdString(e.what()));
    throw;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "AutoNote generation failed for {}: {}", player_name, e.what());
    emit error_occurred(QString::fromStdString(e.what()));
    throw AutoNoteError(e.what());
  }
}

}  // namespace velmarn
