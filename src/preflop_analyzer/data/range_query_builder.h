#pragma once

// The observed preflop actions of the range analyser and the statements
// that classify a player's known hands into them inside the database.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/pg_connection.h"

namespace velmarn {

// Display order; also the tie-break order wherever equal counts are sorted.
inline constexpr std::array<std::string_view, 12> OBSERVED_ACTIONS = {
    "limp",       "call_vs_or", "limp_call",  "open_raise", "iso_nai",      "iso_ai",
    "limp_raise", "limp_jam",   "open_shove", "three_bet",  "call_vs_3bet", "other"};

// The place of an action id in OBSERVED_ACTIONS, or none.
std::optional<std::size_t> observed_action_index(std::string_view action_id);

// Id -> label, in OBSERVED_ACTIONS order: the statistic's label, except
// three ids that are no statistic.
using ObservedActionLabels = std::vector<std::pair<std::string, std::string>>;
const ObservedActionLabels& observed_action_labels();
inline const ObservedActionLabels& OBSERVED_ACTION_LABELS = observed_action_labels();
// The label of an id; an unknown id comes back as it is.
std::string observed_action_label(std::string_view action_id);

// The dimension filters of a chart; none means all.
struct RangeFilters {
  std::optional<std::string> player_count;  // table-size key "HU" ... "6way"
  std::optional<std::string> position;      // "UTG" ... "BTN"
  std::optional<std::string> stack_range;   // "0-50 BB" ... "200+ BB"

  bool operator==(const RangeFilters&) const = default;
};

struct BuiltQuery {
  std::string sql;
  pg::Params params;
};

// One row per position and card text: position, cards, total, then
// "<action>_count" for every action in OBSERVED_ACTIONS order. `positions`
// (when not empty) replaces the filters' single position by a list, so one
// statement serves the charts of several positions. Empty names are dropped;
// none left raises ValueError "player_names vuoto".
BuiltQuery build_observed_range_query(const std::vector<std::string>& player_names,
                                      const RangeFilters& filters = {},
                                      const std::vector<std::string>& positions = {});

// Hand id, player, card text and action of the known hands of one combo
// ("AA", "AKs", "AKo") classified into `action_id`, highest hand id (as
// text) first, at most 1000. ValueError for an empty name list, a combo
// that is not one or an unknown action id.
BuiltQuery build_observed_hands_query(const std::vector<std::string>& player_names,
                                      std::string_view combo, std::string_view action_id,
                                      const RangeFilters& filters = {});

inline constexpr int OBSERVED_HANDS_LIMIT = 1000;

}  // namespace velmarn
