// The registry: order, count, labels, lookups, validation of id lists, and
// the value and breakdown-row rules that need no database.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "database/hand_action_flags.h"
#include "shared/errors.h"
#include "stats_builder/_stat_factory.h"
#include "stats_builder/base_statistic.h"
#include "stats_builder/general_stats.h"
#include "stats_builder/stats_registry.h"

namespace velmarn {
namespace {

// One expected registry entry. The table below is written out apart from the registry, so a moved
// entry, changed label or changed minimum fails a test instead of passing unnoticed. Adding a
// statistic means adding its row at the same place and raising the totals in the tests below: 224
// overall, the size of its street group and the count of its kind.
struct Expected {
  const char* stat_id;
  // Compared with both the type's own name and the answer of get_label().
  const char* label;
  // The denominator at which a result counts as enough sample: 10 for the street and line
  // statistics, 50 for the three general ones.
  int min_sample_size;
};

// Every statistic in registry order with its label, exactly as shown.
const Expected REGISTRY_ORDER[] = {
    {"vpip", "VPIP", 10},
    {"pfr", "PFR", 10},
    {"three_bet", "3Bet", 10},
    {"three_bet_nai", "3Bet nAI", 10},
    {"three_bet_ai", "3Bet AI", 10},
    {"fold_to_three_bet", "Fold vs 3Bet", 10},
    {"call_vs_3bet", "Call vs 3Bet", 10},
    {"raise_nai_vs_3bet", "Raise nAI vs 3Bet", 10},
    {"raise_ai_vs_3bet", "Raise AI vs 3Bet", 10},
    {"iso_nai", "ISO nAI", 10},
    {"iso_ai", "ISO AI", 10},
    {"limp", "Limp", 10},
    {"limp_call", "Limp/Call", 10},
    {"limp_jam", "Limp/Jam", 10},
    {"limp_fold", "Limp/Fold", 10},
    {"limp_raise_nai", "Limp/Raise nAI", 10},
    {"limp_fold_vs_iso_nai", "Limp/Fold vs ISO nAI", 10},
    {"limp_fold_vs_iso_ai", "Limp/Fold vs ISO AI", 10},
    {"limp_call_vs_iso_nai", "Limp/Call vs ISO nAI", 10},
    {"limp_call_vs_iso_ai", "Limp/Call vs ISO AI", 10},
    {"open_raise", "Open Raise", 10},
    {"call_vs_or", "Call vs Open Raise", 10},
    {"open_jam", "Open Jam", 10},
    {"call_vs_open_jam", "Call vs Open Jam", 10},
    {"iso_nai_to_fold", "ISO nAI to Fold", 10},
    {"iso_nai_to_call_nai", "ISO nAI to Call nAI", 10},
    {"iso_nai_to_call_ai", "ISO nAI to Call AI", 10},
    {"cbet_flop", "Cbet Flop", 10},
    {"fold_to_cbet_flop", "Fold vs CBet Flop", 10},
    {"call_vs_cbet_flop", "Call vs CBet Flop", 10},
    {"donk_bet_flop", "Donk Bet Flop", 10},
    {"float_flop", "Float Flop", 10},
    {"limp_bet", "Limp Bet", 10},
    {"limp_bet_btn", "Limp Bet BTN", 10},
    {"limp_bet_to_fold", "Limp Bet to Fold", 10},
    {"fold_vs_limp_bet", "Fold vs Limp Bet", 10},
    {"raise_nai_vs_limp_bet", "Raise nAI vs Limp Bet", 10},
    {"call_vs_limp_bet", "Call vs Limp Bet", 10},
    {"raise_ai_vs_limp_bet", "Raise AI vs Limp Bet", 10},
    {"fold_vs_donk_bet_flop", "Fold vs Donk Bet Flop", 10},
    {"raise_nai_vs_donk_bet_flop", "Raise nAI vs Donk Bet Flop", 10},
    {"raise_ai_vs_donk_bet_flop", "Raise AI vs Donk Bet Flop", 10},
    {"call_vs_donk_bet_flop", "Call vs Donk Bet Flop", 10},
    {"raise_nai_vs_cbet_flop", "Raise nAI vs CBet Flop", 10},
    {"raise_ai_vs_cbet_flop", "Raise AI vs CBet Flop", 10},
    {"check_fold_to_cbet_flop_oop", "Check/Fold vs Cbet Flop", 10},
    {"check_call_to_cbet_flop_oop", "Check/Call vs Cbet Flop", 10},
    {"check_raise_nai_to_cbet_flop_oop", "Check/Raise nAI vs Cbet Flop", 10},
    {"check_raise_ai_to_cbet_flop_oop", "Check/Raise AI vs Cbet Flop", 10},
    {"check_raise_ai_limped_pot", "Check/Raise AI Limped Pot", 10},
    {"check_call_limped_pot", "Check/Call Limped Pot", 10},
    {"check_fold_limped_pot", "Check/Fold Limped Pot", 10},
    {"check_raise_nai_limped_pot", "Check/Raise nAI Limped Pot", 10},
    {"cbet_flop_to_fold", "Cbet Flop to Fold", 10},
    {"cbet_flop_to_call_nai", "Cbet Flop to Call nAI", 10},
    {"cbet_flop_to_call_ai", "Cbet Flop to Call AI", 10},
    {"cbet_flop_to_raise_nai", "Cbet Flop to Raise nAI", 10},
    {"cbet_flop_to_raise_ai", "Cbet Flop to Raise AI", 10},
    {"donk_bet_flop_to_fold", "Donk Bet Flop to Fold", 10},
    {"donk_bet_flop_to_call_nai", "Donk Bet Flop to Call nAI", 10},
    {"donk_bet_flop_to_call_ai", "Donk Bet Flop to Call AI", 10},
    {"donk_bet_flop_to_raise_nai", "Donk Bet Flop to Raise nAI", 10},
    {"donk_bet_flop_to_raise_ai", "Donk Bet Flop to Raise AI", 10},
    {"limp_bet_to_call_nai", "Limp Bet to Call nAI", 10},
    {"limp_bet_to_call_ai", "Limp Bet to Call AI", 10},
    {"limp_bet_to_raise_nai", "Limp Bet to Raise nAI", 10},
    {"limp_bet_to_raise_ai", "Limp Bet to Raise AI", 10},
    {"cbet_flop_ip", "Cbet Flop IP", 10},
    {"cbet_flop_oop", "Cbet Flop OOP", 10},
    {"cbet_flop_success", "Cbet Flop Success", 10},
    {"cbet_flop_ip_success", "Cbet Flop IP Success", 10},
    {"cbet_flop_oop_success", "Cbet Flop OOP Success", 10},
    {"bet_vs_missed_cbet_flop", "Bet vs Missed Cbet Flop", 10},
    {"bet_vs_missed_cbet_flop_success", "Bet vs Missed Cbet Flop Success", 10},
    {"bet_vs_missed_cbet_flop_to_fold", "Bet vs Missed Cbet Flop to Fold", 10},
    {"bet_vs_missed_cbet_flop_to_call", "Bet vs Missed Cbet Flop to Call", 10},
    {"bet_vs_missed_cbet_flop_to_raise_nai", "Bet vs Missed Cbet Flop to Raise nAI", 10},
    {"bet_vs_missed_cbet_flop_to_raise_ai", "Bet vs Missed Cbet Flop to Raise AI", 10},
    {"missed_cbet_flop", "Missed Cbet Flop", 10},
    {"missed_cbet_flop_to_fold", "Missed Cbet Flop to Fold", 10},
    {"missed_cbet_flop_to_call", "Missed Cbet Flop to Call", 10},
    {"missed_cbet_flop_to_raise_nai", "Missed Cbet Flop to Raise nAI", 10},
    {"missed_cbet_flop_to_raise_ai", "Missed Cbet Flop to Raise AI", 10},
    {"cbet_turn", "Cbet Turn (Double Barrel)", 10},
    {"fold_to_cbet_turn", "Fold vs Cbet Turn", 10},
    {"donk_bet_turn", "Donk Bet Turn", 10},
    {"double_barrel_limp_bet", "Double Barrel Limp Bet", 10},
    {"double_barrel_limp_bet_btn", "Double Barrel Limp Bet BTN", 10},
    {"call_vs_double_barrel_limp_bet", "Call vs Double Barrel Limp Bet", 10},
    {"fold_vs_double_barrel_limp_bet", "Fold vs Double Barrel Limp Bet", 10},
    {"raise_ai_vs_double_barrel_limp_bet", "Raise AI vs Double Barrel Limp Bet", 10},
    {"raise_nai_vs_double_barrel_limp_bet", "Raise nAI vs Double Barrel Limp Bet", 10},
    {"fold_vs_donk_bet_turn", "Fold vs Donk Bet Turn", 10},
    {"raise_nai_vs_donk_bet_turn", "Raise nAI vs Donk Bet Turn", 10},
    {"raise_ai_vs_donk_bet_turn", "Raise AI vs Donk Bet Turn", 10},
    {"call_vs_donk_bet_turn", "Call vs Donk Bet Turn", 10},
    {"check_call_vs_double_barrel_limp_bet", "Check/Call vs Double Barrel Limp Bet", 10},
    {"check_raise_nai_vs_double_barrel_limp_bet", "Check/Raise nAI vs Double Barrel Limp Bet", 10},
    {"check_raise_ai_vs_double_barrel_limp_bet", "Check/Raise AI vs Double Barrel Limp Bet", 10},
    {"check_fold_vs_double_barrel_limp_bet", "Check/Fold vs Double Barrel Limp Bet", 10},
    {"call_vs_cbet_turn", "Call vs Cbet Turn", 10},
    {"raise_nai_vs_cbet_turn", "Raise nAI vs Cbet Turn", 10},
    {"raise_ai_vs_cbet_turn", "Raise AI vs Cbet Turn", 10},
    {"check_call_vs_cbet_turn", "Check/Call vs Cbet Turn", 10},
    {"check_raise_nai_vs_cbet_turn", "Check/Raise nAI vs Cbet Turn", 10},
    {"check_raise_ai_vs_cbet_turn", "Check/Raise AI vs Cbet Turn", 10},
    {"check_fold_vs_cbet_turn", "Check/Fold vs Cbet Turn", 10},
    {"delayed_cbet_turn", "Delayed CBet Turn", 10},
    {"call_vs_delayed_cbet", "Call vs Delayed CBet", 10},
    {"fold_vs_delayed_cbet", "Fold vs Delayed CBet", 10},
    {"raise_ai_vs_delayed_cbet", "Raise AI vs Delayed CBet", 10},
    {"raise_nai_vs_delayed_cbet", "Raise nAI vs Delayed CBet", 10},
    {"check_call_vs_delayed_cbet", "Check/Call vs Delayed Cbet", 10},
    {"check_raise_nai_vs_delayed_cbet", "Check/Raise nAI vs Delayed Cbet", 10},
    {"check_raise_ai_vs_delayed_cbet", "Check/Raise AI vs Delayed Cbet", 10},
    {"check_fold_vs_delayed_cbet", "Check/Fold vs Delayed Cbet", 10},
    {"probe_bet_turn", "Probe Bet Turn", 10},
    {"call_vs_probe_bet", "Call vs Probe Bet", 10},
    {"fold_vs_probe_bet", "Fold vs Probe Bet", 10},
    {"raise_ai_vs_probe_bet", "Raise AI vs Probe Bet", 10},
    {"raise_nai_vs_probe_bet", "Raise nAI vs Probe Bet", 10},
    {"check_call_vs_probe_bet", "Check/Call vs Probe Bet", 10},
    {"check_raise_nai_vs_probe_bet", "Check/Raise nAI vs Probe Bet", 10},
    {"check_raise_ai_vs_probe_bet", "Check/Raise AI vs Probe Bet", 10},
    {"check_fold_vs_probe_bet", "Check/Fold vs Probe Bet", 10},
    {"cbet_turn_to_fold", "Cbet Turn to Fold", 10},
    {"cbet_turn_to_call_nai", "Cbet Turn to Call nAI", 10},
    {"cbet_turn_to_call_ai", "Cbet Turn to Call AI", 10},
    {"cbet_turn_to_raise_nai", "Cbet Turn to Raise nAI", 10},
    {"cbet_turn_to_raise_ai", "Cbet Turn to Raise AI", 10},
    {"donk_bet_turn_to_fold", "Donk Bet Turn to Fold", 10},
    {"donk_bet_turn_to_call_nai", "Donk Bet Turn to Call nAI", 10},
    {"donk_bet_turn_to_call_ai", "Donk Bet Turn to Call AI", 10},
    {"donk_bet_turn_to_raise_nai", "Donk Bet Turn to Raise nAI", 10},
    {"donk_bet_turn_to_raise_ai", "Donk Bet Turn to Raise AI", 10},
    {"double_barrel_limp_turn_to_fold", "Double Barrel Limp Turn to Fold", 10},
    {"double_barrel_limp_turn_to_call_nai", "Double Barrel Limp Turn to Call nAI", 10},
    {"double_barrel_limp_turn_to_call_ai", "Double Barrel Limp Turn to Call AI", 10},
    {"double_barrel_limp_turn_to_raise_nai", "Double Barrel Limp Turn to Raise nAI", 10},
    {"double_barrel_limp_turn_to_raise_ai", "Double Barrel Limp Turn to Raise AI", 10},
    {"cbet_turn_ip", "Cbet Turn IP", 10},
    {"cbet_turn_oop", "Cbet Turn OOP", 10},
    {"cbet_turn_success", "Cbet Turn Success", 10},
    {"cbet_turn_ip_success", "Cbet Turn IP Success", 10},
    {"cbet_turn_oop_success", "Cbet Turn OOP Success", 10},
    {"bet_vs_missed_cbet_turn", "Bet vs Missed Cbet Turn", 10},
    {"bet_vs_missed_cbet_turn_success", "Bet vs Missed Cbet Turn Success", 10},
    {"bet_vs_missed_cbet_turn_to_fold", "Bet vs Missed Cbet Turn to Fold", 10},
    {"bet_vs_missed_cbet_turn_to_call", "Bet vs Missed Cbet Turn to Call", 10},
    {"bet_vs_missed_cbet_turn_to_raise_nai", "Bet vs Missed Cbet Turn to Raise nAI", 10},
    {"bet_vs_missed_cbet_turn_to_raise_ai", "Bet vs Missed Cbet Turn to Raise AI", 10},
    {"missed_cbet_turn", "Missed Cbet Turn", 10},
    {"missed_cbet_turn_to_fold", "Missed Cbet Turn to Fold", 10},
    {"missed_cbet_turn_to_call", "Missed Cbet Turn to Call", 10},
    {"missed_cbet_turn_to_raise_nai", "Missed Cbet Turn to Raise nAI", 10},
    {"missed_cbet_turn_to_raise_ai", "Missed Cbet Turn to Raise AI", 10},
    {"cbet_river", "Cbet River (Triple Barrel)", 10},
    {"fold_to_cbet_river", "Fold vs Cbet River", 10},
    {"donk_bet_river", "Donk Bet River", 10},
    {"call_vs_cbet_river", "Call vs Cbet River", 10},
    {"raise_nai_vs_cbet_river", "Raise nAI vs Cbet River", 10},
    {"raise_ai_vs_cbet_river", "Raise AI vs Cbet River", 10},
    {"check_call_vs_cbet_river", "Check/Call vs Cbet River", 10},
    {"check_raise_nai_vs_cbet_river", "Check/Raise nAI vs Cbet River", 10},
    {"check_raise_ai_vs_cbet_river", "Check/Raise AI vs Cbet River", 10},
    {"check_fold_vs_cbet_river", "Check/Fold vs Cbet River", 10},
    {"fold_vs_donk_bet_river", "Fold vs Donk Bet River", 10},
    {"raise_nai_vs_donk_bet_river", "Raise nAI vs Donk Bet River", 10},
    {"raise_ai_vs_donk_bet_river", "Raise AI vs Donk Bet River", 10},
    {"call_vs_donk_bet_river", "Call vs Donk Bet River", 10},
    {"triple_barrel_limp_bet", "Triple Barrel Limp Bet", 10},
    {"triple_barrel_limp_bet_btn", "Triple Barrel Limp Bet BTN", 10},
    {"check_call_vs_triple_barrel_limp_bet", "Check/Call vs Triple Barrel Limp Bet", 10},
    {"check_raise_nai_vs_triple_barrel_limp_bet", "Check/Raise nAI vs Triple Barrel Limp Bet", 10},
    {"check_raise_ai_vs_triple_barrel_limp_bet", "Check/Raise AI vs Triple Barrel Limp Bet", 10},
    {"check_fold_vs_triple_barrel_limp_bet", "Check/Fold vs Triple Barrel Limp Bet", 10},
    {"call_vs_triple_barrel_limp_bet", "Call vs Triple Barrel Limp Bet", 10},
    {"raise_nai_vs_triple_barrel_limp_bet", "Raise nAI vs Triple Barrel Limp Bet", 10},
    {"raise_ai_vs_triple_barrel_limp_bet", "Raise AI vs Triple Barrel Limp Bet", 10},
    {"fold_vs_triple_barrel_limp_bet", "Fold vs Triple Barrel Limp Bet", 10},
    {"cbet_river_to_fold", "Cbet River to Fold", 10},
    {"cbet_river_to_call_nai", "Cbet River to Call nAI", 10},
    {"cbet_river_to_call_ai", "Cbet River to Call AI", 10},
    {"cbet_river_to_raise_nai", "Cbet River to Raise nAI", 10},
    {"cbet_river_to_raise_ai", "Cbet River to Raise AI", 10},
    {"donk_bet_river_to_fold", "Donk Bet River to Fold", 10},
    {"donk_bet_river_to_call_nai", "Donk Bet River to Call nAI", 10},
    {"donk_bet_river_to_call_ai", "Donk Bet River to Call AI", 10},
    {"donk_bet_river_to_raise_nai", "Donk Bet River to Raise nAI", 10},
    {"donk_bet_river_to_raise_ai", "Donk Bet River to Raise AI", 10},
    {"triple_barrel_limp_river_to_fold", "Triple Barrel Limp Bet River to Fold", 10},
    {"triple_barrel_limp_river_to_call_nai", "Triple Barrel Limp Bet River to Call nAI", 10},
    {"triple_barrel_limp_river_to_call_ai", "Triple Barrel Limp Bet River to Call AI", 10},
    {"triple_barrel_limp_river_to_raise_nai", "Triple Barrel Limp Bet River to Raise nAI", 10},
    {"triple_barrel_limp_river_to_raise_ai", "Triple Barrel Limp Bet River to Raise AI", 10},
    {"cbet_river_ip", "Cbet River IP", 10},
    {"cbet_river_oop", "Cbet River OOP", 10},
    {"cbet_river_success", "Cbet River Success", 10},
    {"cbet_river_ip_success", "Cbet River IP Success", 10},
    {"cbet_river_oop_success", "Cbet River OOP Success", 10},
    {"bet_vs_missed_cbet_river", "Bet vs Missed Cbet River", 10},
    {"bet_vs_missed_cbet_river_success", "Bet vs Missed Cbet River Success", 10},
    {"bet_vs_missed_cbet_river_to_fold", "Bet vs Missed Cbet River to Fold", 10},
    {"bet_vs_missed_cbet_river_to_call", "Bet vs Missed Cbet River to Call", 10},
    {"bet_vs_missed_cbet_river_to_raise_nai", "Bet vs Missed Cbet River to Raise nAI", 10},
    {"bet_vs_missed_cbet_river_to_raise_ai", "Bet vs Missed Cbet River to Raise AI", 10},
    {"missed_cbet_river", "Missed Cbet River", 10},
    {"missed_cbet_river_to_fold", "Missed Cbet River to Fold", 10},
    {"missed_cbet_river_to_call", "Missed Cbet River to Call", 10},
    {"missed_cbet_river_to_raise_nai", "Missed Cbet River to Raise nAI", 10},
    {"missed_cbet_river_to_raise_ai", "Missed Cbet River to Raise AI", 10},
    {"xxb_raised_pot", "XXB Raised Pot", 10},
    {"xbx_raised_pot", "XBX Raised Pot", 10},
    {"bxx_raised_pot", "BXX Raised Pot", 10},
    {"bbx_raised_pot", "BBX Raised Pot", 10},
    {"bxb_raised_pot", "BXB Raised Pot", 10},
    {"xxb_limped_pot", "XXB Limped Pot", 10},
    {"xbx_limped_pot", "XBX Limped Pot", 10},
    {"bxx_limped_pot", "BXX Limped Pot", 10},
    {"bbx_limped_pot", "BBX Limped Pot", 10},
    {"bxb_limped_pot", "BXB Limped Pot", 10},
    {"af_general", "AF (General)", 50},
    {"wtsd_general", "WTSD (General)", 50},
    {"wsd_general", "WSD (General)", 50},
};

// Walks table and registry side by side, so an entry in the wrong place fails even when its
// contents are right.
TEST(StatsRegistry, HoldsEveryStatisticInOrderWithItsLabel) {
  // Must be an ASSERT: the loop runs over the table and indexes types() with the same i, which
  // would run past the end of a shorter registry.
  ASSERT_EQ(STAT_REGISTRY.size(), std::size(REGISTRY_ORDER));
  // The literal total catches an entry dropped from the registry and the table together, which
  // comparing their sizes would let pass.
  ASSERT_EQ(ALL_STATS.size(), 224u);
  for (std::size_t i = 0; i < std::size(REGISTRY_ORDER); ++i) {
    const StatType* t = STAT_REGISTRY.types()[i];
    SCOPED_TRACE(REGISTRY_ORDER[i].stat_id);
    EXPECT_EQ(t->stat_id, REGISTRY_ORDER[i].stat_id);
    EXPECT_EQ(t->name, REGISTRY_ORDER[i].label);
    // Checked besides the name because get_label() falls back to a title-cased id when it knows no
    // label: "three_bet" would then read "Three Bet" instead of "3Bet".
    EXPECT_EQ(get_label(t->stat_id), REGISTRY_ORDER[i].label);
    EXPECT_EQ(t->min_sample_size, REGISTRY_ORDER[i].min_sample_size);
    // Compares pointers: find() must return the registry's own object and not an equal one.
    EXPECT_EQ(STAT_REGISTRY.find(t->stat_id), t);
  }
  EXPECT_EQ(STAT_REGISTRY.types().front()->stat_id, "vpip");
  EXPECT_EQ(STAT_REGISTRY.types().back()->stat_id, "wsd_general");
}

// The street groups, laid end to end, must give back the registry itself. Their sizes add up to
// the total: 27 + 56 + 73 + 55 + 10 + 3 = 224.
TEST(StatsRegistry, StreetGroupsSplitTheRegistryInOrder) {
  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"preflop", 27}, {"flop", 56}, {"turn", 73}, {"river", 55}, {"lines", 10}, {"general", 3}};
  // Stops the test on a wrong number of groups, since the loop indexes groups() by the expected
  // list.
  ASSERT_EQ(STATS_BY_STREET.groups().size(), sizes.size());
  std::vector<const StatType*> joined;
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    const auto& [key, group] = STATS_BY_STREET.groups()[g];
    EXPECT_EQ(key, sizes[g].first);
    EXPECT_EQ(group.size(), sizes[g].second) << key;
    // The group key and each statistic's own street field are separate data and have to agree.
    for (const auto* t : group) EXPECT_EQ(t->street, key);
    joined.insert(joined.end(), group.begin(), group.end());
  }
  // Compares pointers in order, so a statistic that is missing, present twice or moved to another
  // place in the groups shows here even if all the sizes match.
  EXPECT_EQ(joined, STAT_REGISTRY.types());
  // The per-street lists are separate objects from the groups above, so their sizes are checked on
  // their own.
  EXPECT_EQ(FLOP_STATS.size(), 56u);
  EXPECT_EQ(TURN_STATS.size(), 73u);
  EXPECT_EQ(RIVER_STATS.size(), 55u);
}

