#include "HUD/panel_values.h"

#include "cache_data/stats_resolver.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {

namespace {

// Keys under which the three general statistics are shown as well.
constexpr std::pair<std::string_view, std::string_view> GENERAL_COPIES[] = {
    {"af_general", "AF"}, {"wtsd_general", "wtsd"}, {"wsd_general", "wsd"}};

// Panel key -> registry id, for the keys that are no registry ids.
constexpr std::pair<std::string_view, std::string_view> PANEL_KEY_IDS[] = {
    {"AF", "af_general"},
    {"fold_to_3bet", "fold_to_three_bet"},
    {"wtsd", "wtsd_general"},
    {"wsd", "wsd_general"}};

void store(PanelStats& out, const std::string& key, std::optional<double> value) {
  out.insert_or_assign(key, value);
  for (const auto& [general, copy] : GENERAL_COPIES) {
    if (key == general) out.insert_or_assign(std::string(copy), value);
  }
}

}  // namespace

std::string _map_click_alias(std::string_view name) {
  for (const auto& [code, stat_id] : CLICK_CODES) {
    if (name == code) return std::string(stat_id);
  }
  return std::string(name);
}

PanelStats _adapt_resolver_stats(const OrderedMap<std::string, StatResult>& results) {
  PanelStats out;
  for (const auto& [key, result] : results) {
    store(out, key,
          result.denominator > 0 ? std::optional<double>(result.value) : std::nullopt);
  }
  // A statistic the read gave nothing for has no value under this filter or
  // for this hand: it is said so (none), so a panel never keeps the number of
  // an earlier filter or hand beside the new ones.
  for (const std::string& id : list_all_stat_ids()) {
    if (!out.contains(id)) store(out, id, std::nullopt);
  }
  return out;
}

const std::vector<std::string>& all_hands_only_stats() {
  static const std::vector<std::string> ids = {"af_general", "wtsd_general", "wsd_general"};
  return ids;
}

void add_all_hands_only_stats(PanelStats& stats, const std::vector<std::string>& names) {
  if (names.empty()) return;
  const OrderedMap<std::string, StatResult> results =
      names.size() == 1 ? get_stats_for_player(names.front(), all_hands_only_stats())
                        : get_aggregated_stats_for_players(names, all_hands_only_stats());
  for (const auto& [key, result] : results) {
    store(stats, key,
          result.denominator > 0 ? std::optional<double>(result.value) : std::nullopt);
  }
}

PanelStats _adapt_resolver_stats(const PanelStats& plain) {
  PanelStats out;
  for (const auto& [key, value] : plain) store(out, key, value);
  return out;
}

std::vector<std::string> panel_keys_of(std::string_view registry_id) {
  std::vector<std::string> out;
  for (const auto& [key, stat_id] : PANEL_KEY_IDS) {
    if (registry_id == stat_id) out.emplace_back(key);
  }
  return out;
}

std::string registry_stat_id(std::string_view panel_key) {
  for (const auto& [key, stat_id] : PANEL_KEY_IDS) {
    if (panel_key == key) return std::string(stat_id);
  }
  return std::string(panel_key);
}

}  // namespace velmarn
