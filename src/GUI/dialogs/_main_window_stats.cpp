/*
 * Turns the main window's filter widgets into SQL conditions with bound values and runs the
 * aggregate query behind the win-rate header. A HandFilterSelection read from the form goes to
 * build_query_context, where the builders append texts to one condition list while a single
 * SqlParams collects the values. Each text carries the placeholder its value was given, so texts
 * and values have to come from the same SqlParams. query_statistics then places the finished
 * context in its FROM and WHERE and derives the rates from the one row it gets back.
 */
#include "GUI/dialogs/_main_window_stats.h"

#include <QComboBox>
#include <QDateEdit>

#include <fmt/format.h>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/main_window.h"
#include "cache_data/main_stats_cache.h"

namespace velmarn {

NamesParam::NamesParam(SqlParams& params, const std::vector<std::string>& names)
    : m_single(names.size() == 1) {
  // Assigned in the body because m_placeholder is declared before m_single: in the initialiser
  // list it would be set before the flag it depends on. An empty list is bound as an empty array,
  // which matches no row.
  m_placeholder = m_single ? params.add(names.front()) : params.add(names);
}

// Can be called for several columns: each text refers to the one value bound in the constructor,
// so nothing is bound again.
std::string NamesParam::match(std::string_view column) const {
  if (m_single) return std::string(column) + " = " + m_placeholder;
  return std::string(column) + " = ANY(" + m_placeholder + "::text[])";
}

std::vector<std::string> to_std_names(const QStringList& names) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(names.size()));
  for (const QString& name : names) out.push_back(name.toStdString());
  return out;
}

std::string join_conditions(const std::vector<std::string>& conditions) {
  // The neutral condition lets callers write "WHERE" or "AND" in front of the result without
  // testing for an empty list.
  if (conditions.empty()) return "1=1";
  return fmt::format("{}", fmt::join(conditions, " AND "));
}

namespace hand_filters {

// Needs an outer hands row named "h". EXISTS keeps one row per hand even when several of the names
// played it, where a join would repeat the hand.
void player_exists(std::vector<std::string>& conditions, const NamesParam& names) {
  conditions.push_back("EXISTS (SELECT 1 FROM pnl px WHERE px.hand_id = h.hand_id AND " +
                       names.match("px.player") + ")");
}

void named_period(std::vector<std::string>& conditions, const QString& period) {
  // Half-open ranges on the date itself: the same hands as comparing the
  // truncated date, but the date index can serve them.
  if (period == "Oggi") {
    conditions.emplace_back("h.date >= CURRENT_DATE AND h.date < CURRENT_DATE + 1");
  } else if (period == "Questo mese") {
    // On the 15th of March this runs from the 1st of March at midnight up to, but not including,
    // the 1st of April.
    conditions.emplace_back(
        "h.date >= date_trunc('month', CURRENT_DATE::timestamp)"
        " AND h.date < date_trunc('month', CURRENT_DATE::timestamp) + INTERVAL '1 month'");
  } else if (period == "Quest'anno") {
    conditions.emplace_back(
        "h.date >= date_trunc('year', CURRENT_DATE::timestamp)"
        " AND h.date < date_trunc('year', CURRENT_DATE::timestamp) + INTERVAL '1 year'");
  }
}

void custom_dates(std::vector<std::string>& conditions, SqlParams& params, const QDate& from,
                  const QDate& to) {
  if (!from.isValid() || !to.isValid()) {
    // An incomplete custom range selects no hand at all; leaving the condition out would select
    // the whole history instead.
    conditions.emplace_back("FALSE");
    return;
  }
  const std::string a = params.add(from.toString(Qt::ISODate).toStdString());
  const std::string b = params.add(to.toString(Qt::ISODate).toStdString());
  // The added day keeps the whole last day in: from the 5th to the 5th covers every hour of the
  // 5th. A start after the end gives an empty range.
  conditions.push_back("h.date >= " + a + "::date AND h.date < " + b + "::date + 1");
}

void period(std::vector<std::string>& conditions, SqlParams& params,
            const HandFilterSelection& selection) {
  if (selection.period == CUSTOM_DATE_PERIOD) {
    custom_dates(conditions, params, selection.date_from, selection.date_to);
  } else {
    // "Ultime 50k mani" also arrives here and adds nothing; results_source applies that limit.
    named_period(conditions, selection.period);
  }
}

void stake(std::vector<std::string>& conditions, SqlParams& params, const QString& stake_text,
           std::string_view hands_alias) {
  if (stake_text.isEmpty() || stake_text == "Tutti") return;
  conditions.push_back(std::string(hands_alias) + ".stake = " +
                       params.add(stake_text.toStdString()) + "::numeric");
}

void room(std::vector<std::string>& conditions, SqlParams& params, const QString& room_text) {
  if (room_text == "CoinPoker") {
    conditions.push_back("h.room = " + params.add(std::string("coinpoker")));
  } else if (room_text == "PokerStars") {
    conditions.push_back("h.room = " + params.add(std::string("pokerstars")));
  }
}

void all(std::vector<std::string>& conditions, SqlParams& params,
         const HandFilterSelection& selection, const NamesParam& names) {
  player_exists(conditions, names);
  period(conditions, params, selection);
  stake(conditions, params, selection.stake);
  room(conditions, params, selection.room);
}

// Only the names and the stake decide which hands are among the newest. A room condition set by
// the caller acts afterwards, so hands of other rooms still use up places within the limit.
void last_50k(std::vector<std::string>& conditions, SqlParams& params,
              const HandFilterSelection& selection, const NamesParam& names) {
  std::vector<std::string> inner;
  // The alias is "l" because this condition stands inside the sub-select, on its own row and not
  // on the outer "h".
  stake(inner, params, selection.stake, "l");
  std::string stake_condition;
  for (const auto& c : inner) stake_condition += " AND " + c;
  // Hands without a date sort first when descending, so they count among
  // the newest; the hand id orders equal dates.
  conditions.push_back("h.hand_id IN (SELECT l.hand_id FROM " + std::string(PLAYER_RESULTS) +
                       " l WHERE " + names.match("l.player") + stake_condition + " ORDER BY l.date DESC, l.hand_id DESC LIMIT " +
                       std::to_string(LAST_HANDS_LIMIT) + ")");
}

}  // namespace hand_filters

