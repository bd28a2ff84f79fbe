#pragma once

#include <string_view>

#include "config/keyed_table.h"

// The program's colour palette.
namespace velmarn {

inline constexpr std::string_view PROFIT_POSITIVE = "#4caf50";
inline constexpr std::string_view PROFIT_NEGATIVE = "#ef5350";
inline constexpr std::string_view TEXT_GOOD = PROFIT_POSITIVE;
inline constexpr std::string_view TEXT_BAD = PROFIT_NEGATIVE;

// Colour of each observed preflop action of the range analyser.
inline constexpr KeyedTable<std::string_view, 12> PREFLOP_ACTION_COLORS = {{{
    {"limp", "#6d4c41"},
    {"call_vs_or", "#2e7d32"},
    {"limp_call", "#00838f"},
    {"open_raise", "#ef6c00"},
    {"iso_nai", "#9e9d24"},
    {"iso_ai", "#d84315"},
    {"limp_raise", "#7b1fa2"},
    {"limp_jam", "#c62828"},
    {"open_shove", "#ad1457"},
    {"three_bet", "#1565c0"},
    {"call_vs_3bet", "#4527a0"},
    {"other", "#607d8b"},
}}};

// Money colour: positive for 0 and above.
constexpr std::string_view profit_color(double value) {
  return value >= 0 ? PROFIT_POSITIVE : PROFIT_NEGATIVE;
}

}  // namespace velmarn
