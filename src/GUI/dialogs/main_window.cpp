/*
 * Builds and runs the main window: it prepares the schema, starts the background workers, fills
 * the filter combos and shows chart, hands, sessions and header figures for the selected player.
 * After construction the loading is cut into named tasks in two queues, one for the start-up and
 * one for refreshes, with one task per event loop turn. A filter change ends in
 * update_all_sections, which probes the database and refills the refresh queue; tasks read the
 * hero and the filters when they run, not when they are queued. Sessions load on a worker, so the
 * end of either queue may come later, from _on_sessions_busy. m_ready holds refreshes back during
 * construction, and m_closed cuts off late callbacks once the window closes.
 */
#include "GUI/dialogs/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <fmt/format.h>

#include "GUI/GUI_principale.h"
#include "GUI/background_task.h"
#include "GUI/detached_workers.h"
#include "GUI/message_boxes.h"
#include "GUI/dialogs/_hands_table_manager.h"
#include "GUI/dialogs/_sessions_manager.h"
#include "GUI/dialogs/saved_hands.h"
#include "GUI/session_chart.h"
#include "cache_data/full_rebuild_worker.h"
#include "cache_data/main_stats_cache.h"
#include "cache_data/rebuild_worker.h"
#include "config/colors.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/migration/runner.h"
#include "shared/alias_resolver.h"
#include "shared/console_output.h"