// The texts are compared with fixed labels later on. A period or room label changed in the form
// but not in the code stops filtering without an error.
HandFilterSelection filter_selection_from_form(const Ui_MainWindow& form) {
  HandFilterSelection s;
  s.period = form.dateComboBox->currentText();
  s.stake = form.stakeComboBox->currentText();
  s.room = form.PokerRoomcomboBox->currentText();
  s.date_from = form.dateEditFrom->date();
  s.date_to = form.dateEditTo->date();
  return s;
}

std::string results_source(SqlParams& params, const HandFilterSelection& selection,
                           const NamesParam& names, std::vector<std::string>& conditions) {
  const std::string table = std::string(PLAYER_RESULTS);
  if (selection.period != LAST_50K_PERIOD) return table + " h";
  // Several names can share a hand, so the limit picks hand ids and the outer query then reads
  // every row of those hands.
  if (!names.single()) {
    hand_filters::last_50k(conditions, params, selection, names);
    return table + " h";
  }
  // One name has one row per hand: its newest rows are the list itself,
  // read along the index.
  std::vector<std::string> inner;
  inner.push_back(names.match("l.player"));
  hand_filters::stake(inner, params, selection.stake, "l");
  // The sub-select is named "h" like the plain table, so the outer conditions work on either
  // source unchanged.
  return "(SELECT * FROM " + table + " l WHERE " + join_conditions(inner) +
         " ORDER BY l.date DESC, l.hand_id DESC LIMIT " + std::to_string(LAST_HANDS_LIMIT) + ") h";
}

// Values are numbered as they are bound. One name with "Oggi", stake "0.5" and "PokerStars" gives
// $1 for the name, $2 for the stake and $3 for the room, the period needing none.
QueryContext build_query_context(const std::vector<std::string>& names,
                                 const HandFilterSelection& selection) {
  SqlParams params;
  const NamesParam names_param(params, names);
  // Every row of the results table is a pnl row of its player, so the
  // player test is the row's own player.
  std::vector<std::string> conditions;
  hand_filters::period(conditions, params, selection);
  hand_filters::stake(conditions, params, selection.stake);
  hand_filters::room(conditions, params, selection.room);
  QueryContext context;
  // Must run before the conditions are joined and the parameters read: it may add a condition and
  // may bind the stake a second time for its inner query.
  context.source = results_source(params, selection, names_param, conditions);
  context.player_filter = names_param.match("h.player");
  context.where_clause = join_conditions(conditions);
  context.main_params = params.params();
  context.name_count = names.size();
  return context;
}

// SET LOCAL has no effect outside a transaction, so the settings and the query they are for must
// share one.
void begin_panel_read(pg::Connection& cursor) {
  // Short reads over cached pages: no plan compilation, and index probes
  // priced as the memory reads they are.
  cursor.exec("SET LOCAL jit = off");
  cursor.exec("SET LOCAL random_page_cost = 1.1");
  // Sorts and hashes of a whole history stay in memory; long scans may
  // take a few more workers.
  cursor.exec("SET LOCAL work_mem = '64MB'");
  cursor.exec("SET LOCAL max_parallel_workers_per_gather = 4");
}

