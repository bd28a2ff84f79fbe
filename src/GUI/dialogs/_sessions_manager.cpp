/*
 * Rebuilds playing sessions from single hand results and shows them in the sessions table. A load
 * takes the names and filters from the form, hands copies to a background task that runs one SQL
 * query, and fills the table when the task reports back. The running task, its stop object and a
 * generation number are shared by load, stop and the destructor; a report whose generation is out
 * of date is dropped. The same sessions can also be built in memory, by reading the hands oldest
 * first and grouping them by the gap between neighbours.
 */
#include "GUI/dialogs/_sessions_manager.h"

#include <QHeaderView>

#include <cmath>
#include <exception>
#include <stdexcept>
#include <QTableWidget>

#include <fmt/format.h>

#include "GUI/GUI_principale.h"
#include "GUI/background_task.h"
#include "GUI/dialogs/_main_window_stats.h"
#include "database/connection_pool.h"
#include "database/statement_stop.h"
#include "shared/console_output.h"

namespace velmarn {
namespace {

// Same order as the cells written by _fill_table: five plain columns, then four coloured ones. A
// change here needs the same change there.
const QStringList HEADERS = {"Data", "Inizio", "Fine", "Durata", "Mani",
                             "Profit (€)", "EV (€)", "bb/100", "EVbb/100"};

// Caps how many of the newest hands are read for a period. The cap counts hands, not sessions, so
// the oldest session can lose the hands that fall beyond it.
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

  // Kept as epoch seconds so that the gap to the next hand is a plain subtraction; finish converts
  // them to dates.
  double first = 0.0;
  double last = 0.0;

  void add(const SessionHandRow& row) {
    // Tested before the count goes up, so only the first hand sets the start. Hands must arrive
    // oldest first, or first and last would be swapped.
    if (session.hands == 0) first = row.epoch;
    last = row.epoch;
    ++session.hands;
    if (row.pnl) session.pnl += *row.pnl;
    if (row.ev) session.ev += *row.ev;
    // Hands without a stake count as hands but not in the average: stakes 0.5, 0.5 and a missing
    // one give 1.0 / 2 = 0.5, not 1.0 / 3.
    if (row.stake) {
      stake_sum += *row.stake;
      ++stakes;
    }
  }
  SessionSummary finish() {
    session.first = session_time(first);
    session.last = session_time(last);
    session.avg_stake = stakes > 0 ? stake_sum / stakes : 0.0;
    return session;
  }
};

// The names, the filters and a known date, on the results row "h".
std::string session_conditions(SqlParams& params, const std::vector<std::string>& names,
                               const HandFilterSelection& selection) {
  // Each filter adds its SQL text here and its values to params, so the text is only valid
  // together with the same params object.
  std::vector<std::string> conditions;
  conditions.push_back(NamesParam(params, names).match("h.player"));
  hand_filters::period(conditions, params, selection);
  hand_filters::stake(conditions, params, selection.stake);
  hand_filters::room(conditions, params, selection.room);
  // PostgreSQL puts nulls first in a descending order, so undated rows would come before the
  // newest hands and use up the limit.
  conditions.emplace_back("h.date IS NOT NULL");
  return join_conditions(conditions);
}

// The sessions of the newest rows in one walk, newest first (the index's
// order for one name): running sums and the dates of the hands on either
// side. A hand more than five minutes older than the one before it is a
// session's newest hand (a "head"); the walk's last row closes the oldest
// session. Only these bounds leave the walk, and a session's figures are the
// differences of the running sums at its bounds. Equal dates get no
// tie-breaker: comparing hand ids as text costs more than the rest of the
// walk, and hands of one date never fall into different sessions.
constexpr const char* SESSIONS_SQL = R"SQL(
WITH x AS (
    SELECT h.date, lag(h.date) OVER w AS newer, lead(h.date) OVER w AS older,
           row_number() OVER w AS n, sum(h.pnl) OVER w AS pnl, sum(COALESCE(h.ev, 0)) OVER w AS ev,
           sum(h.stake) OVER w AS st, count(h.stake) OVER w AS sn,
           h.pnl AS own_pnl, COALESCE(h.ev, 0) AS own_ev, h.stake AS own_st
    FROM {table} h
    WHERE {where}
    WINDOW w AS (ORDER BY h.date DESC ROWS UNBOUNDED PRECEDING)
    ORDER BY h.date DESC
    LIMIT {limit}
), m AS (
    SELECT x.*, x.newer IS NULL OR x.date < x.newer - INTERVAL '{gap} seconds' AS head,
           x.older IS NULL OR x.n = {limit} AS last
    FROM x
), b AS (
    -- A head bounds with the sums before it, the last row with the sums
    -- after it; start_prev is the oldest date of the session that ends there.
    SELECT v.*
    FROM m CROSS JOIN LATERAL (VALUES
        (m.n - 1, m.pnl - m.own_pnl, m.ev - m.own_ev, COALESCE(m.st, 0) - COALESCE(m.own_st, 0),
         m.sn - (m.own_st IS NOT NULL)::int, m.newer, m.date, m.head),
        (m.n, m.pnl, m.ev, COALESCE(m.st, 0), m.sn, m.date, NULL, m.last)
    ) v(pos, pnl, ev, st, sn, start_prev, end_date, keep)
    WHERE (m.head OR m.last) AND v.keep
), s AS (
    SELECT b.pos, lead(b.start_prev) OVER o AS first, b.end_date AS last,
           lead(b.pos) OVER o - b.pos AS hands, lead(b.pnl) OVER o - b.pnl AS pnl,
           lead(b.ev) OVER o - b.ev AS ev, lead(b.st) OVER o - b.st AS st,
           lead(b.sn) OVER o - b.sn AS sn
    FROM b
    WINDOW o AS (ORDER BY b.pos)
)
SELECT EXTRACT(EPOCH FROM s.first)::float8, EXTRACT(EPOCH FROM s.last)::float8, s.hands,
       s.pnl, s.ev, s.st, s.sn
FROM s
WHERE s.hands IS NOT NULL
ORDER BY s.pos DESC)SQL";

}  // namespace