// Sorts the registry into its three kinds and checks what each kind must carry. Factory-made and
// hand-written flag types together are 142 + 69 = 211, which is the four street groups (27 + 56 +
// 73 + 55); the 10 line and 3 general ones complete the 224.
TEST(StatsRegistry, KindsOfStatisticTypes) {
  int factory = 0, hand_written = 0, declared = 0, lines = 0, general = 0;
  for (const auto* t : STAT_REGISTRY) {
    switch (t->kind) {
      // The conditional in the next line picks one of the two counters itself, not a copy, so the
      // increment after the parentheses reaches the chosen variable.
      case StatKind::Flag:
        (t->flag.factory_made ? factory : hand_written)++;
        // Counts factory-made and hand-written types alike; the total expected below is written as
        // 142 + 7 for that reason.
        if (t->flag.dimensional) ++declared;
        // Has to stop the test when unset, because the optional is dereferenced just below.
        ASSERT_TRUE(t->sample_conditions.has_value()) << t->stat_id;
        // The sample hands are the hands the numerator counts.
        EXPECT_EQ(*t->sample_conditions, numerator_terms(t->flag)) << t->stat_id;
        EXPECT_FALSE(t->flag.success.empty()) << t->stat_id;
        // Compares two booleans, so the rule holds both ways: a factory-made type must be named
        // after its id with "_generated" added, and a hand-written one must not be.
        EXPECT_EQ(t->type_name == t->stat_id + "_generated", t->flag.factory_made) << t->stat_id;
        break;
      case StatKind::Line:
        ++lines;
        // A line type must leave the optional unset, which is different from setting it to an
        // empty list.
        EXPECT_FALSE(t->sample_conditions.has_value());
        break;
      case StatKind::General:
        ++general;
        // General types do need conditions, and at least one; the ASSERT guards the access on the
        // next line.
        ASSERT_TRUE(t->sample_conditions.has_value());
        EXPECT_FALSE(t->sample_conditions->empty()) << t->stat_id;
        break;
    }
  }
  EXPECT_EQ(factory, 142);
  EXPECT_EQ(hand_written, 69);
  EXPECT_EQ(declared, 142 + 7);
  EXPECT_EQ(lines, 10);
  EXPECT_EQ(general, 3);
  // One name of each sort: a hand-written class name, a factory name formed from the id, and a
  // line class name.
  EXPECT_EQ(STAT_REGISTRY.find("vpip")->type_name, "VPIPStatistic");
  EXPECT_EQ(STAT_REGISTRY.find("three_bet_nai")->type_name, "three_bet_nai_generated");
  EXPECT_EQ(STAT_REGISTRY.find("xxb_raised_pot")->type_name, "XXBRaisedPotStatistic");
}

