/*
 * Regenerates notes for a list of players through run_bulk_autonote, turning a std::exception into
 * a warning and an empty optional. The new-hands path first builds a map of breakdowns, wraps it
 * in a provider and passes that to the plain path. If the map cannot be built, the plain path runs
 * without a provider.
 */
#include "cache_data/autonote_builder.h"

#include <memory>

#include "config/logging_config.h"

namespace velmarn {
namespace {

auto& log() {
  static auto logger = get_logger("cache_data.autonote_builder");
  return logger;
}

}  // namespace

std::optional<BulkAutoNoteResult> refresh_autonote_for_players_of(
    const std::vector<std::string>& player_names, BreakdownProvider provider) {
  // run_bulk_autonote would take an empty list as zero players, not as everyone; returning here
  // saves reading the rules for nothing.
  if (player_names.empty()) return std::nullopt;
  try {
    VLOG_INFO(log(), "Refresh AutoNote per {} giocatori...", player_names.size());
    auto result = run_bulk_autonote(player_names, {}, {}, {}, std::move(provider));
    VLOG_INFO(log(), "Refresh AutoNote completato: {} player, {} note", result.players_processed,
              result.notes_generated);
    return result;
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Refresh AutoNote fallito (non critico): {}", e.what());
    return std::nullopt;
  }
}

std::optional<BulkAutoNoteResult> refresh_autonote_for_new_hands(
    const std::vector<std::string>& player_names, const std::vector<std::string>& new_hand_ids,
    const NoteCountsUpdate* prepared) {
  if (player_names.empty()) return std::nullopt;
  std::shared_ptr<const PlayerNoteBreakdowns> breakdowns;
  try {
    breakdowns = std::make_shared<const PlayerNoteBreakdowns>(
        prepared ? store_note_counts(*prepared)
                 : scope_breakdowns_after_import(player_names, new_hand_ids));
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Conteggi note non aggiornati, ricalcolo completo: {}", e.what());
    return refresh_autonote_for_players_of(player_names);
  }
  // The lambda holds the shared pointer, so the map outlives this scope and copies of the provider
  // share it.
  return refresh_autonote_for_players_of(
      player_names,
      [breakdowns](const std::string& player,
                   const std::string& stat_id) -> std::optional<NoteBreakdown> {
        const auto p = breakdowns->find(player);
        if (p == breakdowns->end()) return std::nullopt;
        const NoteBreakdown* b = p->second.get(stat_id);
        return b ? std::optional<NoteBreakdown>(*b) : std::nullopt;
      });
}

}  // namespace velmarn