namespace velmarn {
namespace {

// The static is created at the first call, so get_logger does not run during static
// initialisation.
auto& log() {
  static auto logger = get_logger("GUI.main_window");
  return logger;
}

// The combos hold these texts themselves, and filters are read back as text. ALL_PLAYERS counts as
// "no player chosen" in get_dynamic_hero; ALL_STAKES and ALL_ROOMS are the first entries of their
// combos.
constexpr const char* ALL_PLAYERS = "Tutti i players";
constexpr const char* ALL_STAKES = "Tutti";
constexpr const char* ALL_ROOMS = "Tutte";
constexpr const char* DEFAULT_PERIOD = "Questo mese";
constexpr const char* CHART_TAB = "Grafico";
// Upper limit for one worker. _stop_workers waits on the GUI thread for two workers in turn, so
// closing can take up to 2 x 3000 ms = 6 s.
constexpr int WORKER_STOP_WAIT_MS = 3000;

// Combo order. DEFAULT_PERIOD has to be one of these texts, and the custom entry has to equal
// CUSTOM_DATE_PERIOD, or on_date_filter_changed would not show the two date fields.
const QStringList PERIODS = {"Overall",         "Oggi",       "Questo mese", "Quest'anno",
                             "Ultime 50k mani", "Custom Date"};
// Each name must match a branch of _run_startup_task; an unknown one is passed over in silence.
// "filters" comes first because the other tasks take their hero and their selection from the
// combos it fills.
const QStringList STARTUP_TASKS = {"filters", "chart", "sessions", "hands", "statistics"};
// Matched in _process_refresh_queue. The header's task is called "stats" here and "statistics" at
// start-up, so a name cannot simply be moved from one list to the other.
const QStringList REFRESH_TASKS = {"chart", "hands", "sessions", "stats"};

// Names of eight lower-case hexadecimal digits are anonymous seats.
constexpr const char* ANONYMOUS_NAME_SQL = "'^[0-9a-f]{8}$'";

// Same rule as ANONYMOUS_NAME_SQL, applied to names already read; change the two together.
// "00ab34ff" is anonymous, "00AB34FF" and "00ab34f" are not, and a chosen name such as "deadbeef"
// is taken for an anonymous one.
bool is_anonymous(const std::string& name) {
  if (name.size() != 8) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Distinct names of one indexed column, read by one index probe per name
// rather than by scanning every row.
std::string distinct_names_sql(const char* table, const char* column) {
  // Starts from the lowest name and steps to the smallest one above it. When none is left the
  // inner SELECT yields NULL, which stops the recursion and is dropped by the last WHERE: stored
  // a, a, b gives a, b, NULL and returns a, b. Table and column are pasted in as identifiers, so
  // pass literals from the code and no outside text.
  return fmt::format(
      "WITH RECURSIVE n AS ((SELECT {1} AS name FROM {0} ORDER BY {1} LIMIT 1) UNION ALL"
      " SELECT (SELECT t.{1} FROM {0} t WHERE t.{1} > n.name ORDER BY t.{1} LIMIT 1)"
      " FROM n WHERE n.name IS NOT NULL) SELECT name FROM n WHERE name IS NOT NULL",
      table, column);
}

// Commas go in from the right, so the positions still to be visited do not shift: 1234567 becomes
// "1234,567" at i = 4, then "1,234,567" at i = 1. The sign is set aside first, otherwise -123456
// would come out as "-,123,456"; i > 0 does the same for a leading comma.
QString grouped_count(std::int64_t n) {
  QString digits = QString::number(n < 0 ? -n : n);
  for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, ',');
  return n < 0 ? "-" + digits : digits;
}

void print_line(const std::string& line) { print_console(line); }

}  // namespace

// The order matters. Migrations come before the worker and the cache check, which use the tables.
// The period is set before the filter signals are connected, so that choice starts no refresh.
// m_ready turns true last, and until then update_all_sections returns at once.
VelmarnMainWindow::VelmarnMainWindow(QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui_MainWindow>()) {
  // 1. Not ready, no chart yet.
  m_ready = false;
  // 2. Pending schema migrations.
  _apply_schema_migrations();
  // 3. The form.
  m_ui->setupUi(this);
  // 4. The two database actions, exposed.
  actionCrea_Database = m_ui->actionCrea_Database;
  actionImpostazione_Database = m_ui->actionImpostazione_Database;
  // 5. Menu actions; no HUD runs.
  connect_menu_actions();
  // 6. The pending-players worker.
  _start_rebuild_worker();
  // 7. The results chart in place of its placeholder.
  _setup_session_chart();
  // 8. The two tables.
  setup_hands_table();
  setup_sessions_table();
  // 9. Periods, "Questo mese" selected.
  load_date_options();
  // 10. A background rebuild when the statistics cache is empty.
  _check_stats_cache_and_rebuild();
  // 11. Data loading waits for the event loop, so the window shows first.
  QTimer::singleShot(50, this, [this] {
    // The timer has this window as its context, so Qt drops the call if the window is destroyed
    // within the 50 ms.
    m_startup_queue = STARTUP_TASKS;
    _process_startup_queue();
  });
  // 12.
  _select_tab(CHART_TAB);
  // 13. Filter signals and the two hand-history actions.
  _connect_filter_signals();
  connect_hand_history_actions();
  // 14. The database menu handler.
  setup_database_menu_handler();
  // 15. Automatic import is off at every start.
  show_auto_import_off();
  // The filter panel keeps its width; the tabs take the rest.
  m_ui->splitter->setStretchFactor(0, 0);
  m_ui->splitter->setStretchFactor(1, 1);
  m_ui->splitter->setSizes({230, 970});
  // 16.
  m_ready = true;
}

// Covers a window destroyed without a close event. It has to happen here, before the QObject base
// deletes its children: the workers have this window as parent, and Qt aborts the program when a
// running QThread is destroyed. After closeEvent the pointers are already null and the call finds
// nothing to stop.
VelmarnMainWindow::~VelmarnMainWindow() { _stop_workers(); }

// ---------------------------------------------------------------------------
// Construction steps

void VelmarnMainWindow::_apply_schema_migrations() {
  // One run may report applied and failed migrations together, so the first two tests are
  // independent and the third covers the run that did nothing. Failures and exceptions end in the
  // log, and the window opens either way.
  try {
    const MigrationResult result = ensure_schema();
    auto joined = [](const std::vector<std::string>& names) { return fmt::format("{}", fmt::join(names, ", ")); };
    if (!result.applied.empty()) {
      VLOG_INFO(log(), "Schema: applicate {} migrazioni: {}", result.applied.size(),
                joined(result.applied));
    }
    if (!result.failed.empty()) {
      VLOG_WARNING(log(), "Schema: {} migrazioni fallite: {}", result.failed.size(),
                   joined(result.failed));
    }
    if (result.applied.empty() && result.failed.empty()) {
      VLOG_INFO(log(), "Schema gia' aggiornato: nessuna migrazione da applicare");
    }
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Provisioning schema non riuscito (non fatale): {}", e.what());
  }
}

void VelmarnMainWindow::_start_rebuild_worker() {
  try {
    auto* worker = new RebuildWorker(REBUILD_POLL_INTERVAL_S, QStringLiteral("player_stats_cache"), this);
    m_rebuild_worker = worker;
    worker->start();
    VLOG_INFO(log(), "RebuildWorker avviato (resume pending players)");
  } catch (const std::exception& e) {
    VLOG_WARNING(log(), "Avvio RebuildWorker non riuscito: {}", e.what());
    m_rebuild_worker = nullptr;
  }
}

void VelmarnMainWindow::_setup_session_chart() {
  try {
    // The chart is built before the placeholder is touched: if its constructor throws, the
    // placeholder stays on screen and m_session_chart stays null, which update_chart_only tests.
    // The unique_ptr gives up ownership once the swap is under way, and from then on the parent
    // window deletes the chart.
    auto chart = std::make_unique<SessionChart>(this);
    m_ui->chartWidgetLayout->removeWidget(m_ui->chartPlaceholder);
    delete m_ui->chartPlaceholder;
    m_ui->chartPlaceholder = nullptr;
    m_session_chart = chart.release();
    m_session_chart->set_read_failure_handler(
        [this](const std::exception& e) { note_read_failure(e); });
    m_ui->chartWidgetLayout->addWidget(m_session_chart);
    m_session_chart->show();
  } catch (const std::exception& e) {
    print_line(fmt::format("Errore nella creazione di SessionChart: {}", e.what()));
    m_session_chart = nullptr;
  }
}

void VelmarnMainWindow::_check_stats_cache_and_rebuild() {
  bool rebuild = false;
  try {
    // True in one case out of four: no cache rows while hands exist. Cache rows present, or both
    // tables empty, give false and the start-up goes on without a rebuild.
    auto conn = get_postgres_connection();
    // Existence tests only. A database without hands has nothing to rebuild
    // from, so an empty cache there is no crash to recover from.
    rebuild = conn->exec("SELECT NOT EXISTS (SELECT 1 FROM player_stats_cache)"
                         " AND EXISTS (SELECT 1 FROM hands)")
                  .scalar<bool>();
  } catch (const pg::DatabaseError& e) {
    VLOG_ERROR(log(), "Check cache vuota fallito (non fatale): {}", e.what());
    // Every panel then stays empty without a word: say why.
    note_read_failure(e);
    return;
  }
  if (!rebuild) return;
  VLOG_WARNING(log(),
               "player_stats_cache vuota (probabile crash/restart PG) — avvio rebuild background");
  _show_status(QStringLiteral("⚠️ Cache statistiche vuota (crash DB): ricostruzione automatica in "
                              "background (~3 min). HUD disponibile a fine rebuild."),
               15000);
  _start_background_full_rebuild(QStringLiteral("cache_vuota_avvio"));
}

// Returns true when this call started a worker, and false when one is already running or the start
// threw. The running test keeps two full rebuilds from working on the cache at the same time.
bool VelmarnMainWindow::_start_background_full_rebuild(const QString& reason) {
  if (m_full_rebuild_worker && m_full_rebuild_worker->isRunning()) {
    VLOG_INFO(log(), "FullRebuildWorker già in corso — skip avvio duplicato");
    return false;
  }
  try {
    auto* worker = new FullRebuildWorker(DEFAULT_BATCH_SIZE, std::nullopt, reason, this);
    // Connected before start(), so a signal sent early is not lost. With this window as context
    // the handlers run on its thread although the worker emits from its own, which is why they may
    // touch widgets.
    connect(worker, &FullRebuildWorker::progress, this, [](const QString& text) {
      VLOG_INFO(log(), "[bg-rebuild] {}", text.toStdString());
    });
    connect(worker, &FullRebuildWorker::finished_ok, this,
            [this](const FullRebuildResult& result) { _on_full_rebuild_finished(result); });
    connect(worker, &FullRebuildWorker::failed, this,
            [this](const QString& message) { _on_full_rebuild_failed(message); });
    m_full_rebuild_worker = worker;
    worker->start();
    VLOG_INFO(log(), "FullRebuildWorker avviato (reason={})", reason.toStdString());
    return true;
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Avvio FullRebuildWorker non riuscito: {}", e.what());
    m_full_rebuild_worker = nullptr;
    return false;
  }
}

// Clears the pointer so that a later _start_background_full_rebuild finds no worker in its way.
// The seconds are rounded for display: 183.6 is shown as 184.
void VelmarnMainWindow::_on_full_rebuild_finished(const FullRebuildResult& result) {
  const double elapsed = result.elapsed_s;
  VLOG_INFO(log(), "FullRebuildWorker completato in {:.0f}s — cache ricostruita", elapsed);
  _show_status(QString::fromStdString(fmt::format(
                   "✓ Cache statistiche ricostruita in {:.0f}s. Statistiche HUD disponibili.",
                   elapsed)),
               8000);
  m_full_rebuild_worker = nullptr;
}

// The cause goes to the log, while the status bar names the menu entry to use. The panels are left
// as they are.
void VelmarnMainWindow::_on_full_rebuild_failed(const QString& message) {
  VLOG_ERROR(log(), "FullRebuildWorker FAILED: {}", message.toStdString());
  _show_status(QStringLiteral("✗ Ricostruzione cache fallita: usa 'Rebuild Stats' dal menu."),
               15000);
  m_full_rebuild_worker = nullptr;
}

// Looks the tab up by its visible title, so it does not depend on the tab order. Without a match
// the current tab stays selected.
void VelmarnMainWindow::_select_tab(const QString& text) {
  for (int i = 0; i < m_ui->tabWidget->count(); ++i) {
    if (m_ui->tabWidget->tabText(i) == text) {
      m_ui->tabWidget->setCurrentIndex(i);
      return;
    }
  }
}

// The room and player combos are missing here because load_poker_rooms and load_players connect
// theirs after the first fill. The period goes through on_date_filter_changed, which must show or
// hide the date fields before the refresh.
void VelmarnMainWindow::_connect_filter_signals() {
  connect(m_ui->dateComboBox, &QComboBox::currentTextChanged, this,
          [this] { on_date_filter_changed(); });
  connect(m_ui->stakeComboBox, &QComboBox::currentTextChanged, this,
          [this] { update_all_sections(); });
}

void VelmarnMainWindow::_show_status(const QString& text, int timeout_ms) {
  // Worker signals and timers can still arrive after closeEvent, and they must not bring up
  // messages in a closed window.
  if (m_closed) return;
  try {
    if (auto* bar = statusBar()) bar->showMessage(text, timeout_ms);
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "Notifica cache rebuild non mostrata: {}", e.what());
  }
}

