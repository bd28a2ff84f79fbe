#pragma once

// Statistic model: the result record, the statistic types as data, the base
// statistic and the flag statistic that counts rows of hand_action_flags.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

namespace velmarn {

namespace pg {
class Connection;
}  // namespace pg

// One statistic of one player, or one cell of a breakdown.
struct StatResult {
  std::string stat_id;
  double value = 0.0;
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
  std::int64_t sample_size = 0;
  bool enough_sample = false;
  // Breakdown rows only; none where the row aggregates over the dimension.
  std::optional<std::string> position;
  std::optional<std::string> stack_range;
  std::optional<int> player_count;

  bool operator==(const StatResult&) const = default;
};

// 100 * numerator / denominator rounded to 2 decimals (ties to even on the
// exact double); 0.0 for a zero denominator.
double percentage_value(std::int64_t numerator, std::int64_t denominator);
// value rounded to 2 decimals the way a correctly rounded decimal conversion
// does it: on the exact binary value, exact ties to even.
double round_2(double value);

// How the numerator relates to the population.
enum class Counting {
  WithinPopulation,  // numerator: population and success; denominator: population
  Apart,             // numerator: success on any row; denominator: population
};

// Dimensional attributes a flag statistic declares: the breakdown selects the
// rows meeting every extra_where term, counts those meeting numerator_condition
// and, as denominator, all selected rows.
struct DimensionalSql {
  std::string numerator_condition;
  std::vector<std::string> extra_where;
};

// What a flag statistic counts, as conditions over one hand_action_flags row
// (alias f). Terms of a list are joined by AND; an empty list is no condition.
struct FlagDefinition {
  std::vector<std::string> population;
  std::vector<std::string> success;
  Counting counting = Counting::WithinPopulation;
  // Declared dimensional attributes (factory-made types and a few others);
  // their breakdown is the flag breakdown over these.
  std::optional<DimensionalSql> dimensional;
  // Without declared attributes the breakdown is the statistic's own grouping
  // query over the rows meeting these conditions (empty: all the player's rows),
  // counting as in calculate.
  std::vector<std::string> breakdown_rows;
  bool factory_made = false;
};

// Bet and check pattern of a line statistic.
struct LineDefinition {
  std::string line_pattern;  // flop, turn, river: each "b" or "x"
  bool is_raised_pot = true;
};

enum class StatKind { Flag, Line, General };

class BaseStatistic;

// A statistic type: its constants, what it counts, and how to make an instance.
// Types live for the whole process (the registry's lists own them).
struct StatType {
  std::string stat_id;
  std::string name;
  std::string street;
  std::string type_name;  // class name; "<id>_generated" for factory-made types
  int min_sample_size = 10;
  // SQL conditions over f for the sample-hands list: the rows the numerator
  // counts; none for line statistics (they select their own hands).
  std::optional<std::vector<std::string>> sample_conditions;
  StatKind kind = StatKind::Flag;
  FlagDefinition flag;  // flag statistics
  LineDefinition line;  // line statistics
  std::function<std::unique_ptr<BaseStatistic>(const StatType&)> factory;

  std::unique_ptr<BaseStatistic> create() const { return factory(*this); }
};

// Counts of one flag query: rows selected by every row condition, numerator
// rows meeting `numerator`, denominator rows meeting `denominator` (empty: all
// selected rows). Conditions are SQL over alias f.
struct FlagCounts {
  std::vector<std::string> row_conditions;
  std::string numerator;
  std::string denominator;
};

// The counts of calculate (row conditions go beside the row filter).
FlagCounts calculate_counts(const FlagDefinition& def);
// The terms a row meets to be counted in calculate's numerator: population
// and success, or success alone when counted apart. A statistic's sample
// hands are these rows, so the list shows exactly the hands it counts.
std::vector<std::string> numerator_terms(const FlagDefinition& def);
// The counts of the breakdown, cell by cell; also what a bulk query over many
// players must count per cell to agree with calculate_all_dimensions.
FlagCounts breakdown_counts(const FlagDefinition& def);
// The two conditions of a FlagCounts with its row conditions folded in, for a
// query that selects rows without them: (numerator, denominator). The
// denominator is "TRUE" when it counts every row.
std::pair<std::string, std::string> folded_conditions(const FlagCounts& counts);
// Terms joined by AND, each in parentheses; "" for no term.
std::string and_join(const std::vector<std::string>& terms);

// Query text with its parameters (text form, none for NULL).
struct SqlQuery {
  std::string text;
  std::vector<std::optional<std::string>> params;
};

using QueryRow = std::vector<std::optional<std::string>>;

class BaseStatistic {
 public:
  explicit BaseStatistic(const StatType& type);
  virtual ~BaseStatistic() = default;
  BaseStatistic(const BaseStatistic&) = delete;
  BaseStatistic& operator=(const BaseStatistic&) = delete;

