#pragma once

// Figures of the EV and heads-up reports: all-in adjusted win rates (EV
// bb/100) of a player or alias, overall, by table size, by position within a
// table size and against every heads-up opponent, under an optional stake and
// period. Stateless: every call takes its own pooled connection and commits
// nothing; database errors pass to the caller.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmarn {

struct EVOverallStats {
  long long total_hands = 0;
  double avg_stake = 0.0;
  double total_ev = 0.0;
  double evbb_100 = 0.0;
};

struct EVTableSizeStats {
  long long total_hands = 0;
  double avg_stake = 0.0;
  double evbb_100 = 0.0;
};

struct EVPositionStats {
  std::string position;  // "" when none is stored
  long long total_hands = 0;
  double avg_stake = 0.0;
  double evbb_100 = 0.0;
};

// The selected player set's results against one heads-up opponent (an alias
// name when the opponent belongs to one).
struct HUOpponentStats {
  std::string opponent_name;
  long long total_hands = 0;
  double net_won = 0.0;
  double net_won_ev = 0.0;
  double avg_stake = 0.0;
  double evbb_100 = 0.0;
  double bb_100 = 0.0;
};

// Everything the EV report shows, from one statement: the same figures as
// get_overall_stats, get_stats_by_player_count and get_stats_by_position.
struct EVReportBreakdown {
  std::optional<EVOverallStats> overall;
  std::map<int, EVTableSizeStats> by_table_size;            // sizes with hands
  std::map<int, std::vector<EVPositionStats>> by_position;  // by position text
};

// Stake (the button blind) and period filters; dates are "yyyy-MM-dd", the
// end day included whole.
struct EVReportFilters {
  std::optional<double> stake;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
};

class EVReportLogic {
 public:
  // The real names of a selection: a player, an alias, "[Alias] " + alias,
  // or a member of an alias (all of its names).
  std::vector<std::string> get_players_for_alias(const std::string& selection) const;
  // Players of every hand not played on "coinpoker", by name.
  std::vector<std::string> get_all_players_from_db() const;
  // Every stored stake, ascending.
  std::vector<double> get_all_stakes_from_db() const;

  // None when no hand qualifies.
  std::optional<EVOverallStats> get_overall_stats(const std::string& selection,
                                                  const EVReportFilters& filters = {}) const;
  // Hands with exactly `table_size` seated names.
  std::optional<EVTableSizeStats> get_stats_by_player_count(
      const std::string& selection, int table_size, const EVReportFilters& filters = {}) const;
  // One record per position, by position text.
  std::vector<EVPositionStats> get_stats_by_position(const std::string& selection, int table_size,
                                                     const EVReportFilters& filters = {}) const;
  // The overall, table-size and position figures in one pass over the rows.
  EVReportBreakdown get_report_breakdown(const std::string& selection,
                                         const EVReportFilters& filters = {}) const;
  // Opponents of at least `min_hands` heads-up hands (each real name before
  // the merge by alias), by EV bb/100 descending.
  std::vector<HUOpponentStats> get_hu_opponents_stats(const std::string& selection,
                                                      const EVReportFilters& filters = {},
                                                      int min_hands = 100) const;
};

}  // namespace velmarn