// ---------------------------------------------------------------------------
// Queues

void VelmarnMainWindow::_process_startup_queue() {
  // Runs one task and schedules the next turn, so painting and input are handled in between. A
  // task that throws is reported and the queue goes on. With five tasks the sixth turn finds the
  // list empty and ends the start-up.
  if (m_closed) return;
  if (m_startup_queue.isEmpty()) {
    // The sessions are read on a worker: the start-up ends with them.
    if (sessions_loading()) {
      // _on_sessions_busy(false) sees this flag and calls this method again; the queue is then
      // still empty, so that call emits startup_loading_finished.
      m_startup_end_pending = true;
      return;
    }
    print_line("[INFO] Startup loading completato");
    emit startup_loading_finished();
    return;
  }
  const QString task = m_startup_queue.takeFirst();
  QElapsedTimer timer;
  timer.start();
  VLOG_INFO(log(), "Startup task '{}' iniziato", task.toStdString());
  try {
    _run_startup_task(task);
  } catch (const std::exception& e) {
    print_line(fmt::format("[WARN] Startup {} errore: {}", task.toStdString(), e.what()));
  }
  // Measures the time the GUI thread was held. For "sessions" that leaves out the worker's
  // reading, as load_sessions returns before it ends. 1,250,000,000 ns gives 1250 ms, which passes
  // the 1000 ms limit and prints the line.
  const double elapsed_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  VLOG_INFO(log(), "Startup task '{}' completato in {:.0f} ms", task.toStdString(), elapsed_ms);
  if (elapsed_ms >= 1000.0) {
    print_line(fmt::format("[PERF] Startup task '{}' ha bloccato la UI per {:.0f} ms",
                           task.toStdString(), elapsed_ms));
  }
  QTimer::singleShot(0, this, [this] { _process_startup_queue(); });
}

void VelmarnMainWindow::_run_startup_task(const QString& task) {
  // A server known to be down is not asked again task by task: its check
  // fills everything once it answers.
  if (m_database_down) return;
  // Handled before the hero test below, because this task fills the player combo from which the
  // hero is taken. Placed after it, the combo could stay empty for lack of a hero.
  if (task == "filters") {
    reload_filter_lists();
    return;
  }
  // The panels need a hero; without one (an empty database) they are skipped.
  if (!get_dynamic_hero()) return;
  if (task == "chart") {
    update_chart_only();
  } else if (task == "sessions") {
    load_sessions();
  } else if (task == "hands") {
    load_hands();
  } else if (task == "statistics") {
    // The header may take its figures from the money-results cache.
    load_statistics(false);
  }
}

