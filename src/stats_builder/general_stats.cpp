/*
 * Computes three statistics straight from the actions, players and showdown tables. calculate()
 * asks the subclass for SQL through build_query(), runs it and turns the first row's two counts
 * into a result through result_of(), which only the aggression factor overrides. Each query binds
 * the player's name as $1 and may add the player count as $2. The sample conditions in the type
 * table are separate SQL that picks out the numerator's hands, so they must be changed together
 * with the queries.
 */
#include "stats_builder/general_stats.h"

namespace velmarn {
namespace {

// players and showdown hold one row per hand and player: counting rows counts
// hands.
constexpr const char* NOT_SHORT = "COALESCE(h.game_type, '') NOT ILIKE '%short%'";

// A NULL or empty cell counts as 0; text that does not start with a number makes std::stoll throw.
std::int64_t count_of(const std::optional<std::string>& text) {
  return (text && !text->empty()) ? std::stoll(*text) : 0;
}

// Only hands with that many players rows.
void add_player_count(std::string& where, std::vector<std::optional<std::string>>& params,
                      const std::string& hand_column, std::optional<int> player_count) {
  if (!player_count) return;
  // The value is added before the placeholder is written, so size() is its number: with only the
  // name bound, it becomes $2.
  params.emplace_back(std::to_string(*player_count));
  where += " AND (SELECT COUNT(*) FROM players pc WHERE pc.hand_id = " + hand_column + ") = $" +
           std::to_string(params.size()) + "::int";
}

// Gives each class a plain function with one common signature, which general_type can store as the
// factory.
template <class T>
std::unique_ptr<BaseStatistic> make_instance(const StatType& type) {
  return std::make_unique<T>(type);
}

// The hands each general statistic counts in its numerator, as conditions
// over the player's flag row f: its sample hands.
constexpr const char* AF_SAMPLE =
    "EXISTS (SELECT 1 FROM actions a WHERE a.hand_id = f.hand_id AND a.player = f.player_name"
    " AND a.street IN ('flop', 'turn', 'river') AND a.action IN ('bet', 'bets', 'raise', 'raises'))";
// WTSD needs this next to SHOWDOWN_SAMPLE: a player all in before the flop can reach showdown
// without any flop action, and the query leaves such hands out.
constexpr const char* SAW_FLOP_SAMPLE =
    "EXISTS (SELECT 1 FROM actions a WHERE a.hand_id = f.hand_id AND a.player = f.player_name"
    " AND a.street = 'flop')";
constexpr const char* SHOWDOWN_SAMPLE =
    "EXISTS (SELECT 1 FROM showdown s WHERE s.hand_id = f.hand_id AND s.player = f.player_name)";
// Accepts the same spellings of true as the WSD query; the two lists have to stay equal.
constexpr const char* WON_SHOWDOWN_SAMPLE =
    "EXISTS (SELECT 1 FROM showdown s WHERE s.hand_id = f.hand_id AND s.player = f.player_name"
    " AND LOWER(s.won::text) IN ('true', 't', '1', '1.0', 'yes', 'y'))";

// T decides only which class the factory creates; the remaining fields are plain data.
template <class T>
StatType general_type(std::string type_name, std::string stat_id, std::string name,
                      std::vector<std::string> sample) {
  StatType t;
  t.type_name = std::move(type_name);
  t.stat_id = std::move(stat_id);
  t.name = std::move(name);
  t.street = "general";
  t.min_sample_size = 50;
  t.sample_conditions = std::move(sample);
  t.kind = StatKind::General;
  t.factory = make_instance<T>;
  return t;
}

}  // namespace

double aggression_factor_value(std::int64_t aggressive, std::int64_t passive) {
  // Avoids a division by zero: 7 aggressive and 0 passive actions give 7, while 7 and 3 give 2.33.
  if (passive == 0) return static_cast<double>(aggressive);
  return round_2(static_cast<double>(aggressive) / static_cast<double>(passive));
}

StatResult GeneralStatistic::result_of(std::int64_t numerator, std::int64_t denominator) const {
  return _build_result(numerator, denominator);
}

StatResult GeneralStatistic::calculate(const std::string& player_name,
                                       const std::optional<std::string>& /*position*/,
                                       const std::optional<std::string>& /*stack_range*/,
                                       std::optional<int> player_count,
                                       std::optional<int> /*last_n_hands*/,
                                       std::optional<int> /*last_n_days*/) {
  const auto rows = _execute_query(build_query(player_name, player_count));
  // A missing or short row becomes a result of zero counts instead of an out-of-range read.
  if (rows.empty() || rows.front().size() < 2) return result_of(0, 0);
  return result_of(count_of(rows.front()[0]), count_of(rows.front()[1]));
}

std::vector<StatResult> GeneralStatistic::calculate_all_dimensions(const std::string& player_name) {
  // Called without a player count, so the single row covers all table sizes.
  return {calculate(player_name)};
}

// The denominator is not a total here, so the sample is the sum of both counts: 30 aggressive and
// 20 passive actions give a value of 1.5 on a sample of 50, which just meets the minimum.
StatResult AFGeneralStatistic::result_of(std::int64_t aggressive, std::int64_t passive) const {
  StatResult r;
  r.stat_id = m_type.stat_id;
  r.numerator = aggressive;
  r.denominator = passive;
  r.sample_size = aggressive + passive;
  r.value = aggression_factor_value(aggressive, passive);
  r.enough_sample = r.sample_size >= m_type.min_sample_size;
  return r;
}

// Counts actions, not hands. An action whose hand has no hands row is dropped, because the
// subquery then yields NULL.
SqlQuery AFGeneralStatistic::build_query(const std::string& player_name,
                                         std::optional<int> player_count) const {
  SqlQuery q;
  q.params = {player_name};
  // The hand's game is probed per action: joined, hands is read whole for
  // the few thousand actions of a player.
  std::string where = " WHERE a.player = $1 AND a.street IN ('flop', 'turn', 'river') AND"
                      " (SELECT " + std::string(NOT_SHORT) +
                      " FROM hands h WHERE h.hand_id = a.hand_id)";
  // Must run before the text is put together, since where is copied into it.
  add_player_count(where, q.params, "a.hand_id", player_count);
  q.text =
      "SELECT COUNT(*) FILTER (WHERE a.action IN ('bet', 'bets', 'raise', 'raises')),"
      " COUNT(*) FILTER (WHERE a.action IN ('call', 'calls'))"
      " FROM actions a JOIN players p ON p.hand_id = a.hand_id AND p.name = a.player" +
      where;
  return q;
}

// The population is hands with a flop action of the player, the numerator those that also have his
// showdown row. COALESCE keeps hands without a game_type, which a bare NOT ILIKE would drop as
// NULL.
SqlQuery WTSDGeneralStatistic::build_query(const std::string& player_name,
                                           std::optional<int> player_count) const {
  SqlQuery q;
  q.params = {player_name};
  std::string where =
      " WHERE p.name = $1 AND " + std::string(NOT_SHORT) +
      " AND EXISTS (SELECT 1 FROM actions a WHERE a.hand_id = p.hand_id AND a.player = p.name"
      " AND a.street = 'flop')";
  add_player_count(where, q.params, "p.hand_id", player_count);
  q.text =
      "SELECT COUNT(*) FILTER (WHERE EXISTS (SELECT 1 FROM showdown s"
      " WHERE s.hand_id = p.hand_id AND s.player = p.name)), COUNT(*)"
      " FROM players p JOIN hands h ON h.hand_id = p.hand_id" +
      where;
  return q;
}

// Starts from showdown rows, so hands that ended earlier are in neither count.
SqlQuery WSDGeneralStatistic::build_query(const std::string& player_name,
                                          std::optional<int> player_count) const {
  SqlQuery q;
  q.params = {player_name};
  std::string where = " WHERE s.player = $1 AND " + std::string(NOT_SHORT);
  add_player_count(where, q.params, "s.hand_id", player_count);
  q.text =
      "SELECT COUNT(*) FILTER (WHERE LOWER(s.won::text)"
      " IN ('true', 't', '1', '1.0', 'yes', 'y')), COUNT(*)"
      " FROM showdown s JOIN players p ON p.hand_id = s.hand_id AND p.name = s.player"
      " JOIN hands h ON h.hand_id = s.hand_id" +
      where;
  return q;
}

// Built on first use, so GENERAL_STATS can be initialised from any source file.
const std::vector<StatType>& general_stats() {
  static const std::vector<StatType> types = {
      general_type<AFGeneralStatistic>("AFGeneralStatistic", "af_general", "AF (General)",
                                       {AF_SAMPLE}),
      general_type<WTSDGeneralStatistic>("WTSDGeneralStatistic", "wtsd_general", "WTSD (General)",
                                         {SAW_FLOP_SAMPLE, SHOWDOWN_SAMPLE}),
      general_type<WSDGeneralStatistic>("WSDGeneralStatistic", "wsd_general", "WSD (General)",
                                        {WON_SHOWDOWN_SAMPLE}),
  };
  return types;
}

}  // namespace velmarn
