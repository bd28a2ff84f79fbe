#include "GUI/dialogs/_main_window_stats.h"

#include <QComboBox>
#include <QDateEdit>

#include <fmt/format.h>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/main_window.h"
#include "cache_data/main_stats_cache.h"

namespace velmarn {

std::vector<std::string> to_std_names(const QStringList& names) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(names.size()));
  for (const QString& name : names) out.push_back(name.toStdString());
  return out;
}

std::string join_conditions(const std::vector<std::string>& conditions) {
  if (conditions.empty()) return "1=1";
  return fmt::format("{}", fmt::join(conditions, " AND "));
}

namespace hand_filters {

void player_exists(std::vector<std::string>& conditions, const std::string& names_placeholder) {
  conditions.push_back(
      "EXISTS (SELECT 1 FROM pnl px WHERE px.hand_id = h.hand_id AND px.player = ANY(" +
      names_placeholder + "::text[]))");
}

void named_period(std::vector<std::string>& conditions, const QString& period) {
  // Half-open ranges on the date itself: the same hands as comparing the
  // truncated date, but the date index can serve them.
  if (period == "Oggi") {
    conditions.emplace_back("h.date >= CURRENT_DATE AND h.date < CURRENT_DATE + 1");
  } else if (period == "Questo mese") {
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
    conditions.emplace_back("FALSE");
    return;
  }
  const std::string a = params.add(from.toString(Qt::ISODate).toStdString());
  const std::string b = params.add(to.toString(Qt::ISODate).toStdString());
  conditions.push_back("h.date >= " + a + "::date AND h.date < " + b + "::date + 1");
}

void period(std::vector<std::string>& conditions, SqlParams& params,
            const HandFilterSelection& selection) {
  if (selection.period == CUSTOM_DATE_PERIOD) {
    custom_dates(conditions, params, selection.date_from, selection.date_to);
  } else {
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
         const HandFilterSelection& selection, const std::string& names_placeholder) {
  player_exists(conditions, names_placeholder);
  period(conditions, params, selection);
  stake(conditions, params, selection.stake);
  room(conditions, params, selection.room);
}

void last_50k(std::vector<std::string>& conditions, SqlParams& params,
              const HandFilterSelection& selection, const std::string& names_placeholder) {
  std::vector<std::string> inner;
  stake(inner, params, selection.stake, "lh");
  std::string stake_condition;
  for (const auto& c : inner) stake_condition += " AND " + c;
  // Hands without a date sort first when descending, so they count among
  // the newest; the hand id orders equal dates.
  conditions.push_back(
      "h.hand_id IN (SELECT lp.hand_id FROM pnl lp JOIN hands lh ON lh.hand_id = lp.hand_id"
      " WHERE lp.player = ANY(" + names_placeholder + "::text[])" + stake_condition +
      " ORDER BY lh.date DESC, lp.hand_id DESC LIMIT " + std::to_string(LAST_HANDS_LIMIT) + ")");
}

}  // namespace hand_filters

HandFilterSelection filter_selection_from_form(const Ui_MainWindow& form) {
  HandFilterSelection s;
  s.period = form.dateComboBox->currentText();
  s.stake = form.stakeComboBox->currentText();
  s.room = form.PokerRoomcomboBox->currentText();
  s.date_from = form.dateEditFrom->date();
  s.date_to = form.dateEditTo->date();
  return s;
}

QueryContext build_query_context(const std::vector<std::string>& names,
                                 const HandFilterSelection& selection) {
  SqlParams params;
  const std::string names_placeholder = params.add(names);
  std::vector<std::string> conditions;
  hand_filters::all(conditions, params, selection, names_placeholder);
  if (selection.period == LAST_50K_PERIOD) {
    hand_filters::last_50k(conditions, params, selection, names_placeholder);
  }
  QueryContext context;
  context.player_filter = "p.player = ANY(" + names_placeholder + "::text[])";
  context.where_clause = join_conditions(conditions);
  context.main_params = params.params();
  context.name_count = names.size();
  return context;
}

StatisticsResult query_statistics(pg::Connection& cursor, const QueryContext& context,
                                  bool include_expensive) {
  StatisticsResult result;
  // One name cannot hold two pnl rows of a hand, so its rows are its hands.
  const std::string hands =
      context.name_count == 1 ? "COUNT(*)" : "COUNT(DISTINCT h.hand_id)";
  std::string select = hands +
                       ", COALESCE(SUM(p.pnl), 0)::float8, COALESCE(SUM(s.ev), 0)::float8,"
                       " AVG(h.stake)::float8";
  std::string joins = " FROM hands h JOIN pnl p ON p.hand_id = h.hand_id AND " +
                      context.player_filter +
                      " LEFT JOIN summary s ON s.hand_id = h.hand_id AND s.player = p.player";
  if (include_expensive) {
    // One pass gives the deviations, the showdown split and the sums of
    // powers of the per-hand result in big blinds (each hand's own blind).
    select +=
        ", STDDEV_SAMP((p.pnl / h.stake)::float8) FILTER (WHERE h.stake > 0),"
        " STDDEV_SAMP((s.ev / h.stake)::float8) FILTER (WHERE h.stake > 0 AND s.ev IS NOT NULL),"
        " COALESCE(SUM(p.pnl) FILTER (WHERE sd.hand_id IS NOT NULL), 0)::float8,"
        " COALESCE(SUM(p.pnl) FILTER (WHERE sd.hand_id IS NULL), 0)::float8,"
        " COUNT(*) FILTER (WHERE h.stake > 0),"
        " COALESCE(SUM((p.pnl / h.stake)::float8) FILTER (WHERE h.stake > 0), 0),"
        " COALESCE(SUM(((p.pnl / h.stake)::float8) ^ 2) FILTER (WHERE h.stake > 0), 0),"
        " COALESCE(SUM(((p.pnl / h.stake)::float8) ^ 3) FILTER (WHERE h.stake > 0), 0)";
    joins += " LEFT JOIN showdown sd ON sd.hand_id = h.hand_id AND sd.player = p.player";
  }
  const auto rows = cursor.exec_params(
      "SELECT " + select + joins + " WHERE " + context.where_clause, context.main_params);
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
    result.bb_100 = result.total_profit / n / result.avg_stake * 100.0;
    result.evbb_100 = result.total_ev / n / result.avg_stake * 100.0;
  }
  if (!include_expensive) return result;
  if (result.total_hands > 1 && result.avg_stake != 0.0) {
    result.std_dev_bb_100 = row[4].as<std::optional<double>>();
    result.std_dev_ev_bb_100 = row[5].as<std::optional<double>>();
    if (result.std_dev_bb_100) *result.std_dev_bb_100 *= 10.0;
    if (result.std_dev_ev_bb_100) *result.std_dev_ev_bb_100 *= 10.0;
  }
  if (rates) {
    // Both parts divide by every hand of the selection, so they add up to bb/100.
    result.showdown_bb_100 = row[6].as<double>() / n / result.avg_stake * 100.0;
    result.non_showdown_bb_100 = row[7].as<double>() / n / result.avg_stake * 100.0;
  }
  if (result.total_hands > 3 && result.avg_stake != 0.0) {
    result.run_index = skewness_from_power_sums(row[8].as<std::int64_t>(), row[9].as<double>(),
                                                row[10].as<double>(), row[11].as<double>());
  }
  return result;
}

// ---------------------------------------------------------------------------

const VelmarnMainWindow& MainWindowStatsMixin::window() const {
  return static_cast<const VelmarnMainWindow&>(*this);
}

HandFilterSelection MainWindowStatsMixin::current_filter_selection() const {
  return filter_selection_from_form(*window().ui());
}

std::pair<std::vector<std::string>, SqlParams> MainWindowStatsMixin::_build_hands_filters(
    const std::vector<std::string>& names) const {
  std::vector<std::string> conditions;
  SqlParams params;
  hand_filters::all(conditions, params, current_filter_selection(), params.add(names));
  return {std::move(conditions), std::move(params)};
}

QueryContext MainWindowStatsMixin::_build_query_context(
    const std::vector<std::string>& names) const {
  return build_query_context(names, current_filter_selection());
}

}  // namespace velmarn
