/*
 * Turns a player's results from the statistic classes into panel values and popup breakdowns. For
 * the panel, calculate_hud_stats picks the ids of the requested streets, gets each statistic
 * through the m_stats cache and stores what value_of returns under the panel's key. For a popup,
 * calculate_stat_breakdown takes the rows of all dimensions, drops those with a blank dimension
 * and lets _format_breakdown sort the rest into four maps. A statistic that throws is logged and
 * yields none, so the other panel values still appear.
 */
#include "HUD/hud_stats_engine.h"

#include <algorithm>

#include "config/logging_config.h"
#include "shared/hud_stat_ids.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

// Number of leading entries skipped in PREFLOP_PHASE_IDS. That list must start with the three
// general statistics, because the panel adds them separately under "AF", "wtsd" and "wsd".
constexpr std::size_t GENERAL_IN_PREFLOP_PHASE = 3;

}  // namespace

BreakdownRow breakdown_row(const StatResult& result) {
  return {result.position, result.stack_range, result.player_count, result.value,
          result.denominator};
}

std::vector<BreakdownRow> breakdown_rows(const std::vector<StatResult>& results) {
  std::vector<BreakdownRow> rows;
  rows.reserve(results.size());
  for (const auto& r : results) rows.push_back(breakdown_row(r));
  return rows;
}

// An absent dimension means an aggregate and stays; only one that is present but blank removes the
// row. Position "BTN" without a stack range is kept, "BTN" with stack range "" is dropped.
std::vector<StatResult> cells_with_known_dimensions(std::vector<StatResult> rows) {
  std::erase_if(rows, [](const StatResult& r) {
    return (r.position && r.position->empty()) || (r.stack_range && r.stack_range->empty()) ||
           (r.player_count && *r.player_count == 0);
  });
  return rows;
}

// The three general statistics are looked up once, here. If one is null, value_of reports none for
// it for the engine's whole life.
HUDStatsEngine::HUDStatsEngine()
    : m_log(get_logger("HUD.hud_stats_engine")),
      m_af(get_stat("af_general")),
      m_wtsd(get_stat("wtsd_general")),
      m_wsd(get_stat("wsd_general")) {}

std::vector<std::string> HUDStatsEngine::preflop_panel_stat_ids() {
  const auto& ids = PREFLOP_PHASE_IDS;
  return {ids.begin() + static_cast<std::ptrdiff_t>(GENERAL_IN_PREFLOP_PHASE), ids.end()};
}

std::vector<std::string> HUDStatsEngine::postflop_panel_stat_ids() {
  return POSTFLOP_PHASE_IDS;
}

std::vector<std::string> HUDStatsEngine::panel_stat_ids() {
  std::vector<std::string> ids = preflop_panel_stat_ids();
  const auto& post = POSTFLOP_PHASE_IDS;
  ids.insert(ids.end(), post.begin(), post.end());
  return ids;
}

// Creates a statistic on first use and keeps it. The caller gets a borrowed pointer that m_stats
// owns; it survives later insertions, since a rehash moves the unique_ptr and not the object.
BaseStatistic* HUDStatsEngine::statistic(const std::string& stat_id) {
  if (auto it = m_stats.find(stat_id); it != m_stats.end()) return it->second.get();
  auto stat = get_stat(stat_id);
  if (!stat) return nullptr;  // looked up again on the next use
  return m_stats.emplace(stat_id, std::move(stat)).first->second.get();
}

// Gives none in three cases: no statistic, a denominator of 0, or an exception. The denominator
// check keeps "no opportunity" apart from a real value of 0.
std::optional<double> HUDStatsEngine::value_of(BaseStatistic* stat, const std::string& stat_id,
                                               const std::string& player_name,
                                               std::optional<int> last_n_hands,
                                               std::optional<int> last_n_days,
                                               std::optional<int> player_count) {
  if (!stat) return std::nullopt;
  try {
    const StatResult r = stat->calculate(player_name, std::nullopt, std::nullopt, player_count,
                                         last_n_hands, last_n_days);
    if (r.denominator > 0) return r.value;
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Error calculating {} for {}: {}", stat_id, player_name, e.what());
  }
  return std::nullopt;
}