// Searches the column table for an exact name and returns a pointer into it, or null when no
// column has that name. The condition test below relies on the null to notice a misspelt column.
const FlagColumn* flag_column(const std::string& name) {
  for (const auto& c : HAND_ACTION_FLAGS_COLUMNS) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Every column a definition reads exists in hand_action_flags, and each term
// uses it the way its kind allows (a flag tested as a flag, a word column
// compared with words, a name column with the row's player).
TEST(StatDefinitions, ConditionsReadExistingColumnsByKind) {
  using K = FlagColumnKind;
  // The only pattern searched for inside a term. The \b keeps it from starting in the middle of a
  // longer word: in "hf.x" the f follows a letter, so nothing matches there.
  static const RE2 column_ref(R"(\bf\.(\w+))");
  // This and the patterns below are used with FullMatch, which anchors both ends. "f.is_limper"
  // therefore fits this one, while "NOT f.is_limper" fits only the next.
  static const RE2 bare(R"(f\.(\w+))");
  static const RE2 negated(R"(NOT f\.(\w+))");
  static const RE2 not_true(R"(f\.(\w+) IS NOT TRUE)");
  // Has two capture groups, the column and the repeated tail of the list, so the call must pass
  // two targets. For "f.turn_resp_action IN ('call', 'calls')" the first group is
  // turn_resp_action.
  static const RE2 words(R"(f\.(\w+) IN \('[a-z]+'(, '[a-z]+')*\))");
  // Captures the operator as its second group, so = and <> share one pattern.
  static const RE2 player(R"(f\.(\w+) (=|<>) f\.player_name)");
  static const RE2 nullness(R"(f\.(\w+) IS (NOT )?NULL)");
  // Has no capture group, which is why it is matched without targets below; only the form of the
  // value is checked, as capitals, digits and plus signs.
  static const RE2 position(R"(f\.position = '[A-Z+0-9]+')");

  // Counts the terms looked at, so that the final check can tell a real pass from loops that had
  // nothing to do.
  int checked = 0;
  for (const auto* t : STAT_REGISTRY) {
    // Only flag types keep population and success lists. Their sample_conditions are read below
    // without a test for being set, a rule that KindsOfStatisticTypes asserts.
    if (t->kind != StatKind::Flag) continue;
    // A copy, so appending the other two lists leaves the registered definition unchanged. The
    // sample conditions repeat the numerator terms, so many terms are checked and counted twice.
    std::vector<std::string> terms = t->flag.population;
    terms.insert(terms.end(), t->flag.success.begin(), t->flag.success.end());
    terms.insert(terms.end(), t->sample_conditions->begin(), t->sample_conditions->end());
    for (const auto& term : terms) {
      SCOPED_TRACE(t->stat_id + ": " + term);
      ASSERT_FALSE(term.empty());
      // A view of term, not a copy. FindAndConsume moves it past each match, so term must stay
      // alive while the loop runs.
      re2::StringPiece in(term);
      std::string name;
      // Finds every column a term names, also those in the middle of a longer condition that none
      // of the full patterns fits. The loop ends when no reference is left in the rest.
      while (RE2::FindAndConsume(&in, column_ref, &name)) {
        EXPECT_NE(flag_column(name), nullptr) << name;
      }
      std::string col;
      std::string op;
      std::string dummy;
      // The branches cannot steal terms from each other, because each pattern must cover the whole
      // term. A bare column is the positive test, allowed for plain flags and for all-in columns.
      if (RE2::FullMatch(term, bare, &col)) {
        const auto k = flag_column(col)->kind;
        EXPECT_TRUE(k == K::Flag || k == K::AllIn) << col;
      } else if (RE2::FullMatch(term, negated, &col)) {
        // Only plain flags may be negated with NOT. In SQL, NOT of a null is null again and a
        // condition drops the row, while IS NOT TRUE holds for both false and null; all-in columns
        // must use that second form.
        EXPECT_EQ(flag_column(col)->kind, K::Flag) << col;
      } else if (RE2::FullMatch(term, not_true, &col)) {
        EXPECT_EQ(flag_column(col)->kind, K::AllIn) << col;
      } else if (RE2::FullMatch(term, words, &col, &dummy)) {
        // Lists of quoted words belong to word columns alone; a flag or a name compared this way
        // fails here.
        EXPECT_EQ(flag_column(col)->kind, K::Word) << col;
      } else if (RE2::FullMatch(term, player, &col, &op) ||
                 RE2::FullMatch(term, nullness, &col, &dummy)) {
        // Reached from two patterns, the comparison with the row's player and the null test, both
        // of which make sense only for a column that holds a name.
        EXPECT_EQ(flag_column(col)->kind, K::Name) << col;
      } else {
        // Conditions that look into actions, or the position and the
        // alternatives of a sample list.
        EXPECT_TRUE(term.find("EXISTS") != std::string::npos ||
                    term.find("SELECT") != std::string::npos || RE2::FullMatch(term, position) ||
                    term.find(" OR ") != std::string::npos)
            << "unrecognised term";
      }
      // Runs for every term that gets this far, including those accepted by the last branch.
      ++checked;
    }
  }
  // A low bound and not an exact total, so definitions can change without touching it while an
  // empty or skipped registry still fails.
  EXPECT_GT(checked, 1000);
}

// Each lookup builds a new statistic owned by the caller, so two requests for the same id never
// share an object.
TEST(StatsRegistry, LookupsMakeNewInstances) {
  auto a = get_stat("vpip");
  // Takes the id like get_stat(), not the label "VPIP".
  auto b = get_stat_by_name("vpip");
  // Both must be non-null before the members are used below.
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->name(), "VPIP");
  // A fresh instance has no connection bound to it.
  EXPECT_EQ(a->connection(), nullptr);
  // An unknown id gives null and no exception; callers wanting an error use assert_known_stats().
  EXPECT_EQ(get_stat("no_such_stat"), nullptr);

  // "postflop" is no group key, and an unknown street gives an empty list instead of an error.
  EXPECT_TRUE(get_stats_by_street("postflop").empty());
  const auto preflop = get_stats_by_street("preflop");
  ASSERT_EQ(preflop.size(), 27u);
  for (std::size_t i = 0; i < preflop.size(); ++i) {
    // The same index works for both because preflop is the first group: its 27 statistics are the
    // first 27 rows of the table.
    EXPECT_EQ(preflop[i]->stat_id(), REGISTRY_ORDER[i].stat_id);
  }

  // This list is alphabetical, unlike the registry, so it must not be used for display order.
  const auto ids = list_all_stat_ids();
  EXPECT_EQ(ids.size(), 224u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // Being sorted does not rule out equal neighbours; the set drops repeats, so keeping 224 proves
  // that every id is distinct.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 224u);
}

// A registered id gives its own label, so "vpip" is "VPIP" and not "Vpip". Otherwise underscores
// become spaces and each run of letters gets a capital first and small letters after. A digit ends
// a run, so "fold_to_3bet" gives "Fold To 3Bet" and "x2y" gives "X2Y". Capitals inside a run are
// lowered: "AF" becomes "Af". An empty id stays empty.
TEST(StatsRegistry, LabelFallsBackToTitleCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vpip", "VPIP"}, {"fold_to_3bet", "Fold To 3Bet"},
      {"AF", "Af"},     {"some_UNKNOWN_id", "Some Unknown Id"},
      {"x2y", "X2Y"},   {"", ""},
  };
  for (const auto& [id, label] : cases) EXPECT_EQ(get_label(id), label) << id;
}