// Common end of the filter signals. It loads no panel itself: it checks the database, then leaves
// the four tasks to the queue, so a slow query does not run inside the combo's signal.
void VelmarnMainWindow::update_all_sections() {
  if (!m_ready || m_closed) return;
  switch (_probe_database()) {
    case DatabaseProbe::Unreachable:
      // Said in the status bar; what the panels showed is not this selection's.
      _clear_panels();
      return;
    case DatabaseProbe::NoSchema:
      // The server did answer here, so this counts as the database being back, even though there
      // are no tables to read from.
      _on_database_back();
      _clear_panels();
      _show_status(QStringLiteral("Database non inizializzato: importa mani per creare le tabelle"),
                   5000);
      print_line("[WARNING] Database senza schema: skip caricamento dati");
      return;
    case DatabaseProbe::Ready:
      break;
  }
  // The server answers: the line goes, and lists not read from this
  // database are read now, so the panels follow their selection.
  _on_database_back();
  // Has to come before get_dynamic_hero and the tasks, since both read the combos this call
  // refills.
  if (m_filter_lists_stale) reload_filter_lists();
  // Nobody to show (another, empty database): what the panels hold is gone.
  if (!get_dynamic_hero()) _clear_panels();
  // The paging reached belongs to the previous selection, so it goes back before the "hands" task
  // loads the new one.
  reset_hands_pagination();
  // A refresh asked while one is pending starts its list over; the turn
  // already scheduled carries on with the new list.
  m_refresh_queue = REFRESH_TASKS;
  // An earlier refresh still waiting for its sessions ends with this one.
  m_refresh_end_pending = false;
  // At most one turn is pending from here. If a second change arrives when "chart" and "hands" are
  // done, the two tasks left are replaced by the full four: six tasks run in all, in one chain of
  // timers, and a single refresh_finished ends them.
  if (!m_refresh_turn_pending) {
    m_refresh_turn_pending = true;
    QTimer::singleShot(0, this, [this] { _process_refresh_queue(); });
  }
}

void VelmarnMainWindow::_process_refresh_queue() {
  // Cleared before the early return, or later calls of update_all_sections would believe that a
  // turn is still coming and schedule none.
  m_refresh_turn_pending = false;
  if (m_closed || m_refresh_queue.isEmpty()) return;
  const QString task = m_refresh_queue.takeFirst();
  try {
    if (task == "chart") {
      update_chart_only();
    } else if (task == "hands") {
      load_hands();
    } else if (task == "sessions") {
      load_sessions();
    } else if (task == "stats") {
      load_statistics(true);
    }
  } catch (const std::exception& e) {
    print_line(fmt::format("[WARN] Refresh {} errore: {}", task.toStdString(), e.what()));
  }
  // "sessions" is followed by "stats", so its worker may end before or after the last task. If it
  // is done, the signal goes out here; if not, the flag leaves it to _on_sessions_busy. Listeners
  // thus hear of the end once the sessions are in.
  if (!m_refresh_queue.isEmpty()) {
    m_refresh_turn_pending = true;
    QTimer::singleShot(0, this, [this] { _process_refresh_queue(); });
  } else if (sessions_loading()) {
    m_refresh_end_pending = true;
  } else {
    emit refresh_finished();
  }
}

void VelmarnMainWindow::update_all_data() {
  // The chart and the hands list show the player as much as the sessions
  // and the header do.
  update_all_sections();
}

// ---------------------------------------------------------------------------
// Filter panel and hero

void VelmarnMainWindow::load_date_options() {
  QComboBox* combo = m_ui->dateComboBox;
  {
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(PERIODS);
  }
  // Filling the empty combo selects its first entry, "Overall"; this moves the choice to "Questo
  // mese", index 2. The blocker is gone by now, so the method relies on being called before
  // _connect_filter_signals. A missing text gives -1 and leaves "Overall".
  const int index = combo->findText(DEFAULT_PERIOD);
  if (index >= 0) combo->setCurrentIndex(index);
}

// Distinct stored stakes, one index probe each.
constexpr const char* STAKES_SQL =
    "WITH RECURSIVE s AS ((SELECT stake FROM hands WHERE stake IS NOT NULL ORDER BY stake LIMIT 1)"
    " UNION ALL SELECT (SELECT h.stake FROM hands h WHERE h.stake > s.stake ORDER BY h.stake"
    " LIMIT 1) FROM s WHERE s.stake IS NOT NULL)";

// "Tutti" goes in before the query, so the combo has a usable entry even when the read fails;
// false tells the caller that the list is incomplete. The blocker lasts to the end of the method,
// so refilling starts no refresh.
bool VelmarnMainWindow::load_stakes() {
  QComboBox* combo = m_ui->stakeComboBox;
  const QSignalBlocker block(combo);
  combo->clear();
  combo->addItem(ALL_STAKES);
  try {
    auto conn = get_postgres_connection();
    const auto rows = conn->exec(std::string(STAKES_SQL) +
                                 " SELECT stake::text FROM s WHERE stake IS NOT NULL");
    for (const auto& row : rows) combo->addItem(QString::fromStdString(row.get<std::string>(0)));
    return true;
  } catch (const std::exception& e) {
    print_line(fmt::format("Errore durante il caricamento degli stakes: {}", e.what()));
    note_read_failure(e);
    return false;
  }
}

