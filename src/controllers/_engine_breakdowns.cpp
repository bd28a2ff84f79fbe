// Breakdowns for the notes, computed live by a HUD statistics engine.
#include <memory>

#include "HUD/hud_stats_engine.h"
#include "controllers/autonote_controller.h"

namespace velmarn {
namespace {

NoteBreakdown note_breakdown(const StatBreakdown& b) {
  NoteBreakdown out;
  for (const auto& [key, e] : b.by_pos_pc_stack) {
    out.add(std::get<0>(key), std::get<1>(key), std::get<2>(key), e.value, e.sample);
  }
  for (const auto& [key, e] : b.by_pos_pc) out.add(key.first, key.second, {}, e.value, e.sample);
  for (const auto& [key, e] : b.by_pos_stack) out.add(key.first, {}, key.second, e.value, e.sample);
  for (const auto& [position, e] : b.by_position) out.add(position, {}, {}, e.value, e.sample);
  return out;
}

}  // namespace

BreakdownProvider hud_engine_breakdown_provider() {
  // One engine per provider: an engine is not shared between threads, and
  // each controller takes its own provider.
  auto engine = std::make_shared<HUDStatsEngine>();
  return [engine](const std::string& player,
                  const std::string& stat_id) -> std::optional<NoteBreakdown> {
    const auto b = engine->calculate_stat_breakdown(player, stat_id);
    if (!b || b->all_empty()) return std::nullopt;
    return note_breakdown(*b);
  };
}

}  // namespace velmarn
