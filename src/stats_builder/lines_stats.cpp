/*
 * Counts how often a player follows a three-street line of bets and checks, such as check, check,
 * bet, in raised or limped pots. The queries share LINE_FROM, which reduces each hand to one row
 * of per-street flags, population_where() for the hands that qualify and pattern_condition() for
 * those that match. Conditions refer to the aliases p, h and s, so they work only inside a query
 * that defines them. Parameters are numbered by their place in the vector, with the player's name
 * first. Single, batched, breakdown and hand-list queries use the same pieces, which keeps their
 * counts consistent.
 */
#include "stats_builder/lines_stats.h"

#include <stdexcept>

#include "stats_builder/stat_query.h"

namespace velmarn {
namespace {

// The order matches the letters of a pattern, and the names are prefixes of the columns of s.
const char* const STREETS[3] = {"flop", "turn", "river"};

// Rows are counted as hands: players holds one row per hand and name.
// One players row p with its hand h and, per postflop street, whether the
// player bets, checks or makes any aggressive action there (lateral s).
constexpr const char* LINE_FROM =
    " FROM players p JOIN hands h ON h.hand_id = p.hand_id"
    " CROSS JOIN LATERAL (SELECT"
    " COALESCE(BOOL_OR(a.street = 'flop' AND a.action IN ('bet', 'bets')), FALSE) AS flop_bet,"
    " COALESCE(BOOL_OR(a.street = 'flop' AND a.action IN ('check', 'checks')), FALSE) AS "
    "flop_check,"
    " COALESCE(BOOL_OR(a.street = 'flop' AND a.action IN ('bet', 'bets', 'raise', 'raises')), "
    "FALSE)"
    " AS flop_agg,"
    " COALESCE(BOOL_OR(a.street = 'turn' AND a.action IN ('bet', 'bets')), FALSE) AS turn_bet,"
    " COALESCE(BOOL_OR(a.street = 'turn' AND a.action IN ('check', 'checks')), FALSE) AS "
    "turn_check,"
    " COALESCE(BOOL_OR(a.street = 'turn' AND a.action IN ('bet', 'bets', 'raise', 'raises')), "
    "FALSE)"
    " AS turn_agg,"
    " COALESCE(BOOL_OR(a.street = 'river' AND a.action IN ('bet', 'bets')), FALSE) AS river_bet,"
    " COALESCE(BOOL_OR(a.street = 'river' AND a.action IN ('check', 'checks')), FALSE)"
    " AS river_check,"
    " COALESCE(BOOL_OR(a.street = 'river' AND a.action IN ('bet', 'bets', 'raise', 'raises')),"
    " FALSE) AS river_agg"
    " FROM actions a WHERE a.hand_id = p.hand_id AND a.player = p.name"
    " AND a.street IN ('flop', 'turn', 'river')) s";

// Counts the players rows of the hand, and serves both as a filter and as a breakdown column.
constexpr const char* PLAYER_COUNT_SQL =
    "(SELECT COUNT(*) FROM players pc WHERE pc.hand_id = p.hand_id)";

// Names the parameter added last, so it must be called right after the push and before the next
// one.
std::string placeholder(const std::vector<std::optional<std::string>>& params) {
  return "$" + std::to_string(params.size());
}

// NULL and empty cells read as 0.
std::int64_t count_of(const std::optional<std::string>& text) {
  return (text && !text->empty()) ? std::stoll(*text) : 0;
}

std::unique_ptr<BaseStatistic> make_line_instance(const StatType& type) {
  return std::make_unique<LineStatistic>(type);
}

// Only the pattern and the pot kind tell the line statistics apart in SQL; the class is the same
// for all of them.
StatType line_type(std::string type_name, std::string stat_id, std::string name,
                   std::string pattern, bool raised) {
  StatType t;
  t.type_name = std::move(type_name);
  t.stat_id = std::move(stat_id);
  t.name = std::move(name);
  t.street = "lines";
  t.min_sample_size = 10;
  t.sample_conditions = std::nullopt;
  t.kind = StatKind::Line;
  t.line = LineDefinition{std::move(pattern), raised};
  t.factory = make_line_instance;
  return t;
}

}  // namespace

LineStatistic::LineStatistic(const StatType& type) : BaseStatistic(type) {
  // Checked when an instance is created, since pattern_condition() reads exactly three letters
  // without a bounds check.
  if (type.line.line_pattern.size() != 3) throw std::logic_error("line pattern of 3 letters");
}

// Joins one test per street with AND. For "xxb" it gives (s.flop_check AND NOT s.flop_agg) AND
// (s.turn_check AND NOT s.turn_agg) AND s.river_bet.
std::string LineStatistic::pattern_condition() const {
  std::string out;
  for (int i = 0; i < 3; ++i) {
    if (!out.empty()) out += " AND ";
    const std::string s = std::string("s.") + STREETS[i];
    // Any letter other than 'b' is treated as a check.
    if (_line_pattern()[i] == 'b') {
      out += s + "_bet";
    } else {
      // A check followed by a raise is no passive street, so it fails this test. It is no bet
      // either, so such a hand stays in the population but matches no pattern.
      out += "(" + s + "_check AND NOT " + s + "_agg)";
    }
  }
  return out;
}

namespace {

// Looks for a raise by anyone at the table, not just by the player p, so a pot counts as limped
// only if nobody raised.
constexpr const char* RAISED_PREFLOP =
    "EXISTS (SELECT 1 FROM actions pr WHERE pr.hand_id = p.hand_id"
    " AND pr.street = 'preflop' AND pr.action IN ('raise', 'raises'))";

// The population of a line statistic (of raised or limped pots; of both
// without `raised`) and the optional filters over players.
std::string population_where(std::optional<bool> raised, const std::string& player_ph) {
  // The street tests further down require a bet or a check on each of the three streets. A hand
  // where the player only calls on the turn is therefore left out altogether, rather than counted
  // as a miss.
  std::string pot;
  if (raised) pot = std::string(" AND ") + (*raised ? "" : "NOT ") + RAISED_PREFLOP;
  return " WHERE p.name = " + player_ph + " AND COALESCE(h.game_type, '') NOT ILIKE '%short%'" +
         pot +
         " AND (s.flop_bet OR s.flop_check) AND (s.turn_bet OR s.turn_check)"
         " AND (s.river_bet OR s.river_check)";
}

// Appends each given filter to where and its values to params in the same order, so the text and
// the numbering stay in step. Absent filters add nothing.
void add_player_filters(std::string& where, std::vector<std::optional<std::string>>& params,
                        const std::string& player_name, const std::optional<std::string>& position,
                        const std::optional<std::string>& stack_range,
                        std::optional<int> player_count, std::optional<int> last_n_hands,
                        std::optional<int> last_n_days) {
  if (position) {
    params.emplace_back(*position);
    where += " AND p.position = " + placeholder(params);
  }
  if (stack_range) {
    // The stack range is computed from the row by the same expression the breakdown groups by, so
    // a label from a breakdown row can be passed back as a filter.
    params.emplace_back(*stack_range);
    where += " AND (" + std::string(STACK_RANGE_SQL) + ") = " + placeholder(params);
  }
  if (player_count) {
    params.emplace_back(std::to_string(*player_count));
    where += " AND " + std::string(PLAYER_COUNT_SQL) + " = " + placeholder(params) + "::int";
  }
  // The subquery picks the latest hands by name alone, before the other filters count: 100 hands
  // with a position filter means the hands in that position among the last 100, not 100 hands in
  // that position. The hand_id in the ordering settles equal dates, so the choice is repeatable.
  if (last_n_hands) {
    params.emplace_back(player_name);
    // Saved now, because the next push changes what placeholder() returns. With no earlier filter,
    // the name is $2 and the limit $3.
    const std::string name_ph = placeholder(params);
    params.emplace_back(std::to_string(*last_n_hands));
    where +=
        " AND p.hand_id IN (SELECT lp.hand_id FROM players lp JOIN hands lh"
        " ON lh.hand_id = lp.hand_id WHERE lp.name = " +
        name_ph + " ORDER BY lh.date DESC, lp.hand_id DESC LIMIT " + placeholder(params) + "::int)";
  }
  // The window runs back from the database's current time, not from midnight.
  if (last_n_days) {
    params.emplace_back(std::to_string(*last_n_days));
    where += " AND h.date >= NOW() - " + placeholder(params) + "::int * INTERVAL '1 day'";
  }
}

}  // namespace

SqlQuery LineStatistic::build_calculate_query(const std::string& player_name,
                                              const std::optional<std::string>& position,
                                              const std::optional<std::string>& stack_range,
                                              std::optional<int> player_count,
                                              std::optional<int> last_n_hands,
                                              std::optional<int> last_n_days) const {
  SqlQuery q;
  q.params = {player_name};
  std::string where = population_where(_is_raised_pot(), "$1");
  add_player_filters(where, q.params, player_name, position, stack_range, player_count,
                     last_n_hands, last_n_days);
  // The lateral part is an aggregate without grouping, so it gives exactly one row per hand and
  // COUNT(*) counts hands. The filtered count is the numerator, the plain one the denominator.
  q.text = "SELECT COUNT(*) FILTER (WHERE " + pattern_condition() + "), COUNT(*)" +
           std::string(LINE_FROM) + where;
  return q;
}

// Uses the population of build_calculate_query() without the recency filters, so the list matches
// the counts shown for the same position, stack range and player count.
SqlQuery LineStatistic::build_hand_ids_query(const std::string& player_name,
                                             const std::optional<std::string>& position,
                                             const std::optional<std::string>& stack_range,
                                             std::optional<int> player_count,
                                             bool numerator_only) const {
  SqlQuery q;
  q.params = {player_name};
  std::string where = population_where(_is_raised_pot(), "$1");
  add_player_filters(where, q.params, player_name, position, stack_range, player_count,
                     std::nullopt, std::nullopt);
  // Without this condition the list holds the whole denominator, hits and misses alike.
  if (numerator_only) where += " AND " + pattern_condition();
  q.text =
      "SELECT DISTINCT p.hand_id" + std::string(LINE_FROM) + where + " ORDER BY p.hand_id DESC";
  return q;
}

// Groups by the first three columns of the select list. Every qualifying hand falls into one
// group, so the group counts add up to those of an unfiltered calculate(). Moving a column means
// changing GROUP BY and the indexes in calculate_all_dimensions().
SqlQuery LineStatistic::build_breakdown_query(const std::string& player_name) const {
  SqlQuery q;
  q.params = {player_name};
  q.text = "SELECT p.position, " + std::string(STACK_RANGE_SQL) + " AS stack_range, " +
           std::string(PLAYER_COUNT_SQL) + " AS player_count, COUNT(*) FILTER (WHERE " +
           pattern_condition() + "), COUNT(*)" + std::string(LINE_FROM) +
           population_where(_is_raised_pot(), "$1") + " GROUP BY 1, 2, 3";
  return q;
}

StatResult LineStatistic::calculate(const std::string& player_name,
                                    const std::optional<std::string>& position,
                                    const std::optional<std::string>& stack_range,
                                    std::optional<int> player_count,
                                    std::optional<int> last_n_hands,
                                    std::optional<int> last_n_days) {
  const auto rows = _execute_query(build_calculate_query(player_name, position, stack_range,
                                                         player_count, last_n_hands, last_n_days));
  // A result with zero counts stands in when no usable row comes back.
  if (rows.empty() || rows.front().size() < 2) return _build_result(0, 0);
  return _build_result(count_of(rows.front()[0]), count_of(rows.front()[1]));
}

// Evaluates many line statistics in one pass over the player's hands instead of one query each.
// The pointers must not be null, and the recency filters are not offered here.
std::vector<StatResult> calculate_line_statistics(const std::vector<const LineStatistic*>& stats,
                                                  const std::string& player_name,
                                                  const std::optional<std::string>& position,
                                                  const std::optional<std::string>& stack_range,
                                                  std::optional<int> player_count) {
  if (stats.empty()) return {};
  SqlQuery q;
  q.params = {player_name};
  // No pot kind is fixed here, because raised and limped statistics share the scan; each column
  // tests it instead.
  std::string where = population_where(std::nullopt, "$1");
  add_player_filters(where, q.params, player_name, position, stack_range, player_count,
                     std::nullopt, std::nullopt);
  std::string columns;
  for (const LineStatistic* stat : stats) {
    // Used in both filters below, so that a raised-pot statistic is divided by raised pots only.
    // With 40 raised and 10 limped pots, the denominators are 40 and 10, not 50.
    const std::string pot = stat->_is_raised_pot() ? "s.raised_pot" : "NOT s.raised_pot";
    if (!columns.empty()) columns += ", ";
    // Adds two columns per statistic, numerator first, in the order of stats; ten statistics give
    // twenty columns.
    columns += "COUNT(*) FILTER (WHERE " + pot + " AND " + stat->pattern_condition() +
               "), COUNT(*) FILTER (WHERE " + pot + ")";
  }
  // The raise test needs p, which exists only in the inner query, so it is computed there as
  // raised_pot. The outer query is again named s, which lets pattern_condition() be used
  // unchanged.
  q.text = "SELECT " + columns + " FROM (SELECT s.*, " + RAISED_PREFLOP + " AS raised_pot" +
           std::string(LINE_FROM) + where + ") s";
  return run_counts_together(q, {stats.begin(), stats.end()});
}

std::vector<std::string> LineStatistic::get_hand_ids(const std::string& player_name,
                                                     const std::optional<std::string>& position,
                                                     const std::optional<std::string>& stack_range,
                                                     std::optional<int> player_count,
                                                     bool numerator_only) {
  std::vector<std::string> ids;
  for (const auto& row : _execute_query(build_hand_ids_query(player_name, position, stack_range,
                                                             player_count, numerator_only))) {
    // Rows with a NULL id are skipped.
    if (!row.empty() && row[0]) ids.push_back(*row[0]);
  }
  return ids;
}

// Turns each group into its own result. A player without qualifying hands gets an empty list, not
// a zero row.
std::vector<StatResult> LineStatistic::calculate_all_dimensions(const std::string& player_name) {
  std::vector<StatResult> out;
  for (const auto& row : _execute_query(build_breakdown_query(player_name))) {
    // Guards the fixed indexes below: three dimensions, then numerator and denominator.
    if (row.size() < 5) continue;
    StatResult r = _build_result(count_of(row[3]), count_of(row[4]));
    // A NULL position or stack range is carried over as an empty optional, so that group is kept.
    r.position = row[0];
    r.stack_range = row[1];
    if (row[2]) r.player_count = std::stoi(*row[2]);
    out.push_back(std::move(r));
  }
  return out;
}

// Five patterns, each for raised and limped pots. Lines such as bet, bet, bet have no entry and
// count only in the denominators, so the five shares of a pot kind need not add up to the whole.
const std::vector<StatType>& lines_stats() {
  static const std::vector<StatType> types = {
      line_type("XXBRaisedPotStatistic", "xxb_raised_pot", "XXB Raised Pot", "xxb", true),
      line_type("XBXRaisedPotStatistic", "xbx_raised_pot", "XBX Raised Pot", "xbx", true),
      line_type("BXXRaisedPotStatistic", "bxx_raised_pot", "BXX Raised Pot", "bxx", true),
      line_type("BBXRaisedPotStatistic", "bbx_raised_pot", "BBX Raised Pot", "bbx", true),
      line_type("BXBRaisedPotStatistic", "bxb_raised_pot", "BXB Raised Pot", "bxb", true),
      line_type("XXBLimpedPotStatistic", "xxb_limped_pot", "XXB Limped Pot", "xxb", false),
      line_type("XBXLimpedPotStatistic", "xbx_limped_pot", "XBX Limped Pot", "xbx", false),
      line_type("BXXLimpedPotStatistic", "bxx_limped_pot", "BXX Limped Pot", "bxx", false),
      line_type("BBXLimpedPotStatistic", "bbx_limped_pot", "BBX Limped Pot", "bbx", false),
      line_type("BXBLimpedPotStatistic", "bxb_limped_pot", "BXB Limped Pot", "bxb", false),
  };
  return types;
}

}  // namespace velmarn