// Rooms are offered on the strength of is_short_deck alone: a true value adds one room, a false
// value the other. A database with short-deck hands alone shows "Tutte" and one room, and one
// without hands shows "Tutte". A NULL flag adds neither, since NOT NULL is NULL too.
bool VelmarnMainWindow::load_poker_rooms() {
  QComboBox* combo = m_ui->PokerRoomcomboBox;
  bool ok = true;
  {
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(ALL_ROOMS);
    try {
      auto conn = get_postgres_connection();
      // Whether any hand is (or is not) short deck, asked stake by stake of
      // the (stake, is_short_deck) index, hands without a stake included.
      auto any = [](const char* flag) {
        return fmt::format(
            "(EXISTS (SELECT 1 FROM s WHERE s.stake IS NOT NULL AND EXISTS (SELECT 1 FROM hands"
            " h WHERE h.stake = s.stake AND {0})) OR EXISTS (SELECT 1 FROM hands h WHERE"
            " h.stake IS NULL AND {0}))",
            flag);
      };
      const auto rows = conn->exec(std::string(STAKES_SQL) + " SELECT " +
                                   any("h.is_short_deck") + ", " + any("NOT h.is_short_deck"));
      // The outer SELECT has no FROM, so it returns exactly one row even when hands is empty, and
      // rows[0] can be read without a test.
      if (rows[0].get<bool>(0)) combo->addItem(QStringLiteral("CoinPoker"));
      if (rows[0].get<bool>(1)) combo->addItem(QStringLiteral("PokerStars"));
    } catch (const std::exception& e) {
      print_line(fmt::format("Errore durante il caricamento delle poker room: {}", e.what()));
      note_read_failure(e);
      ok = false;
    }
  }
  // The combo is connected once, after its first fill. This method runs again when lists are
  // reloaded, and a second connection would start two refreshes for each change.
  if (!m_room_signal_connected) {
    m_room_signal_connected = true;
    connect(combo, &QComboBox::currentTextChanged, this, [this] { update_all_sections(); });
  }
  return ok;
}

// Lists the stored names, then the aliases, and preselects the most active player, all with
// signals blocked: the caller has to refresh the panels itself. The result speaks for the list
// alone; failing to find the most active player is reported but leaves it true.
bool VelmarnMainWindow::load_players() {
  QComboBox* combo = m_ui->playerComboBox;
  bool ok = true;
  {
    const QSignalBlocker block(combo);
    combo->clear();
    std::vector<std::string> names;
    try {
      auto conn = get_postgres_connection();
      // UNION merges the two sources without repeats, so a name found in both tables is listed
      // once and one found in pnl alone is not lost.
      const auto rows =
          conn->exec("SELECT name FROM ((" + distinct_names_sql("players", "name") + ") UNION (" +
                     distinct_names_sql("pnl", "player") + ")) u ORDER BY name");
      names.reserve(static_cast<std::size_t>(rows.rows()));
      for (const auto& row : rows) {
        auto name = row.get<std::string>(0);
        // Anonymous seats are left out here, so they reach neither the combo nor the alias options
        // nor the search for the most active player.
        if (!is_anonymous(name)) names.push_back(std::move(name));
      }
      for (const auto& name : names) combo->addItem(QString::fromStdString(name));
      for (const auto& alias : add_alias_options(names)) combo->addItem(QString::fromStdString(alias));
    } catch (const std::exception& e) {
      print_line(fmt::format("Errore durante il caricamento dei giocatori: {}", e.what()));
      note_read_failure(e);
      ok = false;
    }
    try {
      // The money results keep every player's hands sat in: one row per
      // player rather than a pass over all of players. When some listed
      // player has no current row (the cache being rebuilt), they are counted.
      std::optional<std::string> most_active = most_seated_player_from_cache(names);
      if (!most_active) {
        // Fallback that counts rows of players. OFFSET 0 keeps PostgreSQL from folding the inner
        // query into the outer one, so the grouping is finished before the pattern is tested.
        auto conn = get_postgres_connection();
        begin_panel_read(*conn);
        // Counted per name first, so the anonymity test runs once per name.
        const auto rows = conn->exec(
            std::string("SELECT name FROM (SELECT name, COUNT(*) AS hands FROM players GROUP BY"
                        " name OFFSET 0) t WHERE name !~ ") +
            ANONYMOUS_NAME_SQL + " ORDER BY hands DESC LIMIT 1");
        if (!rows.empty()) most_active = rows[0].get<std::string>(0);
      }
      if (most_active) {
        // A name that is not in the list gives -1, and the combo then keeps its first entry.
        const int index = combo->findText(QString::fromStdString(*most_active));
        if (index >= 0) combo->setCurrentIndex(index);
      }
    } catch (const std::exception& e) {
      print_line(fmt::format("Errore durante la selezione del giocatore più attivo: {}", e.what()));
      note_read_failure(e);
    }
  }
  if (!m_player_signal_connected) {
    m_player_signal_connected = true;
    connect(combo, &QComboBox::currentTextChanged, this, [this] { update_all_data(); });
  }
  return ok;
}

// Choosing the custom period resets both dates to the last week: on the 15th they become the 8th
// and the 15th. The blockers keep the two setDate calls silent, so the choice leads to the one
// refresh at the end instead of three.
void VelmarnMainWindow::on_date_filter_changed() {
  const bool custom = m_ui->dateComboBox->currentText() == CUSTOM_DATE_PERIOD;
  const QDate today = QDate::currentDate();
  struct Pair {
    QLabel* label;
    QDateEdit* edit;
    QDate start;
  };
  for (const Pair& pair : {Pair{m_ui->labelDateFrom, m_ui->dateEditFrom, today.addDays(-7)},
                           Pair{m_ui->labelDateTo, m_ui->dateEditTo, today}}) {
    pair.label->setVisible(custom);
    pair.edit->setVisible(custom);
    if (custom) {
      const QSignalBlocker block(pair.edit);
      pair.edit->setDate(pair.start);
    }
  }
  // The date fields are connected the first time they are shown, and once only, because this
  // method runs at every change of period.
  if (custom && !m_custom_dates_connected) {
    m_custom_dates_connected = true;
    for (QDateEdit* edit : {m_ui->dateEditFrom, m_ui->dateEditTo}) {
      connect(edit, &QDateEdit::dateChanged, this, [this] { update_all_sections(); });
    }
  }
  update_all_sections();
}

