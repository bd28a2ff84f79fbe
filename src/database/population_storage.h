#pragma once

// Population types: a named player population defined by statistic ranges,
// stored as a PopulationCriteria document in population_types.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarn {

// Statistics that may carry a range in a population.
inline constexpr std::string_view POPULATION_STAT_TARGETS[] = {"vpip", "pfr", "limp", "limp_bet",
                                                               "cbet_flop"};

// Validates a PopulationCriteria document and returns the stored form
// {"version", "min_hands", "stat_ranges", "include_names", "exclude_names"};
// ValueError with the Italian message on the first fault.
nlohmann::ordered_json normalize_population_criteria(const nlohmann::ordered_json& criteria);

struct PopulationType {
  std::int64_t id = 0;
  std::string name;
  std::string description;
  nlohmann::ordered_json criteria;
};

struct PopulationTypeItem {
  std::int64_t id = 0;
  std::string name;
  std::string description;
};

// Upsert by name; returns the row's id. ValueError "Nome popolazione
// obbligatorio." for a blank name, or the criteria's validation message.
std::int64_t save_population_type(std::string_view name, const nlohmann::ordered_json& criteria,
                                  std::string_view description = "");
std::optional<PopulationType> get_population_type_full(std::string_view name);
std::optional<nlohmann::ordered_json> get_population_type_by_name(std::string_view name);
std::vector<PopulationTypeItem> list_population_types();
bool delete_population_type(std::string_view name);

}  // namespace velmarn
