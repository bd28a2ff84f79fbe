#pragma once

// Line statistics: bet (b) and check (x) patterns over flop, turn and river,
// in raised and in limped pots, counted from players and actions.

#include <optional>
#include <string>
#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

// The abstract line type (the leading underscore of the usual name would make
// a reserved identifier in C++).
class LineStatistic : public BaseStatistic {
 public:
  explicit LineStatistic(const StatType& type);

  const std::string& _line_pattern() const { return m_type.line.line_pattern; }
  bool _is_raised_pot() const { return m_type.line.is_raised_pot; }

  StatResult calculate(const std::string& player_name,
                       const std::optional<std::string>& position = std::nullopt,
                       const std::optional<std::string>& stack_range = std::nullopt,
                       std::optional<int> player_count = std::nullopt,
                       std::optional<int> last_n_hands = std::nullopt,
                       std::optional<int> last_n_days = std::nullopt) override;
  // The player's population hands (with numerator_only, those showing the
  // pattern), newest id first.
  std::vector<std::string> get_hand_ids(
      const std::string& player_name, const std::optional<std::string>& position = std::nullopt,
      const std::optional<std::string>& stack_range = std::nullopt,
      std::optional<int> player_count = std::nullopt, bool numerator_only = true);
  // Full cells only, every group with at least one hand.
  std::vector<StatResult> calculate_all_dimensions(const std::string& player_name) override;

  SqlQuery build_calculate_query(const std::string& player_name,
                                 const std::optional<std::string>& position,
                                 const std::optional<std::string>& stack_range,
                                 std::optional<int> player_count, std::optional<int> last_n_hands,
                                 std::optional<int> last_n_days) const;
  SqlQuery build_hand_ids_query(const std::string& player_name,
                                const std::optional<std::string>& position,
                                const std::optional<std::string>& stack_range,
                                std::optional<int> player_count, bool numerator_only) const;
  SqlQuery build_breakdown_query(const std::string& player_name) const;

  // The pattern as a condition over the per-street facts of the lateral s.
  std::string pattern_condition() const;
};

// calculate of several line statistics in one pass over the player's hands
// of the cell (the raised-pot test made once per hand): each counts what its
// own query would, so the results equal those of calculate, in the order
// given. Raises StatQueryError on a database error.
std::vector<StatResult> calculate_line_statistics(
    const std::vector<const LineStatistic*>& stats, const std::string& player_name,
    const std::optional<std::string>& position = std::nullopt,
    const std::optional<std::string>& stack_range = std::nullopt,
    std::optional<int> player_count = std::nullopt);

const std::vector<StatType>& lines_stats();
inline const std::vector<StatType>& LINES_STATS = lines_stats();

}  // namespace velmarn
