#pragma once

// General statistics over all of a player's hands: aggression factor, went to
// showdown and won at showdown. They honour only the player-count filter and
// break down into a single aggregate row.

#include <optional>
#include <string>
#include <vector>

#include "stats_builder/base_statistic.h"

namespace velmarn {

class GeneralStatistic : public BaseStatistic {
 public:
  using BaseStatistic::BaseStatistic;

  StatResult calculate(const std::string& player_name,
                       const std::optional<std::string>& position = std::nullopt,
                       const std::optional<std::string>& stack_range = std::nullopt,
                       std::optional<int> player_count = std::nullopt,
                       std::optional<int> last_n_hands = std::nullopt,
                       std::optional<int> last_n_days = std::nullopt) override;
  std::vector<StatResult> calculate_all_dimensions(const std::string& player_name) override;

  // (numerator, denominator) of the statistic for the player.
  virtual SqlQuery build_query(const std::string& player_name,
                               std::optional<int> player_count) const = 0;

 protected:
  virtual StatResult result_of(std::int64_t numerator, std::int64_t denominator) const;
};

// Aggressive over passive postflop actions, a ratio rather than a percentage.
class AFGeneralStatistic : public GeneralStatistic {
 public:
  using GeneralStatistic::GeneralStatistic;
  SqlQuery build_query(const std::string& player_name,
                       std::optional<int> player_count) const override;

 protected:
  StatResult result_of(std::int64_t aggressive, std::int64_t passive) const override;
};

class WTSDGeneralStatistic : public GeneralStatistic {
 public:
  using GeneralStatistic::GeneralStatistic;
  SqlQuery build_query(const std::string& player_name,
                       std::optional<int> player_count) const override;
};

class WSDGeneralStatistic : public GeneralStatistic {
 public:
  using GeneralStatistic::GeneralStatistic;
  SqlQuery build_query(const std::string& player_name,
                       std::optional<int> player_count) const override;
};

// The aggression factor's value: aggressive / passive to 2 decimals, or the
// aggressive count itself without a passive action.
double aggression_factor_value(std::int64_t aggressive, std::int64_t passive);

const std::vector<StatType>& general_stats();
inline const std::vector<StatType>& GENERAL_STATS = general_stats();

}  // namespace velmarn
