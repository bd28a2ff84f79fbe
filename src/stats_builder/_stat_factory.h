#pragma once

// Building statistic types from data: the factory of the plain flag
// statistics, the hand-written flag types, and the condition terms over one
// hand_action_flags row (alias f) the definitions are written in.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

inline constexpr const char* PREFLOP = "preflop";
inline constexpr const char* FLOP = "flop";
inline constexpr const char* TURN = "turn";
inline constexpr const char* RIVER = "river";

// Condition terms. Column names are fixed identifiers of hand_action_flags.
namespace term {

std::string on(std::string_view column);        // the flag is true
std::string off(std::string_view column);       // the flag is false
std::string not_true(std::string_view column);  // false or null
std::string is_null(std::string_view column);
std::string not_null(std::string_view column);
// The text column holds one of the words.
std::string in(std::string_view column, std::initializer_list<std::string_view> words);
std::string is_player(std::string_view column);   // the name column is the row's player
std::string not_player(std::string_view column);  // another player (a null name never holds)
std::string position_is(std::string_view position);

inline std::string fold(std::string_view column) {
  return in(column, {"fold", "folds"});
}
inline std::string call(std::string_view column) {
  return in(column, {"call", "calls"});
}
inline std::string raise(std::string_view column) {
  return in(column, {"raise", "raises"});
}

}  // namespace term

// A plain flag statistic: calculate counts within the population, the
// breakdown is the flag breakdown over the dimensional attributes made here.
// The sample conditions of every flag type are its numerator's terms (see
// numerator_terms). The dimensional overrides default to success and
// population.
StatType make_flag_stat(
    std::string stat_id, std::string name, std::string street, int min_sample_size,
    std::vector<std::string> numerator_sql_condition,
    std::vector<std::string> denominator_sql_conditions,
    std::optional<std::vector<std::string>> dim_numerator_sql_condition = std::nullopt,
    std::optional<std::vector<std::string>> dim_denominator_sql_conditions = std::nullopt);

// How a hand-written flag type breaks itself down.
enum class HandWrittenBreakdown {
  PlainAllRows,         // own grouping query over all the player's rows
  PlainPopulationRows,  // own grouping query over the population rows
  Declared,             // declares numerator = success, extra rows = population
};

struct HandWrittenFlagStat {
  std::string type_name{};
  std::string stat_id{};
  std::string name{};
  std::string street{};
  std::vector<std::string> population{};
  std::vector<std::string> success{};
  Counting counting = Counting::WithinPopulation;
  HandWrittenBreakdown breakdown = HandWrittenBreakdown::PlainPopulationRows;
  int min_sample_size = 10;
};

StatType make_hand_written_stat(HandWrittenFlagStat def);

}  // namespace velmarn
