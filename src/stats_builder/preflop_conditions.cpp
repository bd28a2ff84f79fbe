/*
 * Builds SQL text and runs nothing: the functions return conditions, or a scalar subquery, for a
 * query that has the flags row under the alias f. Each subquery is tied to that row by f.hand_id.
 * The ordering conditions embed first_raise_order, and the all-in tests wrap
 * first_raise_allin_mark.
 */
#include "stats_builder/preflop_conditions.h"

namespace velmarn::preflop_terms {
namespace {

// {"raise", "raises"} becomes 'raise', 'raises'. The words go in as given, without escaping.
std::string word_list(std::initializer_list<std::string_view> words) {
  std::string out;
  for (auto w : words) {
    if (!out.empty()) out += ", ";
    out += "'" + std::string(w) + "'";
  }
  return out;
}

std::string column(std::string_view name) {
  return "f." + std::string(name);
}

// Without a raise this is NULL; IS TRUE then gives false and IS NOT TRUE gives true, so the two
// tests stay exact complements.
std::string first_raise_allin_mark(std::string_view name_column) {
  return "(SELECT r.is_allin FROM actions r WHERE r.hand_id = f.hand_id AND r.street = 'preflop'"
         " AND r.player = " +
         column(name_column) +
         " AND r.action IN ('raise', 'raises') ORDER BY r.action_order LIMIT 1)";
}

}  // namespace

std::string player_action(std::initializer_list<std::string_view> words, bool allin_only) {
  return "EXISTS (SELECT 1 FROM actions a WHERE a.hand_id = f.hand_id AND a.street = 'preflop'"
         " AND a.player = f.player_name AND a.action IN (" +
         word_list(words) + ")" + (allin_only ? " AND a.is_allin" : "") + ")";
}

std::string no_player_allin_raise() {
  return "NOT " + player_action({"raise", "raises"}, true);
}

std::string first_raise_order(std::string_view name_column) {
  return "(SELECT MIN(r.action_order) FROM actions r WHERE r.hand_id = f.hand_id"
         " AND r.street = 'preflop' AND r.player = " +
         column(name_column) + " AND r.action IN ('raise', 'raises'))";
}

std::string first_raise_is_allin(std::string_view name_column) {
  return first_raise_allin_mark(name_column) + " IS TRUE";
}

std::string first_raise_not_allin(std::string_view name_column) {
  return first_raise_allin_mark(name_column) + " IS NOT TRUE";
}

std::string player_action_after_first_raise(std::initializer_list<std::string_view> words,
                                            std::string_view name_column) {
  return "EXISTS (SELECT 1 FROM actions a WHERE a.hand_id = f.hand_id AND a.street = 'preflop'"
         " AND a.player = f.player_name AND a.action IN (" +
         word_list(words) + ") AND a.action_order > " + first_raise_order(name_column) + ")";
}

// When the named player never raised, nothing compares as earlier and this holds. A caller who
// needs the raise to exist must demand it separately, as call_vs_open_jam does with
// first_raise_is_allin.
std::string no_call_or_check_before_first_raise(std::string_view name_column) {
  return "NOT EXISTS (SELECT 1 FROM actions a WHERE a.hand_id = f.hand_id"
         " AND a.street = 'preflop' AND a.action IN ('call', 'calls', 'check', 'checks')"
         " AND a.action_order < " +
         first_raise_order(name_column) + ")";
}

}  // namespace velmarn::preflop_terms
