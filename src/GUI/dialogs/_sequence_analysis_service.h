#pragma once

// The sequence analysis behind its window: after the hero's first sized (or
// all-in) action on the street of a postflop trigger statistic (continuation
// bets, donk bets, probe, delayed continuation bet), how the other players
// answered on that street, how the hero answered them and with which size,
// and the hero's all-in adjusted EV per size of the trigger. No state:
// constant tables and functions, each query on one pooled connection, read
// only, every value bound.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/sql_params.h"

namespace velmarn {

struct TriggerEntry {
  std::string_view stat_id;
  std::string_view flag_column;  // of hand_action_flags
  std::string_view street;       // as stored in actions.street
  std::string_view condition;    // SQL over the hero's flag row f
};

inline constexpr std::array<TriggerEntry, 8> POSTFLOP_TRIGGER_MAP = {{
    {"cbet_flop", "is_cbet_flop", "flop", "f.is_last_pfr AND f.reaches_flop AND f.is_cbet_flop"},
    {"donk_bet_flop", "is_donk_bet_flop", "flop",
     "f.is_donk_bet_flop AND f.first_flop_bettor = f.player_name"},
    {"cbet_turn", "is_cbet_turn", "turn",
     "f.is_last_pfr AND f.is_cbet_flop AND f.reaches_turn AND f.is_cbet_turn"},
    {"donk_bet_turn", "is_donk_bet_turn", "turn",
     "NOT f.is_ip_postflop AND f.reaches_turn AND f.last_flop_aggressor IS NOT NULL"
     " AND f.last_flop_aggressor <> f.player_name AND f.is_donk_bet_turn"
     " AND f.first_turn_bettor = f.player_name"},
    {"probe_bet_turn", "is_probe_bet_turn", "turn",
     "f.probe_bet_opportunity AND f.is_probe_bet_turn"},
    {"delayed_cbet_turn", "is_delayed_cbet", "turn",
     "f.is_last_pfr AND f.first_flop_bettor IS NULL AND f.reaches_turn AND f.is_delayed_cbet"},
    {"cbet_river", "is_cbet_river", "river",
     "f.is_last_pfr AND f.is_cbet_turn AND f.reaches_river AND f.is_cbet_river"},
    {"donk_bet_river", "is_donk_bet_river", "river",
     "NOT f.is_ip_postflop AND f.reaches_river AND f.last_turn_aggressor IS NOT NULL"
     " AND f.last_turn_aggressor <> f.player_name AND f.is_donk_bet_river"
     " AND f.first_river_bettor = f.player_name"},
}};

// The entry of a trigger statistic, or none.
const TriggerEntry* find_trigger(std::string_view stat_id);

// The board filter: (label, key); the first ("Tutte") has no key.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7>
    BOARD_FILTER_OPTIONS = {{{"Tutte", ""},
                             {"Paired", "flop_paired"},
                             {"Monotone", "flop_monotone"},
                             {"Flush Draw", "flop_flush_draw"},
                             {"Dry", "flop_dry"},
                             {"Broadway", "flop_broadway"},
                             {"Rainbow", "flop_rainbow"}}};
// Key -> boolean column of board_type_extended.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> BOARD_COLUMN_MAP = {
    {{"flop_paired", "flop_is_paired"},
     {"flop_monotone", "flop_is_monotone"},
     {"flop_flush_draw", "flop_has_flush_draw"},
     {"flop_dry", "flop_is_dry"},
     {"flop_broadway", "flop_is_broadway"},
     {"flop_rainbow", "flop_is_rainbow"}}};

// Stored verb (both spellings) -> display label.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> ACTION_LABELS = {{
    {"bet", "Bet"},
    {"bets", "Bet"},
    {"raise", "Raise"},
    {"raises", "Raise"},
    {"call", "Call"},
    {"calls", "Call"},
    {"fold", "Fold"},
    {"folds", "Fold"},
    {"check", "Check"},
    {"checks", "Check"},
}};
// The two spellings of a verb (singular first); the verb alone when unlisted.
std::vector<std::string> action_equivalents(std::string_view verb);

// Sizes that mean "no size" in rows and table cells.
bool is_no_sizing(std::string_view sizing);

