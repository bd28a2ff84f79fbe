/*
 * Turns lists of SQL conditions into StatType records, the data flag statistics are created from.
 * The term functions write conditions over one row (alias f), checking column names and quoting
 * words as they go, and those strings become the population and success lists. Both makers fill
 * the FlagDefinition first, derive the sample conditions from it and set the same factory, so
 * either kind of type runs as a FlagBasedStatistic. They differ in the breakdown: one stores
 * dimensional attributes for every type, the other only when the definition asks for them.
 */
#include "stats_builder/_stat_factory.h"

#include <stdexcept>

namespace velmarn {
namespace {

// Definitions are code, never outside input; a malformed name is a typo to
// catch at load.
std::string_view checked(std::string_view name) {
  if (name.empty()) throw std::logic_error("empty column name in a statistic definition");
  // The name is pasted into SQL unquoted, so capitals, spaces and dots are refused; even
  // "f.street" throws, because col adds the alias itself.
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok)
      throw std::logic_error("bad column name in a statistic definition: " + std::string(name));
  }
  return name;
}

std::string col(std::string_view name) {
  return "f." + std::string(checked(name));
}

std::string quoted_word(std::string_view word) {
  for (char c : word) {
    // Refused rather than escaped, so the word can go between single quotes unchanged.
    if (c == '\'' || c == '\\') throw std::logic_error("bad word in a statistic definition");
  }
  return "'" + std::string(word) + "'";
}

std::unique_ptr<BaseStatistic> make_flag_instance(const StatType& type) {
  return std::make_unique<FlagBasedStatistic>(type);
}

}  // namespace

namespace term {

std::string on(std::string_view column) {
  return col(column);
}
std::string off(std::string_view column) {
  // NOT of a null is null in SQL, so a row with a null flag meets neither on nor off.
  return "NOT " + col(column);
}
std::string not_true(std::string_view column) {
  return col(column) + " IS NOT TRUE";
}
std::string is_null(std::string_view column) {
  return col(column) + " IS NULL";
}
std::string not_null(std::string_view column) {
  return col(column) + " IS NOT NULL";
}

std::string in(std::string_view column, std::initializer_list<std::string_view> words) {
  std::string list;
  for (auto w : words) {
    if (!list.empty()) list += ", ";
    list += quoted_word(w);
  }
  // At least one word is needed, since PostgreSQL does not accept IN ().
  return col(column) + " IN (" + list + ")";
}

std::string is_player(std::string_view column) {
  return col(column) + " = f.player_name";
}
std::string not_player(std::string_view column) {
  return col(column) + " <> f.player_name";
}
std::string position_is(std::string_view position) {
  return "f.position = " + quoted_word(position);
}

}  // namespace term

StatType make_flag_stat(std::string stat_id, std::string name, std::string street,
                        int min_sample_size, std::vector<std::string> numerator_sql_condition,
                        std::vector<std::string> denominator_sql_conditions,
                        std::optional<std::vector<std::string>> dim_numerator_sql_condition,
                        std::optional<std::vector<std::string>> dim_denominator_sql_conditions) {
  StatType t;
  // Reads stat_id before the next line moves it away.
  t.type_name = stat_id + "_generated";
  t.stat_id = std::move(stat_id);
  t.name = std::move(name);
  t.street = std::move(street);
  t.min_sample_size = min_sample_size;
  t.kind = StatKind::Flag;

  // Taken before the parameters are moved below. An override given as an empty list stays empty;
  // only an absent one falls back.
  const auto dim_success = dim_numerator_sql_condition.value_or(numerator_sql_condition);
  const auto dim_population = dim_denominator_sql_conditions.value_or(denominator_sql_conditions);
  DimensionalSql dim;
  dim.numerator_condition = dim_population.empty() ? and_join(dim_success)
                                                   : "(" + and_join(dim_population) + ") AND (" +
                                                         and_join(dim_success) + ")";
  dim.extra_where = dim_population;

  t.flag.population = std::move(denominator_sql_conditions);
  t.flag.success = std::move(numerator_sql_condition);
  t.flag.counting = Counting::WithinPopulation;
  t.flag.dimensional = std::move(dim);
  t.flag.factory_made = true;
  t.sample_conditions = numerator_terms(t.flag);
  t.factory = make_flag_instance;
  return t;
}

StatType make_hand_written_stat(HandWrittenFlagStat def) {
  StatType t;
  t.type_name = std::move(def.type_name);
  t.stat_id = std::move(def.stat_id);
  t.name = std::move(def.name);
  t.street = std::move(def.street);
  t.min_sample_size = def.min_sample_size;
  t.kind = StatKind::Flag;
  t.flag.counting = def.counting;
  switch (def.breakdown) {
    // With neither rows nor attributes set, breakdown_counts reads all the player's rows and puts
    // the population into the filters.
    case HandWrittenBreakdown::PlainAllRows:
      break;
    case HandWrittenBreakdown::PlainPopulationRows:
      t.flag.breakdown_rows = def.population;
      break;
    case HandWrittenBreakdown::Declared:
      t.flag.dimensional = DimensionalSql{and_join(def.success), def.population};
      break;
  }
  // Moved only after the switch, whose cases still copy both lists.
  t.flag.population = std::move(def.population);
  t.flag.success = std::move(def.success);
  t.flag.factory_made = false;
  t.sample_conditions = numerator_terms(t.flag);
  t.factory = make_flag_instance;
  return t;
}

}  // namespace velmarn
