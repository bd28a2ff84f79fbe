#pragma once

// Runs the observed-range statements and adds their rows up into charts.
// Every call borrows one pooled connection for its one statement and only
// reads; it may run on a worker thread.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "preflop_analyzer/data/range_query_builder.h"
#include "preflop_analyzer/models/range_matrix.h"

namespace velmarn {

class StatementStop;

// A load ended by its stop request.
class RangeLoadAborted : public std::runtime_error {
 public:
  RangeLoadAborted() : std::runtime_error("Caricamento interrotto") {}
};

// One row of the range statement.
struct ObservedRangeRow {
  std::string position;
  std::string cards;
  int total = 0;
  std::array<int, OBSERVED_ACTIONS.size()> counts{};  // OBSERVED_ACTIONS order
};

// Adds a row into the chart: its card text made a combo (a text of no combo
// shape adds nothing; a rank the normaliser refuses is logged and adds
// nothing), the combo's cell created on first sight, counts added up.
void add_range_row(RangeMatrix& matrix, const ObservedRangeRow& row);

// The chart of the selection (a player, an alias "[Alias] name", or a member
// of an alias) under the filters. Raises ValueError "player_names vuoto" for
// an empty selection and the database's errors.
RangeMatrix load_observed_range_matrix(const std::string& selection,
                                       const RangeFilters& filters = {},
                                       StatementStop* stop = nullptr);

// One chart per position, in the order given, each with that position as its
// position filter; computed by one statement over all of them. A stop
// request ends it with RangeLoadAborted.
std::vector<RangeMatrix> load_observed_range_matrices(
    const std::string& selection, const std::optional<std::string>& player_count,
    const std::vector<std::string>& positions, const std::optional<std::string>& stack_range,
    StatementStop* stop = nullptr);

struct ObservedHandRow {
  std::string hand_id;
  std::string player;
  std::string cards;
  std::string action;
};

// The hands of one combo and action (at most 1000, highest hand id first).
// A stop request ends it with RangeLoadAborted.
std::vector<ObservedHandRow> load_observed_hands(const std::string& selection,
                                                 const std::string& combo,
                                                 const std::string& action_id,
                                                 const RangeFilters& filters = {},
                                                 StatementStop* stop = nullptr);

// Every stored player name in name order, then the alias entries
// ("[Alias] name") whose members are all among them. Database errors pass on.
std::vector<std::string> get_all_players();

}  // namespace velmarn
