#pragma once

// The members of a player population: the players whose overall statistics
// lie inside every active range of its criteria document and who have enough
// hands, plus the names always included, minus the names always excluded.
// Only the all-hands rows of player_stats_cache are read.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarn {

// Distinct names in code-point order. Takes stored and unsaved documents
// alike and never validates them: malformed entries are skipped. A failed
// range or minimum-hands query is logged and counts as no range member or no
// filter; a missing connection raises.
std::vector<std::string> resolve_population_members(const nlohmann::ordered_json& criteria);

// (number of members, members); never raises: any failure gives (0, {}).
std::pair<std::size_t, std::vector<std::string>> preview_population_count(
    const nlohmann::ordered_json& criteria);

}  // namespace velmarn