// The player chosen in the combo wins, even when hand_id is given. Otherwise it takes the first
// named player of that hand, then the first one in the database. nullopt means that nobody was
// found or that the read failed; the panel loaders then skip their work.
std::optional<QString> VelmarnMainWindow::get_dynamic_hero(
    const std::optional<QString>& hand_id) const {
  const QString text = m_ui->playerComboBox->currentText();
  if (!text.isEmpty() && text != ALL_PLAYERS) return text;
  const std::string scope =
      hand_id ? fmt::format("mano {}", hand_id->toStdString()) : std::string("database");
  try {
    auto conn = get_postgres_connection();
    if (hand_id) {
      const auto rows = conn->exec(std::string("SELECT name FROM players WHERE hand_id = $1"
                                               " AND name !~ ") +
                                       ANONYMOUS_NAME_SQL + " ORDER BY name LIMIT 1",
                                   hand_id->toStdString());
      if (!rows.empty()) return QString::fromStdString(rows[0].get<std::string>(0));
    }
    // Walks the distinct names in order, one index probe each, up to the
    // first that is not anonymous.
    const auto rows = conn->exec(
        std::string("WITH RECURSIVE n AS ((SELECT name FROM players ORDER BY name LIMIT 1)"
                    " UNION ALL SELECT (SELECT p.name FROM players p WHERE p.name > n.name"
                    " ORDER BY p.name LIMIT 1) FROM n WHERE n.name ~ ") +
        ANONYMOUS_NAME_SQL + ") SELECT name FROM n WHERE name IS NOT NULL AND name !~ " +
        ANONYMOUS_NAME_SQL + " LIMIT 1");
    // The walk goes on only while the last name read is anonymous. With the names 00ab34ff,
    // 0123abcd, river99 in that order it reads three and stops, however many follow. If all are
    // anonymous it ends on NULL and no row comes back.
    if (!rows.empty()) return QString::fromStdString(rows[0].get<std::string>(0));
  } catch (const pg::DatabaseError& e) {
    print_line(fmt::format("Errore nel recuperare players dal {}: {}", scope, e.what()));
  } catch (const std::exception& e) {
    print_line(fmt::format("Errore nel determinare l'HERO dinamico: {}", e.what()));
  }
  return std::nullopt;
}

// One entry of the combo may stand for several stored names, so the panels pass this whole list to
// their queries and not the text shown.
QStringList VelmarnMainWindow::get_players_for_alias(const QString& selection) const {
  QStringList names;
  for (const auto& name : resolve_player_selection(selection.toStdString()).player_names) {
    names << QString::fromStdString(name);
  }
  return names;
}

// ---------------------------------------------------------------------------
// Panels

void VelmarnMainWindow::load_statistics(bool include_expensive) {
  try {
    // Without a hero the header is left as it is; update_all_sections clears it in that case. A
    // failure shows the neutral figures, so those of an earlier player do not stay beside a new
    // selection.
    const auto hero = get_dynamic_hero();
    if (!hero) return;
    const QStringList names = get_players_for_alias(*hero);
    auto conn = get_postgres_connection();
    _execute_statistics_query_and_update_display(*conn, *hero, names, include_expensive);
  } catch (const std::exception& e) {
    print_line(fmt::format("Errore durante il caricamento delle statistiche: {}", e.what()));
    note_read_failure(e);
    _update_error_statistics_display();
  }
}

void VelmarnMainWindow::_execute_statistics_query_and_update_display(
    pg::Connection& cursor, const QString& /*selected_player: the names stand for it*/,
    const QStringList& player_names, bool include_expensive) {
  try {
    // The start-up passes false and accepts cached figures, while a refresh passes true and goes
    // straight to the query. A cache miss falls through to the same query, still without the
    // expensive part.
    if (!include_expensive) {
      if (const auto cached = _get_cached_main_statistics(player_names)) {
        _apply_stats_to_ui(*cached);
        return;
      }
    }
    if (player_names.isEmpty()) {
      _update_error_statistics_display();
      return;
    }
    const QueryContext context = _build_query_context(to_std_names(player_names));
    const StatisticsResult result = query_statistics(cursor, context, include_expensive);
    // A selection without hands is a normal result, shown with the same neutral figures as a
    // failure.
    if (result.total_hands == 0) {
      _update_error_statistics_display();
      return;
    }
    _apply_stats_to_ui(result);
  } catch (const std::exception& e) {
    print_line(
        fmt::format("Error in _execute_statistics_query_and_update_display: {}", e.what()));
    note_read_failure(e);
    _update_error_statistics_display();
  }
}

// Cached rows are looked up by one player name together with period, stake and room, so a
// selection that resolves to several names goes to the query. A miss and a failed read both return
// nullopt: the cache can make the header faster but cannot stop it from being filled.
std::optional<StatisticsResult> VelmarnMainWindow::_get_cached_main_statistics(
    const QStringList& player_names) {
  if (player_names.size() != 1) return std::nullopt;
  try {
    const HandFilterSelection selection = current_filter_selection();
    const auto row = get_cached_main_stats(player_names.front().toStdString(),
                                           selection.period.toStdString(),
                                           selection.stake.toStdString(),
                                           selection.room.toStdString());
    if (!row) return std::nullopt;
    StatisticsResult r;
    r.total_hands = row->total_hands;
    r.total_profit = row->total_profit;
    r.total_ev = row->total_ev;
    r.avg_stake = row->avg_stake;
    r.bb_100 = row->bb_100;
    r.evbb_100 = row->evbb_100;
    r.std_dev_bb_100 = row->std_dev_bb_100;
    r.std_dev_ev_bb_100 = row->std_dev_ev_bb_100;
    r.showdown_bb_100 = row->showdown_bb_100;
    r.non_showdown_bb_100 = row->non_showdown_bb_100;
    r.run_index = row->run_index;
    return r;
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "Lettura main_stats_cache non riuscita: {}", e.what());
    return std::nullopt;
  }
}