TEST(StatsRegistry, AssertKnownStatsNamesTheUnknownIdsSorted) {
  EXPECT_NO_THROW(assert_known_stats({"vpip", "pfr", "wsd_general"}));
  // The result is a set, so "zz" and "aa" come back in alphabetical order whatever the input
  // order, and the known "vpip" is left out.
  EXPECT_EQ(unknown_stat_ids({"vpip", "zz", "aa"}), (std::set<std::string>{"aa", "zz"}));
  // A try block instead of EXPECT_THROW, because the exact message is part of what is checked.
  try {
    // The second argument names the list being validated and appears in square brackets in the
    // message. All unknown ids are reported at once, not just the first one found.
    assert_known_stats({"vpip", "zz_missing", "aa_missing"}, "PREFLOP_PHASE_IDS");
    // Reached only when nothing was thrown; it records the failure and leaves the test.
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(),
                 "Stat ID non registrati [PREFLOP_PHASE_IDS]: ['aa_missing', 'zz_missing']");
  }
  try {
    // Without a list name the message has no brackets, not an empty pair.
    assert_known_stats({"nope"});
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Stat ID non registrati: ['nope']");
  }
}

// Building a registry with a repeated id must throw from the constructor, so no registry with an
// ambiguous lookup can come into being.
TEST(StatsRegistry, DuplicateIdStopsTheLoad) {
  // A copy of the full list, so adding the repeat does not disturb the shared one. The added
  // pointer is the very type already in the list.
  std::vector<const StatType*> types = ALL_STATS;
  types.push_back(STAT_REGISTRY.find("cbet_flop"));
  try {
    StatRegistry registry(types);
    FAIL() << "no error";
  } catch (const ValueError& e) {
    // Only the repeated id is named, not the 223 others.
    EXPECT_STREQ(e.what(), "Duplicate stat_id values in registry: {'cbet_flop'}");
  }
}

