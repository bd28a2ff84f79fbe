#pragma once

// The street and filter tables of the per-street reports and the section
// layout of each street: which statistics a street shows, in what order and
// under which headers. Shared by the player and the population report.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/keyed_table.h"

namespace velmarn {

inline constexpr std::array<std::string_view, 5> STREETS = {"preflop", "flop", "turn", "river",
                                                            "lines"};

inline constexpr KeyedTable<std::string_view, 5> STREET_LABELS = {{{
    {"preflop", "PREFLOP"},
    {"flop", "FLOP"},
    {"turn", "TURN"},
    {"river", "RIVER"},
    {"lines", "LINES"},
}}};

// Entries of the table-size combo and the player count each one filters on.
inline constexpr KeyedTable<std::optional<int>, 6> PLAYER_COUNT_FILTERS = {{{
    {"Tutti", std::nullopt},
    {"HU (2)", 2},
    {"3-way", 3},
    {"4-way", 4},
    {"5-way", 5},
    {"6-way", 6},
}}};

inline constexpr std::array<std::string_view, 8> STACK_FILTER_LABELS = {
    "Tutti", "0-50 BB", "50-70 BB", "70-90 BB", "90-120 BB", "120-160 BB", "160-200 BB", "200+ BB"};

inline constexpr std::string_view ALL_TABLES_LABEL = "Tutti";
inline constexpr std::string_view ALL_STACKS_LABEL = "Tutti";
inline constexpr std::string_view ALL_POSITIONS_LABEL = "Tutte";

struct ReportSection {
  std::string title;
  std::vector<std::string> stat_ids;  // may be empty: a header without rows
};
using SectionLayout = std::vector<ReportSection>;

extern const SectionLayout PREFLOP_SECTIONS;
extern const SectionLayout FLOP_SECTIONS;
extern const SectionLayout TURN_SECTIONS;
extern const SectionLayout RIVER_SECTIONS;
extern const SectionLayout LINES_SECTIONS;

// The layout of a street key; null for any other key.
const SectionLayout* _section_layout_for_street(std::string_view street);

// The layout's ids in layout order, keeping only those among ids (a street
// without a layout gives ids unchanged).
std::vector<std::string> _ordered_stat_ids_for_street(std::string_view street,
                                                      const std::vector<std::string>& ids);

// The positions the position combo offers after "Tutte" for a table-size
// entry: those of its table size, all positions for "Tutti".
std::vector<std::string_view> positions_for_table_filter(std::string_view table_label);

}  // namespace velmarn
