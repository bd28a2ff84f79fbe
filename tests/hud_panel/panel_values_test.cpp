/*
 * Checks how resolver results become panel values and how names are mapped around them. One test
 * sends records and then plain values through _adapt_resolver_stats and looks at the values, key
 * order and size that come out. The others follow names: click codes to statistic ids, and the ids
 * in the built-in templates to entries of STAT_REGISTRY.
 */
#include <gtest/gtest.h>

#include "HUD/hud_layout_schema.h"
#include "HUD/panel_values.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

StatResult result(double value, std::int64_t denominator) {
  StatResult r;
  r.value = value;
  r.denominator = denominator;
  return r;
}

TEST(PanelValues, ResolverRecordsBecomeValuesOnlyWithOpportunities) {
  OrderedMap<std::string, StatResult> in;
  in.insert_or_assign("vpip", result(42.0, 10));
  // The denominator decides, not the value: 42.0 over 0 opportunities comes out as nullopt, while
  // 42.0 over 10 is kept.
  in.insert_or_assign("pfr", result(42.0, 0));
  in.insert_or_assign("af_general", result(2.5, 0));
  in.insert_or_assign("wtsd_general", result(30.0, 4));
  in.insert_or_assign("wsd_general", result(55.0, 4));
  const PanelStats out = _adapt_resolver_stats(in);
  EXPECT_EQ(out.at("vpip"), 42.0);
  EXPECT_EQ(out.at("pfr"), std::nullopt);
  EXPECT_EQ(out.at("af_general"), std::nullopt);
  EXPECT_EQ(out.at("AF"), std::nullopt);
  EXPECT_EQ(out.at("wtsd"), 30.0);
  EXPECT_EQ(out.at("wsd"), 55.0);
  const std::vector<std::string> keys = out.keys();
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 8),
            (std::vector<std::string>{"vpip", "pfr", "af_general", "AF", "wtsd_general", "wtsd",
                                      "wsd_general", "wsd"}));
  // Every other registered statistic is there without a value: a panel shows
  // its dash rather than the number of an earlier filter or hand.
  for (const std::string& id : list_all_stat_ids()) {
    ASSERT_TRUE(out.contains(id)) << id;
    if (!in.contains(id)) EXPECT_EQ(out.at(id), std::nullopt) << id;
  }
  // The three keys beyond the registry are the aliases AF, wtsd and wsd, which the order check
  // above finds right after their sources.
  EXPECT_EQ(out.size(), list_all_stat_ids().size() + 3);
  EXPECT_FALSE(out.contains("fold_to_3bet"));

  // Plain values carry no denominator to test, so they pass through as they are; AF is still added
  // from af_general.
  PanelStats plain;
  plain.insert_or_assign("total_hands", 120.0);
  plain.insert_or_assign("af_general", 1.5);
  const PanelStats passed = _adapt_resolver_stats(plain);
  EXPECT_EQ(passed.at("total_hands"), 120.0);
  EXPECT_EQ(passed.at("AF"), 1.5);
}

TEST(PanelValues, ClickCodes) {
  // Matching depends on case: "CB" becomes cbet_flop, but "cb" comes back as it was, like other
  // names without a code.
  const std::pair<const char*, const char*> cases[] = {
      {"VPIP", "vpip"},   {"PFR", "pfr"},         {"3B", "three_bet"},
      {"CB", "cbet_flop"}, {"F3B", "fold_to_three_bet"}, {"Limp", "limp"},
      {"OR", "open_raise"}, {"CB-T", "cbet_turn"}, {"CB-R", "cbet_river"},
      {"AF", "af_general"}, {"vpip", "vpip"},     {"cb", "cb"},
      {"NOTES", "NOTES"},  {"wtsd_general", "wtsd_general"}, {"", ""}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(_map_click_alias(name), expected) << name;
}

TEST(PanelValues, BuiltInTemplatesNameRegistryIdsAfterMapping) {
  EXPECT_EQ(registry_stat_id("fold_to_3bet"), "fold_to_three_bet");
  EXPECT_EQ(registry_stat_id("AF"), "af_general");
  EXPECT_EQ(registry_stat_id("vpip"), "vpip");
  std::vector<std::string> ids;
  for (const auto& tmpl : DEFAULT_POPUP_TEMPLATES) {
    for (const auto& tile : tmpl["tiles"]) ids.push_back(tile["stat_id"].get<std::string>());
  }
  for (const auto& tmpl : DEFAULT_MULTI_TEMPLATES) {
    for (const auto& id : tmpl["stat_ids"]) ids.push_back(id.get<std::string>());
  }
  // With no ids collected, the loop below would pass without testing anything.
  ASSERT_FALSE(ids.empty());
  for (const auto& id : ids) {
    EXPECT_TRUE(STAT_REGISTRY.contains(registry_stat_id(id))) << id;
  }
}

}  // namespace
}  // namespace velmarn