// Rounds to the nearest millisecond instead of cutting off, since a decimal fraction is rarely
// exact in a double: 12.3456 seconds becomes 12346 ms. The result is in UTC.
QDateTime session_time(double epoch) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(epoch * 1000.0)), Qt::UTC);
}

// The period must equal a listed label exactly; any other text, an empty one included, falls back
// to DEFAULT_LIMIT.
int session_hand_limit(const QString& period) {
  for (const auto& entry : PERIOD_LIMITS) {
    if (period == entry.period) return entry.limit;
  }
  return DEFAULT_LIMIT;
}

// Expects rows oldest first, as query_hands returns them. With a gap of 300 seconds, hands at 100,
// 900 and 1000 give two sessions, because 900 - 100 is over the limit and 1000 - 900 is not. A
// pause of exactly the limit stays in one session, as in the SQL walk. No rows give no sessions.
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
  // The loop stores a session only when the next one begins, so the final one is still open here.
  if (current.session.hands > 0) sessions.push_back(current.finish());
  return sessions;
}

SessionsManager::SessionsManager(Ui_MainWindow* form, HeroGetter hero, NamesGetter names,
                                 ColoredItem colored, BusyCallback busy)
    : m_form(form), m_hero(std::move(hero)), m_names(std::move(names)),
      m_colored(std::move(colored)), m_busy(std::move(busy)) {}

SessionsManager::~SessionsManager() {
  // Never waited for: the task ends by itself once its statement is
  // cancelled, and frees itself.
  if (m_task) {
    m_stop->request();
    release_background_task(m_task, m_form->sessionsTableWidget);
  }
}

void SessionsManager::_set_busy(bool busy) {
  if (m_busy) m_busy(busy);
}

// Requests the stop, lets go of the task and raises the generation, so a report already on its way
// is ignored by the handler in load. It leaves the busy state alone, because load may start
// another read straight away; stop reports the end itself.
bool SessionsManager::_stop_task() {
  BackgroundTask* task = m_task;
  if (!task) return false;
  m_stop->request();
  release_background_task(task, m_form->sessionsTableWidget);
  m_task = nullptr;
  ++m_generation;
  return true;
}

