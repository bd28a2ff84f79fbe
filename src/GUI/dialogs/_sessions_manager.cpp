#include "GUI/dialogs/_sessions_manager.h"

#include <QHeaderView>

#include <cmath>
#include <QTableWidget>

#include <fmt/format.h>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/_main_window_stats.h"
#include "database/connection_pool.h"
#include "shared/console_output.h"

namespace velmarn {
namespace {

const QStringList HEADERS = {"Data", "Inizio", "Fine", "Durata", "Mani",
                             "Profit (€)", "EV (€)", "bb/100", "EVbb/100"};

struct PeriodLimit {
  const char* period;
  int limit;
};
constexpr PeriodLimit PERIOD_LIMITS[] = {
    {"Oggi", 5000},        {"Questo mese", 100000}, {"Quest'anno", 500000},
    {"Overall", 1000000},  {"Ultime 50k mani", 50000}, {"Custom Date", 100000},
};
constexpr int DEFAULT_LIMIT = 50000;

// Adds one hand to a session's sums (missing values skipped).
struct SessionBuilder {
  SessionSummary session;
  double stake_sum = 0.0;
  int stakes = 0;

  double first = 0.0;
  double last = 0.0;

  void add(const SessionHandRow& row) {
    if (session.hands == 0) first = row.epoch;
    last = row.epoch;
    ++session.hands;
    if (row.pnl) session.pnl += *row.pnl;
    if (row.ev) session.ev += *row.ev;
    if (row.stake) {
      stake_sum += *row.stake;
      ++stakes;
    }
  }
  SessionSummary finish() {
    auto at = [](double epoch) {
      return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(epoch * 1000.0)),
                                            Qt::UTC);
    };
    session.first = at(first);
    session.last = at(last);
    session.avg_stake = stakes > 0 ? stake_sum / stakes : 0.0;
    return session;
  }
};

}  // namespace

int session_hand_limit(const QString& period) {
  for (const auto& entry : PERIOD_LIMITS) {
    if (period == entry.period) return entry.limit;
  }
  return DEFAULT_LIMIT;
}

std::vector<SessionSummary> group_sessions(const std::vector<SessionHandRow>& rows) {
  std::vector<SessionSummary> sessions;
  SessionBuilder current;
  for (const auto& row : rows) {
    if (current.session.hands > 0 && row.epoch - current.last > SESSION_GAP_SECONDS) {
      sessions.push_back(current.finish());
      current = SessionBuilder{};
    }
    current.add(row);
  }
  if (current.session.hands > 0) sessions.push_back(current.finish());
  return sessions;
}

SessionsManager::SessionsManager(Ui_MainWindow* form, HeroGetter hero, NamesGetter names,
                                 ColoredItem colored)
    : m_form(form), m_hero(std::move(hero)), m_names(std::move(names)),
      m_colored(std::move(colored)) {}

std::vector<SessionHandRow> SessionsManager::query_hands(const std::vector<std::string>& names,
                                                         const HandFilterSelection& selection) {
  SqlParams params;
  std::vector<std::string> conditions;
  conditions.push_back(NamesParam(params, names).match("h.player"));
  hand_filters::period(conditions, params, selection);
  hand_filters::stake(conditions, params, selection.stake);
  hand_filters::room(conditions, params, selection.room);
  conditions.emplace_back("h.date IS NOT NULL");
  // The newest rows up to the limit, read newest first along the index and
  // turned round here.
  const std::string sql =
      "SELECT EXTRACT(EPOCH FROM h.date)::float8, h.pnl, COALESCE(h.ev, 0), h.stake FROM " +
      std::string(PLAYER_RESULTS) + " h WHERE " + join_conditions(conditions) +
      " ORDER BY h.date DESC, h.hand_id DESC LIMIT " +
      params.add(session_hand_limit(selection.period));
  auto conn = get_postgres_connection();
  begin_panel_read(*conn);
  const auto result = conn->exec_params(sql, params.params());
  std::vector<SessionHandRow> rows(static_cast<std::size_t>(result.rows()));
  for (int i = 0; i < result.rows(); ++i) {
    const auto r = result[i];
    SessionHandRow& row = rows[rows.size() - 1 - static_cast<std::size_t>(i)];
    row.epoch = r[0].as<double>();
    row.pnl = r[1].as<std::optional<double>>();
    row.ev = r[2].as<std::optional<double>>();
    row.stake = r[3].as<std::optional<double>>();
  }
  return rows;
}

void SessionsManager::load() {
  QStringList names;
  try {
    const auto hero = m_hero();
    if (!hero) return;
    names = m_names(*hero);
  } catch (const std::exception& e) {
    print_console(fmt::format("Errore durante il caricamento delle sessioni: {}", e.what()));
    return;
  }
  QTableWidget* table = m_form->sessionsTableWidget;
  try {
    const auto rows = names.isEmpty()
                          ? std::vector<SessionHandRow>{}
                          : query_hands(to_std_names(names), filter_selection_from_form(*m_form));
    if (rows.empty()) {
      table->setRowCount(0);
      return;
    }
    _fill_table(group_sessions(rows));
  } catch (const std::exception& e) {
    print_console(
        fmt::format("Error in _execute_sessions_query_and_update_table: {}", e.what()));
    table->setRowCount(0);
  }
}

void SessionsManager::_fill_table(const std::vector<SessionSummary>& sessions) {
  QTableWidget* table = m_form->sessionsTableWidget;
  table->setColumnCount(static_cast<int>(HEADERS.size()));
  table->setHorizontalHeaderLabels(HEADERS);
  const bool sorting = table->isSortingEnabled();
  table->setSortingEnabled(false);
  table->setRowCount(static_cast<int>(sessions.size()));
  for (int i = 0; i < static_cast<int>(sessions.size()); ++i) {
    const SessionSummary& s = sessions[static_cast<std::size_t>(i)];
    int column = 0;
    for (const QString& text : {s.date_text(), s.start_text(), s.end_text(), s.duration_text(),
                                QString::number(s.hands)}) {
      table->setItem(i, column++, new QTableWidgetItem(text));
    }
    const QString bb = s.bb_100_text();
    const QString evbb = s.evbb_100_text();
    table->setItem(i, column++, m_colored(money_text(s.pnl), s.pnl));
    table->setItem(i, column++, m_colored(money_text(s.ev), s.ev));
    table->setItem(i, column++, m_colored(bb, bb.toDouble()));
    table->setItem(i, column++, m_colored(evbb, evbb.toDouble()));
  }
  table->setSortingEnabled(sorting);
  table->resizeColumnsToContents();
}

}  // namespace velmarn