// A percentage is 100 * numerator / denominator rounded to two decimals: 1 of 3 gives 33.33 and 2
// of 3 gives 66.67. A denominator of 0 gives 0.0 whatever the numerator, so 7 over 0 is neither
// infinite nor an error.
TEST(StatValues, PercentageAndRatioRules) {
  const struct {
    std::int64_t num, den;
    double value;
  } percentages[] = {{1, 3, 33.33}, {2, 3, 66.67}, {5, 5, 100.0}, {0, 0, 0.0},
                     {3, 12, 25.0}, {1, 8, 12.5},  {7, 0, 0.0}};
  for (const auto& c : percentages) {
    // EXPECT_EQ compares doubles exactly, so the function must return the very double that the
    // literal stands for, with no tolerance.
    EXPECT_EQ(percentage_value(c.num, c.den), c.value) << c.num << "/" << c.den;
  }
  // Rounded on the exact double, exact ties to even.
  EXPECT_EQ(round_2(0.125), 0.12);
  // Also an exact tie, 37.5 hundredths, which goes to the even 38. Rounding halves up would give
  // 0.38 as well, so it takes the 0.125 above, 12.5 hundredths going down to 12, to tell the two
  // rules apart.
  EXPECT_EQ(round_2(0.375), 0.38);
  EXPECT_EQ(round_2(2.675), 2.67);  // the double is just below 2.675
  EXPECT_EQ(round_2(1.005), 1.0);   // likewise below

  // A ratio, not a percentage, and its zero rule differs: with denominator 0 the numerator is the
  // value, so 7 over 0 is 7.0 here and 0.0 above.
  EXPECT_EQ(aggression_factor_value(7, 0), 7.0);
  EXPECT_EQ(aggression_factor_value(3, 2), 1.5);
  EXPECT_EQ(aggression_factor_value(0, 0), 0.0);
  // 0.666... is rounded to two decimals like the percentages.
  EXPECT_EQ(aggression_factor_value(2, 3), 0.67);
}

