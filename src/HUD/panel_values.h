#pragma once

// What a player panel is handed: the conversion of the resolver's results into
// panel values, and the short click codes that nine panel labels emit in place
// of their statistic ids. The HUD manager and the hand replayer both use them.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HUD/hud_stats_engine.h"
#include "shared/ordered_map.h"
#include "stats_builder/base_statistic.h"

namespace velmarn {

// A PanelStats holding this key (value 1) carries values that are not
// current: the player's last known ones, shown as such until fresh ones come.
inline constexpr std::string_view PANEL_NOT_CURRENT_KEY = "_not_current";

// Click code -> statistic id.
inline constexpr std::pair<std::string_view, std::string_view> CLICK_CODES[] = {
    {"VPIP", "vpip"},          {"PFR", "pfr"},      {"3B", "three_bet"},
    {"CB", "cbet_flop"},       {"F3B", "fold_to_three_bet"},
    {"Limp", "limp"},          {"OR", "open_raise"}, {"CB-T", "cbet_turn"},
    {"CB-R", "cbet_river"},    {"AF", "af_general"}};

// The statistic id of a click code; any other name (ids, "NOTES") unchanged.
// Exact, case-sensitive.
std::string _map_click_alias(std::string_view name);

// Each result becomes its value when its denominator is above 0, else none;
// every registered statistic without a result is none too; af_general,
// wtsd_general and wsd_general are also stored under AF, wtsd and wsd.
PanelStats _adapt_resolver_stats(const OrderedMap<std::string, StatResult>& results);

// The statistics kept only over all hands: they have no breakdown by player
// count, so a panel filtered by table size shows their all-hands values.
const std::vector<std::string>& all_hands_only_stats();
// Reads those statistics without any filter for the players (summed over
// several) into `stats`, as _adapt_resolver_stats stores them.
void add_all_hands_only_stats(PanelStats& stats, const std::vector<std::string>& names);
// The same for a map that may already hold plain values: they pass unchanged.
PanelStats _adapt_resolver_stats(const PanelStats& plain);

// Layouts and the built-in templates name two values by their panel keys
// ("fold_to_3bet", "AF"), which the registry does not know; readers of the
// resolver and of breakdowns take the registry id instead. Any other id comes
// back unchanged.
std::string registry_stat_id(std::string_view panel_key);
// The panel keys that stand for a registry id ("AF" for af_general); none
// for most ids.
std::vector<std::string> panel_keys_of(std::string_view registry_id);

}  // namespace velmarn