void VelmarnMainWindow::_apply_stats_to_ui(const StatisticsResult& r) {
  Ui_MainWindow& ui = *m_ui;
  ui.TotalHandValue->setText(grouped_count(r.total_hands));
  _set_colored_text(ui.totalProfitValue, money_text(r.total_profit), r.total_profit);
  _set_colored_text(ui.netWonEvValue, money_text(r.total_ev), r.total_ev);
  // The two bb/100 rates mean nothing without hands or with a zero stake, so they show "--" in
  // that case. The five optional figures below depend on their own presence instead.
  const bool rates = r.total_hands > 0 && r.avg_stake != 0.0;
  auto rate = [&](QLabel* label, double value) {
    if (rates) {
      _set_colored_text(label, QString::number(value, 'f', 2), value);
    } else {
      _set_colored_text(label, QStringLiteral("--"), 0.0);
    }
  };
  rate(ui.bb100Value, r.bb_100);
  rate(ui.evbb100Value, r.evbb_100);
  auto optional = [](QLabel* label, const std::optional<double>& value) {
    label->setText(value ? QString::number(*value, 'f', 2) : QStringLiteral("--"));
  };
  optional(ui.stdDevbb100Value, r.std_dev_bb_100);
  optional(ui.stdDevEVbb100Value, r.std_dev_ev_bb_100);
  optional(ui.wonShowdownbb100Value, r.showdown_bb_100);
  optional(ui.wonNonShowdownbb100Value, r.non_showdown_bb_100);
  optional(ui.RunValue, r.run_index);
}

// Used for failures, for a selection without names and for one without hands. Three labels get
// zero figures and seven get dashes; the second loop then clears the style of all ten, or a zero
// would keep the colour of the last profit or loss.
void VelmarnMainWindow::_update_error_statistics_display() {
  Ui_MainWindow& ui = *m_ui;
  ui.TotalHandValue->setText(QStringLiteral("0"));
  ui.totalProfitValue->setText(QStringLiteral("€0.00"));
  ui.netWonEvValue->setText(QStringLiteral("€0.00"));
  for (QLabel* label : {ui.bb100Value, ui.evbb100Value, ui.stdDevbb100Value,
                        ui.stdDevEVbb100Value, ui.wonShowdownbb100Value,
                        ui.wonNonShowdownbb100Value, ui.RunValue}) {
    label->setText(QStringLiteral("--"));
  }
  for (QLabel* label :
       {ui.TotalHandValue, ui.totalProfitValue, ui.netWonEvValue, ui.bb100Value, ui.evbb100Value,
        ui.stdDevbb100Value, ui.stdDevEVbb100Value, ui.wonShowdownbb100Value,
        ui.wonNonShowdownbb100Value, ui.RunValue}) {
    label->setStyleSheet(QString());
  }
}

// value picks the colour and text is what is shown, so "--" can be passed with 0.0 to get the
// plain style. fromUtf8 reads up to a terminating zero, so the text behind profit_color must end
// in one.
void VelmarnMainWindow::_set_colored_text(QLabel* label, const QString& text, double value) {
  label->setText(text);
  if (value != 0.0) {
    label->setStyleSheet(
        QStringLiteral("color: %1;").arg(QString::fromUtf8(profit_color(value).data())));
  } else {
    label->setStyleSheet(QString());
  }
}

QTableWidgetItem* VelmarnMainWindow::_set_colored_table_item(const QString& text,
                                                            double value) const {
  return colored_table_item(text, value);
}

// Built at first use. The callbacks ask the window for the hero when they are called, so the
// manager follows the current selection without being told of changes.
HandsTableManager& VelmarnMainWindow::_hands_manager() {
  if (!m_hands_mgr) {
    m_hands_mgr = std::make_unique<HandsTableManager>(
        m_ui.get(), [this] { return get_dynamic_hero(); },
        [this](const QString& hero) { return get_players_for_alias(hero); });
    m_hands_mgr->set_read_failure_handler([this](const std::exception& e) { note_read_failure(e); });
  }
  return *m_hands_mgr;
}

SessionsManager& VelmarnMainWindow::_sessions_manager() {
  if (!m_sessions_mgr) {
    m_sessions_mgr = std::make_unique<SessionsManager>(
        m_ui.get(), [this] { return get_dynamic_hero(); },
        [this](const QString& hero) { return get_players_for_alias(hero); },
        [this](const QString& text, double value) { return _set_colored_table_item(text, value); },
        [this](bool busy) { _on_sessions_busy(busy); });
    m_sessions_mgr->set_read_failure_handler(
        [this](const std::exception& e) { note_read_failure(e); });
  }
  return *m_sessions_mgr;
}

void VelmarnMainWindow::_on_sessions_busy(bool busy) {
  if (m_closed) return;
  // A place of its own in the bar: a notice shown meanwhile (a database
  // created, switched or deleted) stays for its whole time.
  if (!m_sessions_status) {
    m_sessions_status = new QLabel(QStringLiteral("Caricamento sessioni..."), this);
    m_sessions_status->setObjectName(QStringLiteral("sessionsStatusLabel"));
    statusBar()->insertPermanentWidget(0, m_sessions_status);
  }
  m_sessions_status->setVisible(busy);
  if (busy) return;
  // Listeners hear that the sessions are in before the end of the start-up or of a refresh is
  // announced. Both flags are cleared before their follow-up runs, so each postponed end is
  // announced once.
  emit sessions_loaded();
  if (m_startup_end_pending) {
    m_startup_end_pending = false;
    _process_startup_queue();
  }
  // A refresh whose tasks are still queued ends by itself later.
  if (m_refresh_end_pending && m_refresh_queue.isEmpty() && !m_refresh_turn_pending) {
    m_refresh_end_pending = false;
    emit refresh_finished();
  }
}

// A manager that was not created yet cannot be loading, so both queues may then end at once.
bool VelmarnMainWindow::sessions_loading() const {
  return m_sessions_mgr && m_sessions_mgr->loading();
}

void VelmarnMainWindow::load_hands(int offset, bool append) { _hands_manager().load(offset, append); }

void VelmarnMainWindow::load_more_hands() { _hands_manager().load_more(); }

void VelmarnMainWindow::reset_hands_pagination() {
  // Does not create the manager: without one, no page has been loaded and there is nothing to
  // reset.
  if (m_hands_mgr) m_hands_mgr->reset_pagination();
}

void VelmarnMainWindow::load_sessions() { _sessions_manager().load(); }