TEST(StatValues, BuildResultAndSampleRule) {
  auto stat = get_stat("cbet_flop");
  // Nine successes out of nine are still too few: the denominator decides, and cbet_flop needs 10.
  StatResult r = stat->_build_result(9, 9);
  EXPECT_FALSE(r.enough_sample);
  // Exactly the minimum is enough, even with only 3 successes. The value is 100 * 3 / 10 = 30.0
  // and the sample size is the denominator.
  r = stat->_build_result(3, 10);
  EXPECT_TRUE(r.enough_sample);
  EXPECT_EQ(r.stat_id, "cbet_flop");
  EXPECT_EQ(r.value, 30.0);
  EXPECT_EQ(r.sample_size, 10);
  // No filters were passed, so the result must carry none of them.
  EXPECT_FALSE(r.position || r.stack_range || r.player_count);
}

// A breakdown row: position, stack range, player count, the three grouping
// flags, numerator, denominator.
QueryRow grouping_row(std::optional<std::string> pos, std::optional<std::string> stack,
                      std::optional<std::string> pc, int gp, int gs, int gc, int num, int den) {
  // All values travel as text, the numbers included, and an unset optional stands for a null
  // column. A grouping flag of 1 means the row is summed over that dimension, and 0 means it holds
  // for one value of it.
  return {pos,
          stack,
          pc,
          std::to_string(gp),
          std::to_string(gs),
          std::to_string(gc),
          std::to_string(num),
          std::to_string(den)};
}