StatisticsResult query_statistics(pg::Connection& cursor, const QueryContext& context,
                                  bool include_expensive) {
  StatisticsResult result;
  // One name cannot hold two rows of a hand, so its rows are its hands.
  const std::string hands =
      context.name_count == 1 ? "COUNT(*)" : "COUNT(DISTINCT h.hand_id)";
  // The results are read by position below: columns 0 to 3 are these, 4 to 11 the expensive ones.
  // A new column has to keep both sides in step.
  std::string select = hands +
                       ", COALESCE(SUM(h.pnl), 0), COALESCE(SUM(h.ev), 0), AVG(h.stake)";
  if (include_expensive) {
    // One pass gives the deviations, the showdown split and the sums of
    // powers of the per-hand result in big blinds (each hand's own blind).
    select +=
        ", STDDEV_SAMP(h.x), STDDEV_SAMP(h.y),"
        " COALESCE(SUM(h.pnl) FILTER (WHERE h.showdown), 0),"
        " COALESCE(SUM(h.pnl) FILTER (WHERE NOT h.showdown), 0),"
        " COUNT(h.x), COALESCE(SUM(h.x), 0), COALESCE(SUM(h.x * h.x), 0),"
        " COALESCE(SUM(h.x * h.x * h.x), 0)";
  }
  begin_panel_read(cursor);
  // The inner query works out x and y in big blinds and is again named "h". A stake that is not
  // positive leaves them NULL, so the aggregates over x and y skip the hand while the hand count
  // keeps it.
  const auto rows = cursor.exec_params(
      "SELECT " + select +
          " FROM (SELECT h.*, CASE WHEN h.stake > 0 THEN h.pnl / h.stake END AS x,"
          " CASE WHEN h.stake > 0 THEN h.ev / h.stake END AS y FROM " +
          context.source + " WHERE " + context.player_filter + " AND " +
          context.where_clause + ") h",
      context.main_params);
  if (rows.empty()) return result;
  const auto row = rows[0];
  result.total_hands = row[0].value_or<std::int64_t>(0);
  if (result.total_hands == 0) return result;
  result.total_profit = row[1].value_or<double>(0.0);
  result.total_ev = row[2].value_or<double>(0.0);
  result.avg_stake = row[3].value_or<double>(0.0);
  const double n = static_cast<double>(result.total_hands);
  const bool rates = result.avg_stake > 0;
  if (rates) {
    // A profit of 50 over 1000 hands at an average stake of 0.5 is 50 / 1000 / 0.5 * 100 = 10
    // bb/100.
    result.bb_100 = result.total_profit / n / result.avg_stake * 100.0;
    result.evbb_100 = result.total_ev / n / result.avg_stake * 100.0;
  }
  if (!include_expensive) return result;
  if (result.total_hands > 1 && result.avg_stake != 0.0) {
    // The server returns NULL when fewer than two hands have a positive stake, so the value stays
    // optional.
    result.std_dev_bb_100 = row[4].as<std::optional<double>>();
    result.std_dev_ev_bb_100 = row[5].as<std::optional<double>>();
    // The deviation of 100 independent hands is the square root of 100, so 10, times that of one:
    // 8 per hand becomes 80.
    if (result.std_dev_bb_100) *result.std_dev_bb_100 *= 10.0;
    if (result.std_dev_ev_bb_100) *result.std_dev_ev_bb_100 *= 10.0;
  }
  if (rates) {
    // Both parts divide by every hand of the selection, so they add up to bb/100.
    result.showdown_bb_100 = row[6].as<double>() / n / result.avg_stake * 100.0;
    result.non_showdown_bb_100 = row[7].as<double>() / n / result.avg_stake * 100.0;
  }
  if (result.total_hands > 3 && result.avg_stake != 0.0) {
    // The count passed is COUNT(h.x), not total_hands, because the power sums cover only the hands
    // that have an x.
    result.run_index = skewness_from_power_sums(row[8].as<std::int64_t>(), row[9].as<double>(),
                                                row[10].as<double>(), row[11].as<double>());
  }
  return result;
}

// ---------------------------------------------------------------------------

const VelmarnMainWindow& MainWindowStatsMixin::window() const {
  // Valid only while the object really is a VelmarnMainWindow; the protected constructor keeps the
  // mixin from being created on its own.
  return static_cast<const VelmarnMainWindow&>(*this);
}

HandFilterSelection MainWindowStatsMixin::current_filter_selection() const {
  return filter_selection_from_form(*window().ui());
}

QueryContext MainWindowStatsMixin::_build_query_context(
    const std::vector<std::string>& names) const {
  // The form is read at each call, so a context keeps the filters as they were when it was built.
  return build_query_context(names, current_filter_selection());
}

}  // namespace velmarn