void VelmarnMainWindow::update_chart_only() {
  // The chart is null when its construction failed; the other panels work without it.
  if (!m_session_chart) return;
  const auto hero = get_dynamic_hero();
  if (!hero) return;
  m_session_chart->update_chart(get_players_for_alias(*hero), current_filter_selection());
}

// ---------------------------------------------------------------------------
// Tables

void VelmarnMainWindow::setup_hands_table() {
  QTableWidget* table = m_ui->handsTableWidget;
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  // Qt emits customContextMenuRequested under this policy only; with the default one the menu
  // below would not open.
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { show_hand_context_menu(position); });
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With sorting on, Qt moves a row as soon as its item in the sorted column is set. Code that
  // fills the table row by row must allow for that, or the cells of one hand end up in different
  // rows.
  table->setSortingEnabled(true);
  connect(table, &QTableWidget::itemDoubleClicked, this,
          [this](QTableWidgetItem* item) { open_hand_replay(item); });
  m_load_more_button = new QPushButton(QStringLiteral("Carica altre mani..."), table->parentWidget());
  m_load_more_button->setObjectName(QStringLiteral("loadMoreHandsButton"));
  connect(m_load_more_button, &QPushButton::clicked, this, [this] { load_more_hands(); });
  m_ui->handsLayout->addWidget(m_load_more_button);
}

void VelmarnMainWindow::show_hand_context_menu(const QPoint& position) {
  QTableWidget* table = m_ui->handsTableWidget;
  QTableWidgetItem* item = table->itemAt(position);
  // A click on the empty area below the rows hits no item and opens no menu.
  if (!item) return;
  // Column 0 has to hold the hand id, whatever cell was clicked. The id is copied before the menu
  // opens: exec runs its own event loop, in which a refresh may refill the table and delete this
  // item.
  QTableWidgetItem* id_item = table->item(item->row(), 0);
  const QString hand_id = id_item ? id_item->text() : QString();
  QMenu menu(this);
  menu.addAction(QStringLiteral("Hand Replay"), this, [this, hand_id] { show_hand_replay(hand_id); });
  menu.addAction(QStringLiteral("Hand Viewer"), this, [this, hand_id] { show_hand_viewer(hand_id); });
  menu.addAction(QStringLiteral("Salva Mano"), this, [this, hand_id] { save_hand(hand_id); });
  // The position counts from the viewport and not from the whole table, which includes the
  // headers; mapping it from the table would shift the menu.
  menu.exec(table->viewport()->mapToGlobal(position));
}

void VelmarnMainWindow::save_hand(const QString& hand_id) {
  // bookmark_hand returns a message when there is something to tell, an error or a plain notice,
  // and nothing when the hand was stored.
  if (const auto message = bookmark_hand(hand_id)) {
    show_message(message->is_error ? MessageKind::Critical : MessageKind::Information,
                 message->title, message->text);
    return;
  }
  // Stored: said without a box to close, as the second save's box says the opposite.
  _show_status(QStringLiteral("Mano %1 salvata in \"Mani Salvate\".").arg(hand_id), 5000);
}

void VelmarnMainWindow::setup_sessions_table() {
  QTableWidget* table = m_ui->sessionsTableWidget;
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSortingEnabled(true);
  // The row handed over counts in the order shown at that moment, which the user can change by
  // sorting, so it is no index into the sessions as they were loaded.
  connect(table, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { open_session_hands(row, column); });
}

// ---------------------------------------------------------------------------
// Messages and closing

void VelmarnMainWindow::show_message(MessageKind kind, const QString& title, const QString& text) {
  switch (kind) {
    case MessageKind::Warning:
      show_warning(this, title, text);
      break;
    case MessageKind::Critical:
      show_critical(this, title, text);
      break;
    // Information has no case of its own and lands here, as would a kind added later without one.
    default:
      show_information(this, title, text);
      break;
  }
}

void VelmarnMainWindow::closeEvent(QCloseEvent* event) {
  // What feeds the window is stopped first. m_closed is set before the sessions manager stops, so
  // a busy(false) sent while it stops is ignored and does not end a queue or emit signals. Timer
  // turns already scheduled see the flag and return.
  stop_hud();
  stop_auto_import();
  _stop_workers();
  m_closed = true;
  if (m_sessions_mgr) m_sessions_mgr->stop();
  event->accept();
}

void VelmarnMainWindow::_stop_workers() {
  // The abort call comes in as a callable because QThread has none and each worker class brings
  // its own. It asks the thread to end and wait gives it 3000 ms. An exception is logged, so a
  // failure with the first worker does not keep the second from being stopped.
  auto stop = [this](QThread* worker, auto abort, const char* name) {
    if (!worker) return;
    try {
      abort();
      if (!worker->wait(WORKER_STOP_WAIT_MS)) {
        // Still running: it deletes itself when done; nothing of it reaches
        // this window any more.
        QObject::disconnect(worker, nullptr, this, nullptr);
        // A thread still running must not be deleted along with its parent window, so it is handed
        // over here instead of being waited for without limit.
        detach_running_worker(worker);
      }
    } catch (const std::exception& e) {
      VLOG_DEBUG(log(), "Stop {} non riuscito: {}", name, e.what());
    }
  };
  if (RebuildWorker* worker = m_rebuild_worker) {
    stop(worker, [worker] { worker->abort(); }, "RebuildWorker");
  }
  // Cleared so that a second call, from the destructor after closeEvent, does not stop the same
  // worker again.
  m_rebuild_worker = nullptr;
  if (FullRebuildWorker* worker = m_full_rebuild_worker) {
    stop(worker, [worker] { worker->abort(); }, "FullRebuildWorker");
  }
  m_full_rebuild_worker = nullptr;
  // A database check still under way ends by itself; its answer goes nowhere.
  if (m_database_check_timer) m_database_check_timer->stop();
  // With no check under way the cast gives null and the step is skipped.
  if (auto* check = qobject_cast<BackgroundTask*>(m_database_check.data())) {
    release_background_task(check, this);
  }
  m_database_check = nullptr;
}

}  // namespace velmarn