// The finer the row, the more hands it needs. Depth is the number of grouping flags that are 0,
// and the minimum denominators for depths 0 to 3 are 10, 20, 30 and 50. Each depth is tried just
// below its limit, where the row is dropped, and exactly on it, where it is kept.
TEST(StatValues, BreakdownRowsNeedTheMinimumDenominatorOfTheirDepth) {
  auto stat = get_stat("cbet_flop");
  // The row handling belongs to flag-based statistics, so the base pointer is cast down. The
  // pointer is borrowed: stat keeps ownership and must outlive it.
  auto* flag = dynamic_cast<FlagBasedStatistic*>(stat.get());
  ASSERT_NE(flag, nullptr);
  const struct {
    int gp, gs, gc, den;
    bool kept;
  } cases[] = {
      {1, 1, 1, 9, false},  {1, 1, 1, 10, true}, {0, 1, 1, 19, false}, {1, 0, 1, 20, true},
      {0, 0, 1, 29, false}, {1, 0, 0, 30, true}, {0, 0, 0, 49, false}, {0, 0, 0, 50, true},
  };
  // The numerator is 1 throughout, so only the flags and the denominator decide whether a row is
  // kept.
  for (const auto& c : cases) {
    const auto r = flag->_process_grouping_row(
        grouping_row("BTN", "90-120 BB", "6", c.gp, c.gs, c.gc, 1, c.den));
    EXPECT_EQ(r.has_value(), c.kept) << c.gp << c.gs << c.gc << " " << c.den;
  }
  // Aggregated over position and player count, not over stack range.
  const auto r = flag->_process_grouping_row(
      grouping_row(std::nullopt, "90-120 BB", std::nullopt, 1, 0, 1, 5, 20));
  // Kept because 20 is just enough for a row split by one dimension; it must hold a value before
  // the fields are read.
  ASSERT_TRUE(r);
  // The null position becomes an unset one, so a reader can tell a total over positions from a row
  // for a single position.
  EXPECT_EQ(r->position, std::nullopt);
  EXPECT_EQ(r->stack_range, "90-120 BB");
  EXPECT_EQ(r->player_count, std::nullopt);
  // 100 * 5 / 20.
  EXPECT_EQ(r->value, 25.0);
  // A null count reads as 0.
  const auto empty = flag->_process_grouping_row(
      {std::nullopt, std::nullopt, std::nullopt, "1", "1", "1", std::nullopt, std::nullopt});
  // With all three flags at 1 the row needs 10, and a null denominator read as 0 falls short, so
  // it is dropped without an error.
  EXPECT_FALSE(empty);
  // The flags count the opposite way round from the depth: three 1s mean a grand total, depth 0.
  EXPECT_EQ(_grouping_depth(1, 1, 1), 0);
  // Position and player count are 0, so two dimensions are fixed.
  EXPECT_EQ(_grouping_depth(0, 1, 0), 2);
}

