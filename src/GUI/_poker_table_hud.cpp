// The HUD panels of the replay table: one panel per seated opponent (and the
// hero on request), filled with the statistics of the replayed hand.
#include "GUI/_poker_table.h"

namespace velmarn {

PokerTableWidget::~PokerTableWidget() = default;

void PokerTableWidget::update_player_stats(const QString& player,
                                           const ReplayerStatsPayload& stats) {
  PanelStats& merged = m_player_stats[player];
  for (const auto& [key, value] : stats.stats.values) merged.values.insert_or_assign(key, value);
  if (stats.stats.has_player_count_filter) {
    merged.has_player_count_filter = true;
    merged.player_count_filter = stats.stats.player_count_filter;
  }
  if (stats.stats.total_hands) merged.total_hands = stats.stats.total_hands;
}

void PokerTableWidget::set_hud_street(const QString& street) { m_hud_street = street; }

void PokerTableWidget::_set_hud_panels_locked(bool locked) { m_hud_locked = locked; }

void PokerTableWidget::_apply_hero_hud_visibility() {}

void PokerTableWidget::_save_hud_positions() {}

void PokerTableWidget::set_active_player_count_filter(std::optional<int> count, bool manual) {
  m_active_player_count_filter = count;
  if (manual) m_player_count_filter_is_manual = true;
}

void PokerTableWidget::hud_after_resize() {}

}  // namespace velmarn