struct FilterParams {
  std::optional<std::string> player_selection;
  std::vector<std::string> player_names;  // empty: every player
  std::optional<std::string> stat_id;
  std::optional<std::string> table_size_key;
  std::optional<std::string> position;
  std::optional<std::string> stack_range_key;
  std::optional<std::string> board_key;
};

struct ResponseRow {
  std::string villain_action;
  std::string hero_response;
  std::string sizing;
  long long n = 0;
  double pct = 0.0;
  bool operator==(const ResponseRow&) const = default;
};

struct EVRow {
  std::string trigger_action;
  std::string sizing;
  long long n = 0;
  double pct = 0.0;
  std::optional<double> evbb100;
  bool operator==(const EVRow&) const = default;
};

struct TriggerStatSummary {
  std::optional<double> frequency;
  std::optional<long long> numerator;
  std::optional<long long> denominator;
};

// (stat id, display name) of the trigger statistics, flop, turn and river,
// in registry order.
std::vector<std::pair<std::string, std::string>> get_trigger_stat_choices();

// The real names of a selection: empty for none; an alias (with or without
// its prefix) or a member of one gives all its members; any other text itself.
std::vector<std::string> resolve_player(const std::optional<std::string>& selection);

// Selector entries: "[Alias] " entries first (with aliases), then at most
// 2000 names in name order, anonymous (8 hexadecimal digits) names dropped.
// A database error of the names is logged and leaves them out.
std::vector<std::string> load_player_list(bool include_aliases = true);

// The entry's condition over the flag row; raises ValueError
// "Statistica trigger non valida: {stat_id}" for an unknown id.
std::string build_trigger_condition(std::string_view stat_id);
std::string get_trigger_street(std::string_view stat_id);

// Conditions on the hero's flag row f; "TRUE" for no filter.
std::string build_player_clause(const std::vector<std::string>& names, SqlParams& params);
std::string build_table_size_clause(const std::optional<std::string>& key, SqlParams& params);
std::string build_position_clause(const std::optional<std::string>& position, SqlParams& params);
std::string build_stack_clause(const std::optional<std::string>& key, SqlParams& params);
std::string build_board_clause(const std::optional<std::string>& key);

// "WITH hero_triggers AS (...), ..., hero_counter AS (...)"; raises the
// invalid-statistic error before any SQL is built.
std::string build_per_hand_cte(const FilterParams& filters, SqlParams& params);

struct SequenceQuery {
  std::string sql;
  pg::Params params;
};

// Optional filters of a drill-down (each none or empty for no condition).
struct HandIdFilters {
  std::optional<std::string> villain_action;
  std::optional<std::string> hero_response;
  std::optional<std::string> hero_sizing;
  std::optional<std::string> trigger_action;
  std::optional<std::string> trigger_sizing;
};

SequenceQuery build_sequence_query(const FilterParams& filters);
SequenceQuery build_ev_query(const FilterParams& filters);
// Columns hand_id and hero_name of the matching per-hand rows.
SequenceQuery build_hand_ids_query(const FilterParams& filters, const HandIdFilters& row);

// Raise the database error (logged) and the invalid-statistic error.
std::vector<ResponseRow> execute_sequence_query(const FilterParams& filters);
std::vector<EVRow> execute_ev_query(const FilterParams& filters);
// Distinct hand ids; empty on any error (logged).
std::vector<std::string> fetch_hand_ids(const FilterParams& filters, const HandIdFilters& row);
// (hand id, hero) of every matching per-hand row, hand ids distinct per
// hero; empty on any error (logged). The list window shows each hand for
// the player who made the trigger in it.
std::vector<std::pair<std::string, std::string>> fetch_hand_heroes(const FilterParams& filters,
                                                                   const HandIdFilters& row);

// None without a stat id or names; fields none when no name has the
// statistic's cell. Resolver errors reach the caller.
std::optional<TriggerStatSummary> get_trigger_stat_summary(const FilterParams& filters);

std::string format_action_label(std::string_view action);
std::string format_sizing_label(std::string_view sizing);
bool should_show_sizing(std::string_view action);

}  // namespace velmarn
