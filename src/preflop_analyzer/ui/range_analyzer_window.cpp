/*
 * Lets the user pick a player and filters, loads the matching charts off the GUI thread and shows
 * each in its own tab. Every load gets a fresh stop object and a generation number; queued results
 * are compared with the current number and dropped when older, so a superseded load is cancelled
 * without being waited for. A click on a grid reports the cell in the status bar, asks for an
 * action and starts a second background read with its own generation, which ends in a sample hands
 * window. Closing or destroying the window stops both reads first.
 */
#include "preflop_analyzer/ui/range_analyzer_window.h"

#include "GUI/message_boxes.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "config/game_config.h"
#include "config/logging_config.h"
#include "database/statement_stop.h"
#include "preflop_analyzer/data/range_data_loader.h"
#include "GUI/dialogs/_opening_player.h"
#include "preflop_analyzer/ui/_range_export.h"
#include "preflop_analyzer/ui/filter_panel_widget.h"
#include "preflop_analyzer/ui/hand_matrix_widget.h"
#include "preflop_analyzer/ui/observed_hands_dialog.h"

namespace velmarn {
namespace {

// Created on the first call and shared by all later ones.
auto& log() {
  static auto logger = get_logger("RangeAnalyzer");
  return logger;
}

// Upper bound on how long stop_loader blocks the GUI thread for a cancelled load to end.
constexpr int CLOSE_WAIT_MS = 10000;

constexpr const char* STYLE = R"(
RangeAnalyzerWindow, QWidget { background-color: #1e1e1e; color: #dddddd; }
QComboBox { background-color: #2d2d2d; border: 1px solid #555; border-radius: 3px;
  padding: 2px 6px; }
QComboBox QAbstractItemView { background-color: #2d2d2d; selection-background-color: #3a6ea8; }
QPushButton { background-color: #3a6ea8; color: white; border: none; border-radius: 3px;
  padding: 4px 12px; }
QPushButton:hover { background-color: #4a7ec0; }
QPushButton:disabled { background-color: #3a3a3a; color: #888888; }
QTabWidget::pane { border: none; }
QTabBar::tab { background-color: #2d2d2d; color: #aaaaaa; font-size: 10px; padding: 4px 12px; }
QTabBar::tab:selected { background-color: #3a6ea8; color: white; }
QStatusBar { background-color: #2d2d2d; color: #aaaaaa; font-size: 10px; }
)";

QString qt(const std::string& text) {
  return QString::fromStdString(text);
}

// Keeps "no filter" distinct from an empty text: none stays none.
std::optional<std::string> std_of(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->toStdString();
}

QFrame* separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setStyleSheet(QStringLiteral("color: #444;"));
  return line;
}

QString label_of(const std::string& action_id) {
  return qt(observed_action_label(action_id));
}

}  // namespace

// ---------------------------------------------------------------------------

RangeLoadWorker::RangeLoadWorker(QString selection, std::optional<QString> player_count,
                                 QStringList positions, std::optional<QString> stack_range,
                                 std::shared_ptr<StatementStop> stop)
    : m_selection(std::move(selection)),
      m_player_count(std::move(player_count)),
      m_positions(std::move(positions)),
      m_stack_range(std::move(stack_range)),
      m_stop(std::move(stop)) {}

// Runs on the worker thread, started by QThread::started. Success and each handler end in finished
// or error, and both are connected to QThread::quit; a path that emitted neither would leave the
// thread's event loop running. The catch-all is there because an exception must not escape into
// Qt's event loop.
void RangeLoadWorker::run() {
  try {
    std::vector<std::string> positions;
    for (const QString& position : m_positions) positions.push_back(position.toStdString());
    QElapsedTimer timer;
    timer.start();
    auto charts = load_observed_range_matrices(m_selection.toStdString(), std_of(m_player_count),
                                               positions, std_of(m_stack_range), m_stop.get());
    VLOG_INFO(log(), "Range di {} caricato: {} chart in {} ms", m_selection.toStdString(),
              charts.size(), timer.elapsed());
    emit finished(charts);
  } catch (const RangeLoadAborted& e) {
    // A stop is a requested end, so it is reported like a failure but not logged as one. The
    // window normally drops the message, as its generation has moved on by then.
    emit error(QString::fromUtf8(e.what()));
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Errore nel caricamento del range: {}", e.what());
    emit error(QString::fromUtf8(e.what()));
  } catch (...) {
    VLOG_ERROR(log(), "Errore nel caricamento del range: eccezione sconosciuta");
    emit error(QStringLiteral("errore sconosciuto"));
  }
}

// ---------------------------------------------------------------------------

PreflopActionSelectDialog::PreflopActionSelectDialog(
    const QString& /*combo*/, const std::vector<std::pair<std::string, int>>& actions,
    QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Seleziona azione"));
  setModal(true);
  resize(320, 120);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel(QStringLiteral("Azione:"), this));
  m_combo = new QComboBox(this);
  // The label is only for display; the id travels as item data, so selected_action doesn't have to
  // translate a label back.
  for (const auto& [id, count] : actions) m_combo->addItem(label_of(id), qt(id));
  row->addWidget(m_combo, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// With no entry in the combo box the data is invalid and this gives an empty string. Both callers
// in the window return before opening the chooser when there are no actions.
QString PreflopActionSelectDialog::selected_action() const {
  return m_combo->currentData().toString();
}

// ---------------------------------------------------------------------------

RangeAnalyzerWindow::RangeAnalyzerWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), m_stop(std::make_shared<StatementStop>()) {
  // The worker's finished signal crosses threads, so Qt queues a copy of the charts; the type is
  // registered before any worker can emit it.
  qRegisterMetaType<RangeMatrixList>();
  // Closing deletes the window, so the destructor follows closeEvent and calls the stop methods a
  // second time, where they find nothing to stop.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Preflop Range Analyzer"));
  resize(820, 680);
  setStyleSheet(STYLE);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);

  auto* player_row = new QHBoxLayout();
  player_row->addWidget(new QLabel(QStringLiteral("Giocatore:"), this));
  m_player_combo = new QComboBox(this);
  m_player_combo->setEditable(true);
  // A typed name or alias can be loaded without being added to the list of players.
  m_player_combo->setInsertPolicy(QComboBox::NoInsert);
  m_player_combo->setMinimumWidth(200);
  player_row->addWidget(m_player_combo);
  player_row->addStretch();
  m_export_button = new QPushButton(QStringLiteral("Esporta Range"), this);
  m_export_button->setEnabled(false);
  player_row->addWidget(m_export_button);
  layout->addLayout(player_row);

  layout->addWidget(separator(this));
  m_filters = new FilterPanelWidget(this);
  layout->addWidget(m_filters);
  layout->addWidget(separator(this));

  m_tabs = new QTabWidget(this);
  // A placeholder until the first load. Its clicks do nothing, because on_combo_clicked returns
  // while there are no charts.
  auto* first = new HandMatrixWidget(m_tabs);
  connect(first, &HandMatrixWidget::comboClicked, this, &RangeAnalyzerWindow::on_combo_clicked);
  m_tabs->addTab(first, QStringLiteral("Range"));
  layout->addWidget(m_tabs, 1);

  m_status = new QStatusBar(this);
  m_status->setSizeGripEnabled(false);
  layout->addWidget(m_status);
  set_status(QStringLiteral("Seleziona un giocatore."));

  connect(m_export_button, &QPushButton::clicked, this, &RangeAnalyzerWindow::export_range);
  // The signal's arguments are ignored: request_load reads the whole panel again, so the filters
  // and the player text come from the same moment.
  connect(m_filters, &FilterPanelWidget::filtersChanged, this,
          [this](const QString&, const QString&, const QString&) { request_load(); });
  // Every keystroke changes the text: loading each one would show the chart
  // of a half-typed name. The text loads once typing has settled; a choice
  // from the list loads at once.
  m_typing_timer = new QTimer(this);
  m_typing_timer->setSingleShot(true);
  m_typing_timer->setInterval(TYPING_SETTLE_MS);
  connect(m_typing_timer, &QTimer::timeout, this, &RangeAnalyzerWindow::request_load);
  // start() on a running single-shot timer begins the interval again. Keystrokes at 0, 200 and 400
  // ms therefore give one load at 750 ms, not three.
  connect(m_player_combo, &QComboBox::currentTextChanged, this,
          [this](const QString&) { m_typing_timer->start(); });
  // Choosing an entry may also change the text and start the typing timer; request_load stops it,
  // so the choice loads once.
  connect(m_player_combo, &QComboBox::activated, this, [this](int) { request_load(); });

  // Filled only after the timer and connections exist. If the opening selection changes the text,
  // the timer it starts is stopped by the request below, which loads at once.
  fill_players();
  select_opening_player(m_player_combo, parent);
  if (m_player_combo->count() > 0) request_load();
}

bool RangeAnalyzerWindow::load_pending() const { return m_typing_timer->isActive(); }

// Covers a window destroyed without a close event, for example along with its parent. Both calls
// return at once when nothing is running.
RangeAnalyzerWindow::~RangeAnalyzerWindow() {
  stop_loader();
  stop_hands_loader();
}

QString RangeAnalyzerWindow::status_text() const {
  return m_status->currentMessage();
}

// No timeout is given, so the text stays until replaced. end_hands_read relies on this when it
// compares the current message with its own loading line.
void RangeAnalyzerWindow::set_status(const QString& text) {
  m_status->showMessage(text);
}

// Null for an index without a tab, since the cast passes a null widget through; callers must
// check.
HandMatrixWidget* RangeAnalyzerWindow::grid(int tab) const {
  return qobject_cast<HandMatrixWidget*>(m_tabs->widget(tab));
}

void RangeAnalyzerWindow::show_message(MessageKind kind, const QString& title,
                                       const QString& text) {
  // The shared boxes show the text as written (player names included).
  if (kind == MessageKind::Information) {
    show_information(this, title, text);
  } else {
    show_critical(this, title, text);
  }
}

std::optional<QString> RangeAnalyzerWindow::choose_action(
    const QString& combo, const std::vector<std::pair<std::string, int>>& actions) {
  PreflopActionSelectDialog dialog(combo, actions, this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selected_action();
}

// A database error is shown and leaves the list empty; the box stays editable, so a name can still
// be typed.
void RangeAnalyzerWindow::fill_players() {
  QStringList names;
  try {
    for (const auto& name : get_all_players()) names << qt(name);
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Impossibile caricare i giocatori: {}", e.what());
    show_message(MessageKind::Critical, QStringLiteral("Errore DB"), QString::fromUtf8(e.what()));
  }
  {
    // Clearing and refilling changes the current text, which would start the typing timer for a
    // player nobody chose.
    const QSignalBlocker block(m_player_combo);
    m_player_combo->clear();
    m_player_combo->addItems(names);
  }
  // Matches anywhere in a name and ignores case, so "fish" also offers "BigFish7".
  auto* completer = new QCompleter(names, m_player_combo);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchContains);
  m_player_combo->setCompleter(completer);
}

// Stopping the timer first keeps a pending typing load from repeating this request. An empty
// player text then ends the call, leaving the shown charts and any running load as they are.
void RangeAnalyzerWindow::request_load() {
  m_typing_timer->stop();
  const QString selection = m_player_combo->currentText().trimmed();
  if (selection.isEmpty()) return;
  const PanelFilters filters = m_filters->get_filters();
  QStringList positions;
  // The narrowest filter wins: a chosen position gives one chart request, otherwise the player
  // count gives the positions of that table size. With neither, or with a count the table doesn't
  // know, the list stays empty and all positions are used below.
  if (filters.position) {
    positions << *filters.position;
  } else if (filters.player_count) {
    if (const auto* list = POSITIONS_BY_COUNT.find(filters.player_count->toStdString())) {
      for (std::string_view p : *list) positions << QString::fromUtf8(p.data(), p.size());
    }
  }
  if (positions.isEmpty()) {
    for (std::string_view p : ALL_POSITIONS) positions << QString::fromUtf8(p.data(), p.size());
  }
  if (m_thread) {
    // Superseded: its statement is cancelled, it ends and frees itself, and
    // its late signals carry an older generation.
    m_stop->request();
    m_thread = nullptr;
  }
  set_status(QStringLiteral("Caricamento in corso\u2026"));

  // Raised in the same GUI thread call that cancelled the old load, so none of its queued signals
  // can be handled in between. If load 4 is replaced by 5, whatever 4 still delivers fails the
  // comparison.
  const quint64 generation = ++m_generation;
  m_stop = std::make_shared<StatementStop>();
  auto* worker =
      new RangeLoadWorker(selection, filters.player_count, positions, filters.stack_range, m_stop);
  // No parent, because a thread that outlasts the wait in stop_loader must not be destroyed
  // together with the window.
  auto* thread = new QThread();
  worker->moveToThread(thread);
  connect(thread, &QThread::started, worker, &RangeLoadWorker::run);
  // The thread ends from its own side (quit is safe there), so a window
  // waiting for it never waits on its own event loop.
  connect(worker, &RangeLoadWorker::finished, thread, &QThread::quit, Qt::DirectConnection);
  connect(worker, &RangeLoadWorker::error, thread, &QThread::quit, Qt::DirectConnection);
  // Worker and thread are freed by the thread's own end, not by the window, so a superseded load
  // needs no further care.
  connect(thread, &QThread::finished, worker, &QObject::deleteLater);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  // The window as context object makes these slots run on the GUI thread, where widgets may be
  // touched, and disconnects them when it is destroyed.
  connect(worker, &RangeLoadWorker::finished, this,
          [this, generation](const RangeMatrixList& charts) { on_loaded(generation, charts); });
  connect(worker, &RangeLoadWorker::error, this,
          [this, generation](const QString& message) { on_failed(generation, message); });
  connect(thread, &QThread::finished, this, [this, generation] { on_thread_ended(generation); });
  m_thread = thread;
  thread->start();
}

// Replaces tabs and charts together, because on_combo_clicked uses the tab index as an index into
// m_charts. Adding, skipping or reordering tabs here would make clicks read the wrong chart.
void RangeAnalyzerWindow::on_loaded(quint64 generation, const RangeMatrixList& charts) {
  if (generation != m_generation) return;
  m_charts = charts;
  while (m_tabs->count() > 0) {
    QWidget* page = m_tabs->widget(0);
    m_tabs->removeTab(0);
    // removeTab only detaches the page, so it has to be deleted separately.
    page->deleteLater();
  }
  long long known = 0;
  int coverage = 0;
  bool any_hands = false;
  for (const RangeMatrix& chart : m_charts) {
    auto* grid = new HandMatrixWidget(m_tabs);
    grid->update_matrix(&chart);
    connect(grid, &HandMatrixWidget::comboClicked, this, &RangeAnalyzerWindow::on_combo_clicked);
    m_tabs->addTab(grid, qt(chart.filters.position.value_or("Range")));
    known += chart.total_hands_with_cards;
    // Summed over the charts: 40 covered cells in one tab and 25 in another show as 65, even where
    // the same hand is covered in both.
    coverage += chart.coverage_count();
    any_hands = any_hands || chart.has_data();
  }
  m_export_button->setEnabled(any_hands);
  const QString player = m_charts.empty() ? QString() : qt(m_charts.front().player_name);
  set_status(QStringLiteral("Giocatore: %1  |  Mani con carte note: %2  |  Chart: %3  |  "
                            "Coverage: %4 celle")
                 .arg(player)
                 .arg(known)
                 .arg(m_charts.size())
                 .arg(coverage));
}

// Dropping the charts also disarms clicks on the grid, since on_combo_clicked returns when the
// list is empty.
void RangeAnalyzerWindow::on_failed(quint64 generation, const QString& message) {
  if (generation != m_generation) return;
  set_status(QStringLiteral("Errore: ") + message);
  m_export_button->setEnabled(false);
  m_charts.clear();
  if (HandMatrixWidget* first = grid(0)) first->update_matrix(nullptr);
}

// The worker's result was posted to this window before the thread ended, so on_loaded or on_failed
// has already run when load_handled is emitted. A stopped or superseded load emits nothing here.
void RangeAnalyzerWindow::on_thread_ended(quint64 generation) {
  if (generation != m_generation) return;
  m_thread = nullptr;
  emit load_handled();
}

void RangeAnalyzerWindow::stop_loader() {
  QThread* thread = m_thread;
  if (!thread) return;
  // Requested before the wait, so that the running statement is cancelled instead of being waited
  // out.
  m_stop->request();
  thread->quit();
  if (!thread->wait(CLOSE_WAIT_MS)) {
    // Never terminated: it ends by itself and frees itself; nothing it still
    // sends reaches this window.
    VLOG_WARNING(log(), "Loader dell'Analisi Preflop ancora attivo dopo {} ms: lasciato terminare",
                 CLOSE_WAIT_MS);
  }
  // A result may already be queued for this window although the thread has ended; raising the
  // number makes its handler drop it.
  ++m_generation;
  m_thread = nullptr;
}

void RangeAnalyzerWindow::closeEvent(QCloseEvent* event) {
  stop_loader();
  stop_hands_loader();
  QWidget::closeEvent(event);
}

// Works on the visible tab. A hand without data only changes the status line; otherwise the status
// gets the cell's figures before the chooser opens.
void RangeAnalyzerWindow::on_combo_clicked(const QString& combo) {
  if (m_charts.empty()) return;
  const int tab = m_tabs->currentIndex();
  if (tab < 0 || tab >= static_cast<int>(m_charts.size())) return;
  const RangeMatrix& chart = m_charts[static_cast<std::size_t>(tab)];
  const RangeCell* cell = chart.get_cell(combo.toStdString());
  if (!cell || !cell->has_data()) {
    set_status(combo + QStringLiteral(": nessun dato disponibile"));
    return;
  }
  // The share is relative to all hands with known cards in this chart: 12 of 480 gives 2.5%. A
  // chart without such hands gives 0 and avoids the division.
  const int hands = cell->total_observed();
  const double observed = chart.total_hands_with_cards > 0
                              ? 100.0 * hands / static_cast<double>(chart.total_hands_with_cards)
                              : 0.0;
  QString status = QStringLiteral("%1  |  Totale: %2  |  Range osservato: %3%")
                       .arg(combo)
                       .arg(hands)
                       .arg(observed, 0, 'f', 1);
  // One pass fills both the status line and the chooser, so they list the same actions in the
  // order of OBSERVED_ACTIONS, without those of count zero.
  std::vector<std::pair<std::string, int>> actions;
  for (std::string_view id : OBSERVED_ACTIONS) {
    const int count = cell->action_count(id);
    if (count <= 0) continue;
    actions.emplace_back(std::string(id), count);
    status += QStringLiteral("  |  %1: %2 (%3%)")
                  .arg(label_of(std::string(id)))
                  .arg(count)
                  .arg(cell->action_pct(id), 0, 'f', 1);
  }
  set_status(status);
  if (actions.empty()) return;
  // The chart is copied: a load finishing while the chooser is open
  // replaces the window's charts.
  const RangeMatrix clicked = chart;
  // The chooser runs its own event loop, in which on_loaded or on_failed may replace m_charts.
  // After this call the chart reference and the cell pointer may dangle, so only the copy is used.
  const auto action = choose_action(combo, actions);
  if (!action) return;
  open_hands(clicked, combo, *action);
}

void RangeAnalyzerWindow::open_hands(const RangeMatrix& chart, const QString& combo,
                                     const QString& action_id) {
  // A later click replaces a read still running.
  stop_hands_loader();
  // Taken after stop_hands_loader, which raises the number too; the finished handler compares its
  // captured value with the member.
  const quint64 generation = ++m_hands_generation;
  const QString selection = qt(chart.player_name);
  const RangeFilters filters = chart.filters;
  auto stop = std::make_shared<StatementStop>();
  // Written by the worker before it reports, read here after the report.
  auto list = std::make_shared<ObservedHandsList>();
  // Captures only copies and shared pointers, never the window, so the task can run on after the
  // window is gone. The stop object and the list live as long as a lambda still holds them.
  auto* task = new BackgroundTask([=](const BackgroundTask::Context&) {
    *list = load_observed_hands_list(selection, combo, action_id, filters, stop.get());
  });
  connect(task, &BackgroundTask::task_finished, this,
          [=, this](bool ok, const QString& error) {
            if (generation != m_hands_generation) return;
            // The list is passed on only after success; on failure the handler gets none plus the
            // error text.
            on_hands_loaded(ok ? std::optional<ObservedHandsList>(*list) : std::nullopt, error,
                            selection, combo, action_id, filters);
          });
  m_hands_task = task;
  m_hands_stop = stop;
  // Saved before the loading line replaces it. On a click during a running read, on_combo_clicked
  // has already written the new cell's line, so stopping the old read leaves that line alone and
  // it is the one saved here.
  m_status_before_hands = status_text();
  m_hands_status = QStringLiteral("Caricamento delle mani %1 - %2\u2026")
                       .arg(combo, label_of(action_id.toStdString()));
  set_status(m_hands_status);
  setCursor(Qt::BusyCursor);
  task->start();
}

void RangeAnalyzerWindow::on_hands_loaded(const std::optional<ObservedHandsList>& list,
                                          const QString& error, const QString& selection,
                                          const QString& combo, const QString& action_id,
                                          const RangeFilters& filters) {
  // Done before any box opens, so the busy cursor and the loading line are gone while the user
  // reads a message, and loading_hands is already false.
  end_hands_read();
  // An optional rather than a string, so a failure with an empty message still counts as one.
  std::optional<QString> failure;
  if (!list) {
    failure = error;
  } else {
    // The rows are already in memory, but building the window can still throw; that is shown in
    // the same box as a failed read.
    try {
      auto* window =
          new ObservedPreflopHandsDialog(*list, selection, combo, action_id, filters, this);
      // The window frees itself on closing. m_hands_window is a QPointer and turns null then, so
      // hands_window never returns a deleted dialog.
      window->setAttribute(Qt::WA_DeleteOnClose);
      m_hands_window = window;
      window->show();
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
  }
  if (failure) {
    VLOG_ERROR(log(), "Lettura delle mani di {} fallita: {}", combo.toStdString(),
               failure->toStdString());
    show_message(MessageKind::Critical, QStringLiteral("Analisi Preflop"),
                 QStringLiteral("Impossibile caricare le mani: ") + *failure);
  }
  emit hands_handled();
}

// Shared by a read that arrived and one that was stopped. It clears only the display state and the
// task pointer; raising the generation is left to the caller.
void RangeAnalyzerWindow::end_hands_read() {
  m_hands_task = nullptr;
  unsetCursor();
  // The cell's line comes back unless something newer took the status.
  if (status_text() == m_hands_status) set_status(m_status_before_hands);
}

void RangeAnalyzerWindow::stop_hands_loader() {
  BackgroundTask* task = m_hands_task;
  if (!task) return;
  // The task works with this same stop object, so the request reaches the statement it is running.
  // open_hands creates a new one for each read, so the next read doesn't start out cancelled.
  m_hands_stop->request();
  // Never waited for: it ends by itself once its statement is cancelled,
  // and frees itself; nothing it still sends reaches this window.
  release_background_task(task, this);
  // A report that is already on its way carries the older number and is ignored by the handler in
  // open_hands.
  ++m_hands_generation;
  end_hands_read();
}

// Works over all tabs, not only the visible one: an action seen 30 times in one chart and 12 in
// another is offered with a total of 42. Actions with no hands in any chart are left out.
void RangeAnalyzerWindow::export_range() {
  std::vector<std::pair<std::string, int>> totals;
  for (std::string_view id : OBSERVED_ACTIONS) {
    long long total = 0;
    for (const RangeMatrix& chart : m_charts) total += chart.total_action_count(id);
    if (total > 0) totals.emplace_back(std::string(id), static_cast<int>(total));
  }
  if (totals.empty()) {
    show_message(MessageKind::Information, QStringLiteral("Esporta Range"),
                 QStringLiteral("Nessuna azione da esportare."));
    return;
  }
  // No single hand is involved, so the combo is empty. Cancelling leaves the clipboard and the
  // status as they were.
  const auto action = choose_action(QString(), totals);
  if (!action) return;
  const std::string line = range_export_line(m_charts, action->toStdString());
  // Checked before the clipboard is touched, so an empty result doesn't wipe what the user had
  // copied.
  if (line.empty()) {
    show_message(MessageKind::Information, QStringLiteral("Esporta Range"),
                 QStringLiteral("Nessun dato da esportare."));
    return;
  }
  QApplication::clipboard()->setText(qt(line));
  set_status(QStringLiteral("Range ") + label_of(action->toStdString()) +
             QStringLiteral(" copiato negli appunti."));
}

}  // namespace velmarn
