/*
 * Holds the fixed section tables for the five report streets and the lookups that turn them into
 * display order. A street key selects one table, and walking that table's sections from top to
 * bottom gives the order of statistics, whatever order the caller's ids came in. The same file
 * maps a table-size label to the positions on offer, in two steps through a short internal key.
 * The functions keep no state of their own and only read constant tables. The section tables are
 * built during static initialization, so static initializers in other source files must not rely
 * on them being ready.
 */
#include "report/_street_sections.h"

#include <unordered_set>

#include "config/game_config.h"

namespace velmarn {

// clang-format off
const SectionLayout PREFLOP_SECTIONS = {
    {"General", {"vpip", "pfr", "open_raise", "open_jam"}},
    {"Call vs PFR", {"call_vs_or", "call_vs_open_jam"}},
    {"Isolation", {"iso_nai", "iso_ai"}},
    {"ISO Action Post", {"iso_nai_to_fold", "iso_nai_to_call_nai", "iso_nai_to_call_ai"}},
    {"Limp", {"limp", "limp_fold", "limp_call", "limp_jam", "limp_raise_nai", "limp_fold_vs_iso_nai", "limp_fold_vs_iso_ai", "limp_call_vs_iso_nai", "limp_call_vs_iso_ai"}},
    {"3bet", {"three_bet", "three_bet_nai", "three_bet_ai"}},
    {"vs 3Bet", {"fold_to_three_bet", "call_vs_3bet", "raise_nai_vs_3bet", "raise_ai_vs_3bet"}},
};

// Both the order of sections and the order of ids inside each one carry meaning, because the
// ordering function copies them as written. In "vs Limp Bet IP", for instance, the call statistic
// comes last, after both raises. An id should appear once per street: a second entry would make
// the ordering function return it twice.
const SectionLayout FLOP_SECTIONS = {
    {"Cbet Flop Action", {"cbet_flop", "cbet_flop_ip", "cbet_flop_oop", "cbet_flop_success", "cbet_flop_ip_success", "cbet_flop_oop_success"}},
    {"Cbet Flop Action Post", {"cbet_flop_to_fold", "cbet_flop_to_call_nai", "cbet_flop_to_call_ai", "cbet_flop_to_raise_nai", "cbet_flop_to_raise_ai"}},
    {"vs Cbet IP", {"fold_to_cbet_flop", "call_vs_cbet_flop", "raise_nai_vs_cbet_flop", "raise_ai_vs_cbet_flop"}},
    {"vs Cbet OOP", {"check_fold_to_cbet_flop_oop", "check_call_to_cbet_flop_oop", "check_raise_nai_to_cbet_flop_oop", "check_raise_ai_to_cbet_flop_oop"}},
    {"Limp Bet Action", {"limp_bet", "limp_bet_btn"}},
    {"Limp Bet Action Post", {"limp_bet_to_fold", "limp_bet_to_call_nai", "limp_bet_to_call_ai", "limp_bet_to_raise_nai", "limp_bet_to_raise_ai"}},
    {"vs Limp Bet IP", {"fold_vs_limp_bet", "raise_nai_vs_limp_bet", "raise_ai_vs_limp_bet", "call_vs_limp_bet"}},
    {"vs Limp Bet OOP", {"check_raise_ai_limped_pot", "check_raise_nai_limped_pot", "check_call_limped_pot", "check_fold_limped_pot"}},
    {"Donk Bet Flop", {"donk_bet_flop"}},
    {"Donk Bet Flop Action Post", {"donk_bet_flop_to_fold", "donk_bet_flop_to_call_nai", "donk_bet_flop_to_call_ai", "donk_bet_flop_to_raise_nai", "donk_bet_flop_to_raise_ai"}},
    {"vs Donk Bet", {"fold_vs_donk_bet_flop", "call_vs_donk_bet_flop", "raise_nai_vs_donk_bet_flop", "raise_ai_vs_donk_bet_flop"}},
    {"Missed Cbet Flop", {"missed_cbet_flop", "missed_cbet_flop_to_fold", "missed_cbet_flop_to_call", "missed_cbet_flop_to_raise_nai", "missed_cbet_flop_to_raise_ai"}},
    {"Bet vs Missed Cbet Flop", {"bet_vs_missed_cbet_flop", "bet_vs_missed_cbet_flop_success", "bet_vs_missed_cbet_flop_to_fold", "bet_vs_missed_cbet_flop_to_call", "bet_vs_missed_cbet_flop_to_raise_nai", "bet_vs_missed_cbet_flop_to_raise_ai"}},
    {"Altro", {"float_flop"}},
};

// Ids are matched as whole strings, so they can't be derived from another street by swapping the
// street name. The flop has check_fold_to_cbet_flop_oop where the turn has
// check_fold_vs_cbet_turn, and the follow-ups of double_barrel_limp_bet start with
// double_barrel_limp_turn_to. A misspelled id raises no error here; the real statistic is just
// dropped from the ordered list.
const SectionLayout TURN_SECTIONS = {
    {"Cbet Turn Action", {"cbet_turn", "cbet_turn_ip", "cbet_turn_oop", "cbet_turn_success", "cbet_turn_ip_success", "cbet_turn_oop_success"}},
    {"Cbet Turn Action Post", {"cbet_turn_to_fold", "cbet_turn_to_call_nai", "cbet_turn_to_call_ai", "cbet_turn_to_raise_nai", "cbet_turn_to_raise_ai"}},
    {"vs Cbet Turn IP", {"fold_to_cbet_turn", "call_vs_cbet_turn", "raise_nai_vs_cbet_turn", "raise_ai_vs_cbet_turn"}},
    {"vs Cbet Turn OOP", {"check_call_vs_cbet_turn", "check_fold_vs_cbet_turn", "check_raise_nai_vs_cbet_turn", "check_raise_ai_vs_cbet_turn"}},
    {"Double Barrel Limp Bet", {"double_barrel_limp_bet", "double_barrel_limp_bet_btn"}},
    {"Double Barrel Limp Bet Post", {"double_barrel_limp_turn_to_fold", "double_barrel_limp_turn_to_call_nai", "double_barrel_limp_turn_to_call_ai", "double_barrel_limp_turn_to_raise_nai", "double_barrel_limp_turn_to_raise_ai"}},
    {"vs Double Barrel Limp Bet IP", {"fold_vs_double_barrel_limp_bet", "call_vs_double_barrel_limp_bet", "raise_nai_vs_double_barrel_limp_bet", "raise_ai_vs_double_barrel_limp_bet"}},
    {"vs Double Barrel Limp Bet OOP", {"check_call_vs_double_barrel_limp_bet", "check_fold_vs_double_barrel_limp_bet", "check_raise_nai_vs_double_barrel_limp_bet", "check_raise_ai_vs_double_barrel_limp_bet"}},
    {"Donk Bet Turn", {"donk_bet_turn"}},
    {"Donk Bet Turn Action Post", {"donk_bet_turn_to_fold", "donk_bet_turn_to_call_nai", "donk_bet_turn_to_call_ai", "donk_bet_turn_to_raise_nai", "donk_bet_turn_to_raise_ai"}},
    {"vs Donk Bet Turn", {"fold_vs_donk_bet_turn", "call_vs_donk_bet_turn", "raise_nai_vs_donk_bet_turn", "raise_ai_vs_donk_bet_turn"}},
    {"Delayed Cbet", {"delayed_cbet_turn"}},
    {"vs Delayed Cbet IP", {"fold_vs_delayed_cbet", "call_vs_delayed_cbet", "raise_nai_vs_delayed_cbet", "raise_ai_vs_delayed_cbet"}},
    {"vs Delayed Cbet OOP", {"check_fold_vs_delayed_cbet", "check_call_vs_delayed_cbet", "check_raise_nai_vs_delayed_cbet", "check_raise_ai_vs_delayed_cbet"}},
    {"Probe Bet", {"probe_bet_turn"}},
    {"vs Probe Bet IP", {"fold_vs_probe_bet", "call_vs_probe_bet", "raise_nai_vs_probe_bet", "raise_ai_vs_probe_bet"}},
    {"vs Probe Bet OOP", {"check_fold_vs_probe_bet", "check_call_vs_probe_bet", "check_raise_nai_vs_probe_bet", "check_raise_ai_vs_probe_bet"}},
    {"Missed Cbet Turn", {"missed_cbet_turn", "missed_cbet_turn_to_fold", "missed_cbet_turn_to_call", "missed_cbet_turn_to_raise_nai", "missed_cbet_turn_to_raise_ai"}},
    {"Bet vs Missed Cbet Turn", {"bet_vs_missed_cbet_turn", "bet_vs_missed_cbet_turn_success", "bet_vs_missed_cbet_turn_to_fold", "bet_vs_missed_cbet_turn_to_call", "bet_vs_missed_cbet_turn_to_raise_nai", "bet_vs_missed_cbet_turn_to_raise_ai"}},
};

// Follows the turn's pattern but has no delayed cbet or probe bet sections. As on the turn, the
// follow-up ids change stem: triple_barrel_limp_bet is followed by ids starting with
// triple_barrel_limp_river_to.
const SectionLayout RIVER_SECTIONS = {
    {"Cbet River Action", {"cbet_river", "cbet_river_ip", "cbet_river_oop", "cbet_river_success", "cbet_river_ip_success", "cbet_river_oop_success"}},
    {"Cbet River Action Post", {"cbet_river_to_fold", "cbet_river_to_call_nai", "cbet_river_to_call_ai", "cbet_river_to_raise_nai", "cbet_river_to_raise_ai"}},
    {"vs Cbet River IP", {"fold_to_cbet_river", "call_vs_cbet_river", "raise_nai_vs_cbet_river", "raise_ai_vs_cbet_river"}},
    {"vs Cbet River OOP", {"check_fold_vs_cbet_river", "check_call_vs_cbet_river", "check_raise_nai_vs_cbet_river", "check_raise_ai_vs_cbet_river"}},
    {"Triple Barrel Limp Bet", {"triple_barrel_limp_bet", "triple_barrel_limp_bet_btn"}},
    {"Triple Barrel Limp Bet Action Post", {"triple_barrel_limp_river_to_fold", "triple_barrel_limp_river_to_call_nai", "triple_barrel_limp_river_to_call_ai", "triple_barrel_limp_river_to_raise_nai", "triple_barrel_limp_river_to_raise_ai"}},
    {"vs Triple Barrel Limp Bet IP", {"fold_vs_triple_barrel_limp_bet", "call_vs_triple_barrel_limp_bet", "raise_nai_vs_triple_barrel_limp_bet", "raise_ai_vs_triple_barrel_limp_bet"}},
    {"vs Triple Barrel Limp Bet OOP", {"check_fold_vs_triple_barrel_limp_bet", "check_call_vs_triple_barrel_limp_bet", "check_raise_nai_vs_triple_barrel_limp_bet", "check_raise_ai_vs_triple_barrel_limp_bet"}},
    {"Donk Bet River", {"donk_bet_river"}},
    {"Donk Bet River Action Post", {"donk_bet_river_to_fold", "donk_bet_river_to_call_nai", "donk_bet_river_to_call_ai", "donk_bet_river_to_raise_nai", "donk_bet_river_to_raise_ai"}},
    {"vs Donk Bet River", {"fold_vs_donk_bet_river", "call_vs_donk_bet_river", "raise_nai_vs_donk_bet_river", "raise_ai_vs_donk_bet_river"}},
    {"Missed Cbet River", {"missed_cbet_river", "missed_cbet_river_to_fold", "missed_cbet_river_to_call", "missed_cbet_river_to_raise_nai", "missed_cbet_river_to_raise_ai"}},
    {"Bet vs Missed Cbet River", {"bet_vs_missed_cbet_river", "bet_vs_missed_cbet_river_success", "bet_vs_missed_cbet_river_to_fold", "bet_vs_missed_cbet_river_to_call", "bet_vs_missed_cbet_river_to_raise_nai", "bet_vs_missed_cbet_river_to_raise_ai"}},
};

// Only the first section lists ids, so the ordered result for this street holds at most those ten.
// The six sections with empty lists add nothing to it and exist for their titles alone.
const SectionLayout LINES_SECTIONS = {
    {"3-Street Lines", {"xxb_raised_pot", "xbx_raised_pot", "bxx_raised_pot", "bbx_raised_pot", "bxb_raised_pot", "xxb_limped_pot", "xbx_limped_pot", "bxx_limped_pot", "bbx_limped_pot", "bxb_limped_pot"}},
    {"FLOP Raised Pot", {}},
    {"FLOP Limped Pot", {}},
    {"TURN Raised Pot", {}},
    {"TURN Limped Pot", {}},
    {"RIVER Raised Pot", {}},
    {"RIVER Limped Pot", {}},
};
// clang-format on

const SectionLayout* _section_layout_for_street(std::string_view street) {
  // The comparison is exact and case-sensitive: "flop" matches, while the display label "FLOP"
  // falls through to null. The returned pointer refers to a table that lives as long as the
  // program, so the caller must not delete it.
  if (street == "preflop") return &PREFLOP_SECTIONS;
  if (street == "flop") return &FLOP_SECTIONS;
  if (street == "turn") return &TURN_SECTIONS;
  if (street == "river") return &RIVER_SECTIONS;
  if (street == "lines") return &LINES_SECTIONS;
  return nullptr;
}

// Walks the layout rather than the input, so the layout decides the order and the input only
// decides membership. On the flop, the ids float_flop, vpip, cbet_flop come back as cbet_flop,
// float_flop: vpip is not in that layout and disappears.
std::vector<std::string> _ordered_stat_ids_for_street(std::string_view street,
                                                      const std::vector<std::string>& ids) {
  const SectionLayout* layout = _section_layout_for_street(street);
  // With no layout there is nothing to sort or filter by, so the copy keeps the caller's order and
  // any duplicates.
  if (!layout) return ids;
  // A set keeps each membership test cheap across a long layout, and it collapses repeated input
  // ids, so duplicates don't multiply in the result.
  const std::unordered_set<std::string> given(ids.begin(), ids.end());
  std::vector<std::string> out;
  for (const auto& section : *layout) {
    for (const auto& id : section.stat_ids) {
      if (given.count(id)) out.push_back(id);
    }
  }
  return out;
}

// The result holds views, not strings, so the characters they point to must outlive it.
std::vector<std::string_view> positions_for_table_filter(std::string_view table_label) {
  // These labels must match the table-size entries of PLAYER_COUNT_FILTERS character for
  // character. A label renamed there but not here would still filter by player count, yet quietly
  // offer every position. "Tutti" is left out on purpose, since it should reach the fallback.
  static constexpr KeyedTable<std::string_view, 5> TABLE_KEYS = {{{
      {"HU (2)", "HU"},
      {"3-way", "3way"},
      {"4-way", "4way"},
      {"5-way", "5way"},
      {"6-way", "6way"},
  }}};
  // Two lookups in a row: "3-way" first becomes "3way", which then selects that table size's
  // positions. A miss in either one falls through to the full list.
  if (const auto* key = TABLE_KEYS.find(table_label)) {
    if (const auto* positions = POSITIONS_BY_COUNT.find(*key)) return *positions;
  }
  // Reached for "Tutti" and for any unrecognized label, so an unexpected entry widens the choice
  // instead of emptying the combo.
  return {ALL_POSITIONS.begin(), ALL_POSITIONS.end()};
}

}  // namespace velmarn