  const std::string& stat_id() const { return m_type.stat_id; }
  const std::string& name() const { return m_type.name; }
  const std::string& street() const { return m_type.street; }
  int min_sample_size() const { return m_type.min_sample_size; }
  const std::optional<std::vector<std::string>>& sample_conditions() const {
    return m_type.sample_conditions;
  }
  const StatType& type() const { return m_type; }

  virtual StatResult calculate(const std::string& player_name,
                               const std::optional<std::string>& position = std::nullopt,
                               const std::optional<std::string>& stack_range = std::nullopt,
                               std::optional<int> player_count = std::nullopt,
                               std::optional<int> last_n_hands = std::nullopt,
                               std::optional<int> last_n_days = std::nullopt) = 0;
  virtual std::vector<StatResult> calculate_all_dimensions(const std::string& player_name) = 0;

  // While set, every query runs on this connection (owned by the caller, with
  // its transaction); while null each query borrows a pooled connection.
  pg::Connection* connection() const { return m_connection; }
  void set_connection(pg::Connection* connection) { m_connection = connection; }

  // The one way statistics reach the database. Database errors are logged and
  // give an empty list.
  std::vector<QueryRow> _execute_query(const SqlQuery& query);
  StatResult _build_result(std::int64_t numerator, std::int64_t denominator) const;

 protected:
  const StatType& m_type;
  std::shared_ptr<spdlog::logger> m_log;
  pg::Connection* m_connection = nullptr;
};

// How many of the three grouping flags are 0 (1 = aggregated over that dimension).
int _grouping_depth(int g_pos, int g_stack, int g_pc);
// Each dimension value when its flag is 0, none when it is 1.
std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<int>>
_resolve_dimension_values(const std::optional<std::string>& position,
                          const std::optional<std::string>& stack_range,
                          std::optional<int> player_count, int g_pos, int g_stack, int g_pc);

// Minimum denominator of a breakdown row by its depth (0 to 3).
inline constexpr std::array<std::int64_t, 4> BREAKDOWN_MIN_DENOMINATORS = {10, 20, 30, 50};

// The stack-range bucket of a players row p of a hand h (starting stack over
// the button blind), the same buckets as hand_action_flags.stack_range.
extern const char* const STACK_RANGE_SQL;

class FlagBasedStatistic : public BaseStatistic {
 public:
  explicit FlagBasedStatistic(const StatType& type);

  StatResult calculate(const std::string& player_name,
                       const std::optional<std::string>& position = std::nullopt,
                       const std::optional<std::string>& stack_range = std::nullopt,
                       std::optional<int> player_count = std::nullopt,
                       std::optional<int> last_n_hands = std::nullopt,
                       std::optional<int> last_n_days = std::nullopt) override;
  std::vector<StatResult> calculate_all_dimensions(const std::string& player_name) override;

  // Declared dimensional attributes as aggregates over f; none when the type
  // declares none.
  std::optional<std::string> dim_numerator_sql() const;
  std::optional<std::string> dim_denominator_sql() const;
  std::vector<std::string> dim_extra_where() const;

  // Row filter of calculate: (conditions over f, parameters).
  std::pair<std::string, std::vector<std::optional<std::string>>> _build_flag_where_params(
      const std::string& player_name, const std::optional<std::string>& position = std::nullopt,
      const std::optional<std::string>& stack_range = std::nullopt,
      std::optional<int> player_count = std::nullopt,
      std::optional<int> last_n_hands = std::nullopt,
      std::optional<int> last_n_days = std::nullopt) const;
  static void _add_filters(std::vector<std::string>& where,
                           std::vector<std::optional<std::string>>& params,
                           const std::optional<std::string>& position,
                           const std::optional<std::string>& stack_range,
                           std::optional<int> player_count, std::optional<int> last_n_hands,
                           std::optional<int> last_n_days, const std::string& player_name);
  SqlQuery build_calculate_query(const std::string& player_name,
                                 const std::optional<std::string>& position = std::nullopt,
                                 const std::optional<std::string>& stack_range = std::nullopt,
                                 std::optional<int> player_count = std::nullopt,
                                 std::optional<int> last_n_hands = std::nullopt,
                                 std::optional<int> last_n_days = std::nullopt) const;
  SqlQuery _build_grouping_sets_query(const std::string& player_name) const;
  std::optional<StatResult> _process_grouping_row(const QueryRow& row) const;
};

// calculate of several flag statistics in one pass over the player's rows of
// the cell: each statistic counts under its own filters what its own query
// would select and count, so the results equal those of calculate, in the
// order given. Raises StatQueryError on a database error.
std::vector<StatResult> calculate_flag_statistics(
    const std::vector<const FlagBasedStatistic*>& stats, const std::string& player_name,
    const std::optional<std::string>& position = std::nullopt,
    const std::optional<std::string>& stack_range = std::nullopt,
    std::optional<int> player_count = std::nullopt);

}  // namespace velmarn