void SessionsManager::stop() {
  if (_stop_task()) _set_busy(false);
}

// Returns the sessions oldest first. Take hands at 1000, 900 and 100 seconds with a gap of 300:
// the walk numbers them 1 to 3, hands 1 and 3 are heads, and the bounds lie at positions 0, 2 and
// 3. The differences give sessions of 2 and 1 hands. The first runs from 900 to 1000, its start
// taken from the date just before the next head. The bound at 3 has no successor, so its null
// count drops it.
std::vector<SessionSummary> SessionsManager::query_sessions(const std::vector<std::string>& names,
                                                           const HandFilterSelection& selection,
                                                           std::optional<int> limit,
                                                           StatementStop* stop) {
  SqlParams params;
  const std::string where = session_conditions(params, names, selection);
  // An explicit limit wins over the one of the period. The placeholder is used twice in the SQL,
  // to cut the walk and to mark its last row, so both always agree.
  const std::string limit_param = params.add(limit.value_or(session_hand_limit(selection.period)));
  const std::string sql =
      fmt::format(fmt::runtime(SESSIONS_SQL), fmt::arg("table", PLAYER_RESULTS), fmt::arg("where", where),
                  fmt::arg("limit", limit_param), fmt::arg("gap", SESSION_GAP_SECONDS));
  auto conn = get_postgres_connection();
  begin_panel_read(*conn);
  pg::Result result;
  {
    StatementStop::Watch watch(stop, conn.get());
    // Checked once the watch is in place: a stop requested before this point ends the read here,
    // without sending the statement.
    if (stop && stop->requested()) throw std::runtime_error("sessioni: lettura interrotta");
    result = conn->exec_params(sql, params.params());
  }
  std::vector<SessionSummary> sessions;
  sessions.reserve(static_cast<std::size_t>(result.rows()));
  for (const auto& r : result) {
    SessionSummary& s = sessions.emplace_back();
    s.first = session_time(r[0].as<double>());
    s.last = session_time(r[1].as<double>());
    s.hands = static_cast<int>(r[2].as<std::int64_t>());
    s.pnl = r[3].as<double>();
    s.ev = r[4].as<double>();
    // The average covers only hands with a stake; a session without any gets 0 instead of a
    // division by zero.
    const auto stakes = r[6].as<std::int64_t>();
    s.avg_stake = stakes > 0 ? r[5].as<double>() / static_cast<double>(stakes) : 0.0;
  }
  return sessions;
}

// Gives single hands instead of sessions, with the same conditions and limit as query_sessions.
// Hands of one date are ordered by hand id here, so the row order is repeatable.
std::vector<SessionHandRow> SessionsManager::query_hands(const std::vector<std::string>& names,
                                                         const HandFilterSelection& selection,
                                                         std::optional<int> limit) {
  SqlParams params;
  const std::string where = session_conditions(params, names, selection);
  // The newest rows up to the limit, read newest first along the index and
  // turned round here.
  const std::string sql =
      "SELECT EXTRACT(EPOCH FROM h.date)::float8, h.pnl, COALESCE(h.ev, 0), h.stake FROM " +
      std::string(PLAYER_RESULTS) + " h WHERE " + where +
      " ORDER BY h.date DESC, h.hand_id DESC LIMIT " +
      params.add(limit.value_or(session_hand_limit(selection.period)));
  auto conn = get_postgres_connection();
  begin_panel_read(*conn);
  const auto result = conn->exec_params(sql, params.params());
  std::vector<SessionHandRow> rows(static_cast<std::size_t>(result.rows()));
  for (int i = 0; i < result.rows(); ++i) {
    const auto r = result[i];
    // Fills from the back: of three results, the newest, i = 0, goes to index 2 and the oldest to
    // index 0.
    SessionHandRow& row = rows[rows.size() - 1 - static_cast<std::size_t>(i)];
    row.epoch = r[0].as<double>();
    row.pnl = r[1].as<std::optional<double>>();
    row.ev = r[2].as<std::optional<double>>();
    row.stake = r[3].as<std::optional<double>>();
  }
  return rows;
}

