#include "cache_data/autonote_builder.h"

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

}  // namespace velmarn