// Checks the SQL a factory-made type forms from two lists of terms, success first and population
// after it in the call. The expected texts are compared character by character, so a change in
// brackets or spacing fails here too.
TEST(StatDefinitions, FactoryFormsTheDimensionalAttributes) {
  // term::on() turns a column name into a condition on the row alias: "is_cbet_flop" becomes
  // "f.is_cbet_flop".
  const StatType withpop = make_flag_stat("x_stat", "X", FLOP, 10, {term::on("is_cbet_flop")},
                                          {term::on("is_last_pfr"), term::on("reaches_flop")});
  FlagBasedStatistic s(withpop);
  // The CASE has no ELSE, so hands that miss the condition yield null, and COUNT skips nulls.
  // DISTINCT then counts each hand once. The population is repeated in front of the success group.
  EXPECT_EQ(s.dim_numerator_sql(),
            "COUNT(DISTINCT CASE WHEN ((f.is_last_pfr) AND (f.reaches_flop)) AND "
            "((f.is_cbet_flop)) THEN f.hand_id END)");
  // Needs no CASE of its own, because the population terms are handed over separately as extra
  // WHERE conditions and have already narrowed the rows.
  EXPECT_EQ(s.dim_denominator_sql(), "COUNT(DISTINCT f.hand_id)");
  EXPECT_EQ(s.dim_extra_where(), (std::vector<std::string>{"f.is_last_pfr", "f.reaches_flop"}));
  // Population first, then success, in the same order as the numerator: these are the hands listed
  // as samples.
  EXPECT_EQ(*withpop.sample_conditions,
            (std::vector<std::string>{"f.is_last_pfr", "f.reaches_flop", "f.is_cbet_flop"}));

  // No population: every hand in the denominator, the success alone above it.
  const StatType nopop = make_flag_stat("y_stat", "Y", PREFLOP, 10, {term::on("is_limper")}, {});
  FlagBasedStatistic n(nopop);
  // With no population group the success group stands alone, so one pair of brackets and the AND
  // disappear.
  EXPECT_EQ(n.dim_numerator_sql(), "COUNT(DISTINCT CASE WHEN (f.is_limper) THEN f.hand_id END)");
  EXPECT_TRUE(n.dim_extra_where().empty());
  // Given only a player, the query has no other WHERE condition. Both counts come from one pass:
  // FILTER narrows the first while the second takes every row. The player is bound as $1 and is
  // not part of the text.
  const auto q = n.build_calculate_query("p");
  EXPECT_EQ(q.text,
            "SELECT COUNT(*) FILTER (WHERE (f.is_limper)), COUNT(*) FROM hand_action_flags f "
            "WHERE f.player_name = $1");

  // Hand-written types without declared SQL have none.
  auto three_bet = get_stat("three_bet");
  // The result is tested as absent, not compared with an empty text; code that uses it has to
  // handle a type with no declared SQL.
  EXPECT_FALSE(dynamic_cast<FlagBasedStatistic&>(*three_bet).dim_numerator_sql());
}

TEST(StatDefinitions, CountsAgreeBetweenCalculateBreakdownAndBulk) {
  // Counted apart: success on any row over the population.
  const FlagDefinition& apart = STAT_REGISTRY.find("three_bet")->flag;
  // Counted apart, the two counts rest on different conditions, so neither may narrow the rows for
  // the other and row_conditions must stay empty.
  const FlagCounts calc = calculate_counts(apart);
  EXPECT_TRUE(calc.row_conditions.empty());
  // The numerator does not include f.faces_first_raise from the population: a success counts on
  // any row, also on one outside the denominator.
  EXPECT_EQ(calc.numerator, "(f.is_three_bettor) AND (NOT f.is_limper)");
  EXPECT_EQ(calc.denominator,
            "(f.faces_first_raise) AND (NOT f.is_first_pfr) AND (NOT f.is_limper)");
  // The breakdown has to use the same two conditions as the plain calculation, or its rows would
  // not add up to the same statistic.
  const FlagCounts bd = breakdown_counts(apart);
  EXPECT_EQ(bd.numerator, calc.numerator);
  EXPECT_EQ(bd.denominator, calc.denominator);
  EXPECT_TRUE(bd.row_conditions.empty());

  // Within the population over population rows.
  const FlagDefinition& within = STAT_REGISTRY.find("call_vs_cbet_turn")->flag;
  const FlagCounts w = breakdown_counts(within);
  // Counted within the population, both counts share its terms, so these move into the row
  // conditions and are applied once.
  EXPECT_EQ(w.row_conditions, within.population);
  // Empty means no further condition: every row that passed the row conditions counts.
  EXPECT_EQ(w.denominator, "");
  // Puts the row conditions back into both counts, for use where the rows have not been narrowed
  // beforehand. The denominator becomes the population alone and the numerator the population plus
  // the success group. If nothing is left to join, as for "vpip" below, the text is "TRUE", which
  // keeps the condition valid SQL.
  const auto [num, den] = folded_conditions(w);
  EXPECT_EQ(den, "(f.faces_double_barrel) AND (NOT f.player_checked_turn)");
  EXPECT_EQ(num,
            "(f.faces_double_barrel) AND (NOT f.player_checked_turn) AND "
            "((f.turn_resp_action IN ('call', 'calls')))");

  // No row conditions, no population: every row counts below.
  EXPECT_EQ(folded_conditions(breakdown_counts(STAT_REGISTRY.find("vpip")->flag)).second, "TRUE");
}

}  // namespace
}  // namespace velmarn