PanelStats HUDStatsEngine::calculate_hud_stats(const std::string& player_name,
                                               std::optional<int> last_n_hands,
                                               std::optional<int> last_n_days,
                                               std::optional<int> player_count,
                                               const std::string& streets) {
  PanelStats panel;
  // Writes the key even when the value is none, so a panel clears an old number instead of keeping
  // it.
  const auto add = [&](const std::string& key, const std::string& stat_id, BaseStatistic* stat) {
    panel.insert_or_assign(
        key, value_of(stat, stat_id, player_name, last_n_hands, last_n_days, player_count));
  };
  // A postflop request returns only the postflop ids. The general statistics, hand count,
  // "fold_to_3bet" and filter key stay absent, which tells a panel to leave them as they are.
  if (streets == "postflop") {
    for (const auto& id : postflop_panel_stat_ids()) add(id, id, statistic(id));
    return panel;
  }
  add("AF", "af_general", m_af.get());
  add("wtsd", "wtsd_general", m_wtsd.get());
  add("wsd", "wsd_general", m_wsd.get());
  // Any other text than "preflop" or "postflop" is treated like "all".
  const auto ids = streets == "preflop" ? preflop_panel_stat_ids() : panel_stat_ids();
  for (const auto& id : ids) add(id, id, statistic(id));

  std::int64_t total_hands = 0;
  // value_of discards the denominator, so VPIP is calculated here for its denominator, which
  // serves as the hand count under the same filters. The count is 0 if VPIP is unknown or throws.
  if (BaseStatistic* vpip = statistic("vpip")) {
    try {
      total_hands = vpip->calculate(player_name, std::nullopt, std::nullopt, player_count,
                                    last_n_hands, last_n_days)
                        .denominator;
    } catch (const std::exception& e) {
      VLOG_DEBUG(m_log, "VPIP denominator calculation failed for {}: {}", player_name, e.what());
      total_hands = 0;
    }
  }
  panel.insert_or_assign(PANEL_TOTAL_HANDS, static_cast<double>(total_hands));
  if (const auto* f3b = panel.get("fold_to_three_bet")) {
    // Copied first because f3b points to a value inside the map that the insert changes.
    const auto copy = *f3b;
    panel.insert_or_assign("fold_to_3bet", copy);
  }
  panel.insert_or_assign(PANEL_PLAYER_COUNT_FILTER,
                         player_count ? std::optional<double>(*player_count) : std::nullopt);
  return panel;
}

// Works on a statistic of its own and leaves m_stats untouched. No hand, day or player count limit
// applies.
std::optional<StatBreakdown> HUDStatsEngine::calculate_stat_breakdown(
    const std::string& player_name, const std::string& stat_id) {
  auto stat = get_stat(stat_id);
  if (!stat) {
    VLOG_WARNING(m_log, "Stat '{}' not found in registry.", stat_id);
    return std::nullopt;
  }
  try {
    const auto rows = cells_with_known_dimensions(stat->calculate_all_dimensions(player_name));
    return _format_breakdown(breakdown_rows(rows), stat_id);
  } catch (const std::exception& e) {
    VLOG_ERROR(m_log, "Error in breakdown for {}/{}: {}", stat_id, player_name, e.what());
    return std::nullopt;
  }
}

// The dimensions a row names decide its map: "BTN" with 6 players and no stack range goes to
// by_pos_pc under {"BTN", 6}. A missing denominator becomes a sample of 0.
StatBreakdown HUDStatsEngine::_format_breakdown(const std::vector<BreakdownRow>& rows,
                                                const std::string& stat_id) {
  StatBreakdown out;
  for (const auto& row : rows) {
    const BreakdownEntry entry{row.value, row.denominator.value_or(0)};
    const bool pos = row.position.has_value();
    const bool stack = row.stack_range.has_value();
    const bool count = row.player_count.has_value();
    // insert keeps the first row of a key.
    if (!pos) {
      if (!stack && !count) out.by_position.insert("ALL", entry);
      continue;  // stack range or player count without position: not shown
    }
    if (!stack && !count) {
      out.by_position.insert(*row.position, entry);
    } else if (!stack) {
      out.by_pos_pc.insert({*row.position, *row.player_count}, entry);
    } else if (!count) {
      out.by_pos_stack.insert({*row.position, *row.stack_range}, entry);
    } else {
      out.by_pos_pc_stack.insert({*row.position, *row.player_count, *row.stack_range}, entry);
    }
  }
  // Without an overall row, the map's first entry stands in for "ALL"; no sum over positions is
  // formed. With no position rows at all, "ALL" stays absent.
  if (!out.by_position.contains("ALL") && !out.by_position.empty()) {
    const BreakdownEntry first = out.by_position.begin()->second;
    out.by_position.insert("ALL", first);
  }
  out.stat_id = stat_id;
  return out;
}

}  // namespace velmarn