void SessionsManager::load() {
  // A newer load replaces one still running; each request ends with one
  // busy(false), also when it reads nothing.
  _stop_task();
  QStringList names;
  try {
    const auto hero = m_hero();
    // Without a hero the table keeps its rows, whereas a hero without names empties it below.
    if (!hero) {
      _set_busy(false);
      return;
    }
    names = m_names(*hero);
  } catch (const std::exception& e) {
    print_console(fmt::format("Errore durante il caricamento delle sessioni: {}", e.what()));
    _set_busy(false);
    return;
  }
  QTableWidget* table = m_form->sessionsTableWidget;
  if (names.isEmpty()) {
    table->setRowCount(0);
    _set_busy(false);
    return;
  }
  const std::vector<std::string> std_names = to_std_names(names);
  // The form is read here, before the task starts; the worker gets copies and touches no widget.
  const HandFilterSelection selection = filter_selection_from_form(*m_form);
  const std::uint64_t generation = ++m_generation;
  // A new stop object for each load, so stopping an older read can't cancel this one. The task
  // shares ownership, so it stays valid after the manager lets go.
  auto stop = std::make_shared<StatementStop>();
  // Written by the worker before it reports, read here after the report.
  auto sessions = std::make_shared<std::vector<SessionSummary>>();
  auto failure = std::make_shared<std::exception_ptr>();
  auto* task = new BackgroundTask([=](const BackgroundTask::Context&) {
    try {
      *sessions = query_sessions(std_names, selection, std::nullopt, stop.get());
    } catch (...) {
      *failure = std::current_exception();
      // Thrown on so that the task reports a failure; the report carries only text, while the
      // saved pointer keeps the exception's type for m_read_failure.
      throw;
    }
  });
  // The table is the receiver: nothing reaches a window already gone.
  QObject::connect(task, &BackgroundTask::task_finished, table,
                   [this, generation, sessions, failure](bool ok, const QString& error) {
                     // Must come before any change of state: a replaced task would otherwise clear
                     // the m_task of its successor and end its busy state.
                     if (generation != m_generation) return;
                     m_task = nullptr;
                     try {
                       if (ok && !sessions->empty()) {
                         _fill_table(*sessions);
                       } else {
                         if (!ok) {
                           print_console(fmt::format(
                               "Error in _execute_sessions_query_and_update_table: {}",
                               error.toStdString()));
                           if (*failure && m_read_failure) {
                             try {
                               std::rethrow_exception(*failure);
                             } catch (const std::exception& e) {
                               m_read_failure(e);
                             } catch (...) {
                             }
                           }
                         }
                         m_form->sessionsTableWidget->setRowCount(0);
                       }
                     } catch (const std::exception& e) {
                       print_console(fmt::format("Errore durante il caricamento delle sessioni: {}",
                                                 e.what()));
                     }
                     _set_busy(false);
                   });
  // Stored before the start, so that a stop or a report arriving right afterwards finds them set.
  m_task = task;
  m_stop = stop;
  _set_busy(true);
  task->start();
}

void SessionsManager::_fill_table(const std::vector<SessionSummary>& sessions) {
  QTableWidget* table = m_form->sessionsTableWidget;
  table->setColumnCount(static_cast<int>(HEADERS.size()));
  table->setHorizontalHeaderLabels(HEADERS);
  const bool sorting = table->isSortingEnabled();
  // With sorting on, the table could move a row as soon as one cell is set, and the remaining
  // cells of that row would land in another. Restoring the setting at the end sorts the complete
  // rows.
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
    // The colour follows the number as displayed, so a value that the text rounds to zero is
    // coloured as zero; text that is no number also counts as 0.
    table->setItem(i, column++, m_colored(bb, bb.toDouble()));
    table->setItem(i, column++, m_colored(evbb, evbb.toDouble()));
  }
  table->setSortingEnabled(sorting);
  table->resizeColumnsToContents();
}

}  // namespace velmarn
