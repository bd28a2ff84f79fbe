#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/keyed_table.h"

// Domain constants shared by every statistics query and view.
namespace velmarn {

// ---- Stack depth, in big blinds of the hand (the button blind) ----

inline constexpr std::array<std::string_view, 7> STACK_RANGE_KEYS = {
    "0-50 BB", "50-70 BB", "70-90 BB", "90-120 BB", "120-160 BB", "160-200 BB", "200+ BB"};

struct StackRange {
  std::string_view key;
  double lower;                 // included
  std::optional<double> upper;  // excluded; none for the open top range
};

inline constexpr std::array<StackRange, 7> STACK_BB_RANGES = {{
    {"0-50 BB", 0, 50},
    {"50-70 BB", 50, 70},
    {"70-90 BB", 70, 90},
    {"90-120 BB", 90, 120},
    {"120-160 BB", 120, 160},
    {"160-200 BB", 160, 200},
    {"200+ BB", 200, std::nullopt},
}};

// Each key is its own label.
inline constexpr KeyedTable<std::string_view, 7> STACK_RANGE_LABELS = {{{
    {"0-50 BB", "0-50 BB"},
    {"50-70 BB", "50-70 BB"},
    {"70-90 BB", "70-90 BB"},
    {"90-120 BB", "90-120 BB"},
    {"120-160 BB", "120-160 BB"},
    {"160-200 BB", "160-200 BB"},
    {"200+ BB", "200+ BB"},
}}};

using KeyLabel = std::pair<std::string_view, std::string_view>;

inline constexpr std::array<KeyLabel, 7> STACK_RANGES_LIST = {{
    {"0-50 BB", "0-50 BB"},
    {"50-70 BB", "50-70 BB"},
    {"70-90 BB", "70-90 BB"},
    {"90-120 BB", "90-120 BB"},
    {"120-160 BB", "120-160 BB"},
    {"160-200 BB", "160-200 BB"},
    {"200+ BB", "200+ BB"},
}};

inline constexpr std::array<KeyLabel, 8> STACK_RANGES_LIST_WITH_GENERAL = {{
    {"GENERAL", "General"},
    {"0-50 BB", "0-50 BB"},
    {"50-70 BB", "50-70 BB"},
    {"70-90 BB", "70-90 BB"},
    {"90-120 BB", "90-120 BB"},
    {"120-160 BB", "120-160 BB"},
    {"160-200 BB", "160-200 BB"},
    {"200+ BB", "200+ BB"},
}};

inline const std::set<std::string_view> STACK_RANGE_KEY_SET(STACK_RANGE_KEYS.begin(),
                                                            STACK_RANGE_KEYS.end());

// CASE over a value named stack_bb (the query computes it): the key of the
// first range whose upper bound lies above the value.
inline constexpr std::string_view STACK_BB_SQL_CASE =
    "CASE"
    " WHEN stack_bb < 50 THEN '0-50 BB'"
    " WHEN stack_bb < 70 THEN '50-70 BB'"
    " WHEN stack_bb < 90 THEN '70-90 BB'"
    " WHEN stack_bb < 120 THEN '90-120 BB'"
    " WHEN stack_bb < 160 THEN '120-160 BB'"
    " WHEN stack_bb < 200 THEN '160-200 BB'"
    " ELSE '200+ BB'"
    " END";

// STACK_BB_SQL_CASE with stack_bb replaced by the caller's expression (its own
// SQL text, never outside input), parenthesised.
std::string stack_bb_sql_case(std::string_view stack_bb_expression);

// The key of the range holding a stack of that many big blinds, as the SQL CASE
// computes it (negative depths fall in the lowest range, NaN in the top one).
std::string_view get_stack_range_key(double stack_bb);

// ---- Table sizes ----

inline constexpr std::array<std::string_view, 5> PLAYER_COUNT_KEYS = {"HU", "3way", "4way", "5way",
                                                                      "6way"};

inline constexpr KeyedTable<int, 5> PLAYER_COUNT_VALUES = {{{
    {"HU", 2},
    {"3way", 3},
    {"4way", 4},
    {"5way", 5},
    {"6way", 6},
}}};

inline constexpr KeyedTable<std::string_view, 5> PLAYER_COUNT_LABELS = {{{
    {"HU", "HU"},
    {"3way", "3-way"},
    {"4way", "4-way"},
    {"5way", "5-way"},
    {"6way", "6-way"},
}}};

// Players at the table -> key.
inline constexpr std::array<std::pair<int, std::string_view>, 5> PLAYER_COUNT_FROM_INT = {{
    {2, "HU"},
    {3, "3way"},
    {4, "4way"},
    {5, "5way"},
    {6, "6way"},
}};

// The key for that many players, or none outside 2 to 6.
std::optional<std::string_view> player_count_key(int players);

inline constexpr std::array<KeyLabel, 5> PLAYER_COUNTS_LIST = {{
    {"HU", "HU"},
    {"3way", "3-way"},
    {"4way", "4-way"},
    {"5way", "5-way"},
    {"6way", "6-way"},
}};

inline const std::set<std::string_view> PLAYER_COUNT_KEY_SET(PLAYER_COUNT_KEYS.begin(),
                                                             PLAYER_COUNT_KEYS.end());

inline constexpr std::string_view PLAYER_COUNT_SQL_CASE =
    "CASE player_count"
    " WHEN 2 THEN 'HU'"
    " WHEN 3 THEN '3way'"
    " WHEN 4 THEN '4way'"
    " WHEN 5 THEN '5way'"
    " WHEN 6 THEN '6way'"
    " ELSE 'other'"
    " END";

// ---- Positions ----

inline constexpr std::array<std::string_view, 6> ALL_POSITIONS = {"UTG", "UTG+1", "MP",
                                                                  "HJ",  "CO",    "BTN"};

inline const KeyedTable<std::vector<std::string_view>, 5> POSITIONS_BY_COUNT = {{{
    {"HU", {"CO", "BTN"}},
    {"3way", {"UTG", "CO", "BTN"}},
    {"4way", {"UTG", "MP", "CO", "BTN"}},
    {"5way", {"UTG", "MP", "HJ", "CO", "BTN"}},
    {"6way", {"UTG", "UTG+1", "MP", "HJ", "CO", "BTN"}},
}}};

// ---- Bet and raise sizes, in percent of the pot before the action ----

struct SizeBucket {
  std::string_view name;
  std::optional<double> from;   // included; none: no lower bound
  std::optional<double> below;  // excluded; none: no upper bound
};

inline constexpr std::array<SizeBucket, 9> BET_RAISE_SIZE_BUCKETS = {{
    {"Tiny", std::nullopt, 10},
    {"Small", 10, 45},
    {"Half Pot", 45, 55},
    {"2/3 Pot", 55, 70},
    {"3/4 Pot", 70, 95},
    {"Full Pot", 95, 105},
    {"Overpot", 105, 200},
    {"2x Pot", 200, 250},
    {"Overpot Plus", 250, std::nullopt},
}};

// The bucket of an all-in bettor, whatever the size.
inline constexpr std::string_view ALLIN_BUCKET = "Allin";

inline constexpr std::array<std::string_view, 10> SIZING_BUCKET_CANONICAL_ORDER = {
    "Tiny",     "Small",   "Half Pot", "2/3 Pot",      "3/4 Pot",
    "Full Pot", "Overpot", "2x Pot",   "Overpot Plus", "Allin"};

// Name padded to 11 characters so that the ranges line up.
inline constexpr KeyedTable<std::string_view, 10> SIZING_BUCKET_CANONICAL_LABELS = {{{
    {"Tiny", "Tiny       (<10%)"},
    {"Small", "Small      (10-45%)"},
    {"Half Pot", "Half Pot   (45-55%)"},
    {"2/3 Pot", "2/3 Pot    (55-70%)"},
    {"3/4 Pot", "3/4 Pot    (70-95%)"},
    {"Full Pot", "Full Pot   (95-105%)"},
    {"Overpot", "Overpot    (105-200%)"},
    {"2x Pot", "2x Pot     (200-250%)"},
    {"Overpot Plus", "Overpot+   (250%+)"},
    {"Allin", "Allin"},
}}};

inline constexpr std::string_view SIZING_BUCKET_ORDER_SQL_CASE =
    "CASE sizing_category"
    " WHEN 'Tiny' THEN 1"
    " WHEN 'Small' THEN 2"
    " WHEN 'Half Pot' THEN 3"
    " WHEN '2/3 Pot' THEN 4"
    " WHEN '3/4 Pot' THEN 5"
    " WHEN 'Full Pot' THEN 6"
    " WHEN 'Overpot' THEN 7"
    " WHEN '2x Pot' THEN 8"
    " WHEN 'Overpot Plus' THEN 9"
    " WHEN 'Allin' THEN 10"
    " ELSE 99"
    " END";

// The stored action words that receive a size bucket.
inline constexpr std::array<std::string_view, 6> SIZING_BET_ACTIONS = {
    "bet", "bets", "raise", "raises", "raise to", "raises to"};

// The bucket of a bet or raise: "Allin" for an all-in bettor, "Tiny" without a
// percentage, else the first bucket holding it ("Overpot Plus" for NaN).
std::string_view get_bet_raise_size_bucket(std::optional<double> pot_percentage,
                                           bool is_allin = false);

}  // namespace velmarn
