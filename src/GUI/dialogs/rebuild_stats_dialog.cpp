/*
 * Runs the statistics rebuild on a thread of its own and mirrors it in a window that can be closed
 * before the work ends. The worker turns the rebuild's callbacks into signals, which Qt queues to
 * the window's thread, and its final signal brings back the idle buttons and shows the outcome.
 * The database check uses a background task instead; rebuild_running() and verifying() keep the
 * two from starting over each other. A closed window goes through free_when_idle(), which weighs
 * m_closed, the open boxes and the worker thread before deleting it.
 */
#include "GUI/dialogs/rebuild_stats_dialog.h"

#include <cmath>
#include <typeinfo>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "GUI/background_task.h"
#include "GUI/detached_workers.h"
#include "GUI/message_boxes.h"
#include "cache_data/full_rebuild_worker.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/migration/runner.h"

namespace velmarn {
namespace {

auto& log() {
  // Created on first use; C++ makes this initialisation thread-safe, which matters because the
  // worker thread logs through it.
  static auto logger = get_logger("GUI.rebuild_stats_dialog");
  return logger;
}

const QString SEPARATOR = QString(50, QChar(0x2500));
constexpr int AUTO_START_DELAY_MS = 200;
// Upper limit on how long closeEvent() blocks the GUI thread for a stopping rebuild.
constexpr int CLOSE_WAIT_MS = 3000;

QString count_text(std::int64_t n) { return QString::fromStdString(with_thousands(n)); }

}  // namespace

QString _format_duration(double seconds) {
  // The negated test also catches NaN, which would pass a plain "seconds < 0" check. Fractions are
  // cut, not rounded: 59.9 gives "59s" and 125.7 gives "2m 5s".
  if (!(seconds > 0.0)) seconds = 0.0;
  if (seconds >= 60.0) {
    const auto whole = static_cast<long long>(seconds);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
  }
  return QStringLiteral("%1s").arg(static_cast<long long>(std::floor(seconds)));
}

// ---------------------------------------------------------------------------
// Worker

RebuildStatsWorker::RebuildStatsWorker(int batch_size) : m_batch_size(batch_size) {
  // The worker has no parent, so this connection is what frees it. The window's QPointer then
  // turns null by itself.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

RebuildStatsWorker::~RebuildStatsWorker() {
  // A QThread must not be destroyed while its thread runs: the flag is raised first so that the
  // unbounded wait() can end.
  abort();
  wait();
}

void RebuildStatsWorker::run() {
  FullRebuildCallbacks cb;
  cb.log = [this](const std::string& line) { emit log_line(QString::fromStdString(line)); };
  cb.populate_progress = [this](std::int64_t processed, std::int64_t total) {
    emit progress(static_cast<int>(processed), static_cast<int>(total));
  };
  // Stopping is cooperative: abort() only sets the atomic flag, and the rebuild ends when it next
  // polls this callback.
  cb.abort_check = [this] { return m_abort.load(); };
  // Each way out of this block emits rebuild_finished once. The window depends on it, since only
  // that signal clears m_running; an exception escaping run() would end the program.
  try {
    const FullRebuildResult result = run_full_rebuild(m_batch_size, std::nullopt, cb);
    const std::int64_t hands = result.steps.populate_flags.hands_processed;
    emit rebuild_finished(true, QStringLiteral("Rebuild completato: %1 mani processate e cache "
                                               "statistiche rigenerata.")
                                    .arg(count_text(hands)));
  } catch (const std::exception& e) {
    // The rebuild's own refusals (no hands, stopped) are plain run-time
    // errors; database and other failures are reported as critical.
    const QString text = QString::fromUtf8(e.what());
    // Compares the exact dynamic type, so an exception class derived from std::runtime_error takes
    // the other branch and is logged as critical.
    if (typeid(e) == typeid(std::runtime_error)) {
      emit log_line(QString());
      emit log_line(text);
      emit rebuild_finished(false, text);
    } else {
      VLOG_ERROR(log(), "Rebuild fallito: {}", e.what());
      emit log_line(QString());
      emit log_line(QStringLiteral("[ERRORE CRITICO] %1").arg(text));
      emit log_line(QStringLiteral("  (%1)").arg(QString::fromUtf8(typeid(e).name())));
      emit rebuild_finished(false, QStringLiteral("Errore durante il rebuild: %1").arg(text));
    }
  } catch (...) {
    emit rebuild_finished(false, QStringLiteral("Errore durante il rebuild: errore sconosciuto"));
  }
}

// ---------------------------------------------------------------------------
// Window

RebuildStatsDialog::RebuildStatsDialog(QWidget* parent, bool auto_start)
    : QDialog(parent), m_auto_start(auto_start) {
  setWindowTitle(QStringLiteral("Rebuild Stats"));
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
  setModal(false);
  resize(700, 520);
  build_ui();
  // The timer lets the constructor return before the rebuild starts. With the window as its
  // context object, it is dropped if the window is destroyed first.
  if (m_auto_start) QTimer::singleShot(AUTO_START_DELAY_MS, this, [this] { _start_rebuild(); });
}

RebuildStatsDialog::~RebuildStatsDialog() {
  // Destroyed under a running rebuild (the program ends): the rebuild is
  // asked to stop and finishes on its own, its signals going nowhere.
  if (RebuildStatsWorker* worker = m_worker) {
    // Removes only the connections that lead to this window; the worker's own link from finished
    // to deleteLater stays, so it can still free itself.
    QObject::disconnect(worker, nullptr, this, nullptr);
    worker->abort();
    if (worker->isRunning()) detach_running_worker(worker);
  }
  release_background_task(m_verify_task, this);
}

void RebuildStatsDialog::build_ui() {
  auto* layout = new QVBoxLayout(this);

  auto* info = new QLabel(QStringLiteral("<b>Rebuild Stats</b> ricalcola tutte le statistiche "), this);
  info->setTextFormat(Qt::RichText);
  info->setWordWrap(true);
  layout->addWidget(info);

  auto* options = new QGroupBox(QStringLiteral("Opzioni"), this);
  auto* form = new QFormLayout(options);
  m_batch = new QSpinBox(options);
  // Read once, when a worker is created: a change made during a rebuild applies to the next one.
  m_batch->setRange(100, 10000);
  m_batch->setSingleStep(100);
  m_batch->setValue(DEFAULT_BATCH_SIZE);
  m_batch->setSuffix(QStringLiteral(" mani"));
  form->addRow(QStringLiteral("Batch size:"), m_batch);
  m_clear_cache = new QCheckBox(
      QStringLiteral("Svuota anche la cache delle statistiche (sempre attivo)"), options);
  m_clear_cache->setChecked(true);
  // Display only: the box is locked as checked and its state is not passed to the worker.
  m_clear_cache->setEnabled(false);
  m_clear_cache->setToolTip(QStringLiteral(
      "La cache delle statistiche viene sempre invalidata durante il rebuild per evitare di "
      "mostrare dati non aggiornati nelle finestre Report/HUD."));
  form->addRow(m_clear_cache);
  layout->addWidget(options);

  auto* log_box = new QGroupBox(QStringLiteral("Log"), this);
  auto* log_layout = new QVBoxLayout(log_box);
  m_log = new QTextEdit(log_box);
  m_log->setReadOnly(true);
  QFont mono(QStringLiteral("Consolas"), 9);
  mono.setStyleHint(QFont::Monospace);
  m_log->setFont(mono);
  log_layout->addWidget(m_log);
  layout->addWidget(log_box, 1);

  m_progress = new QProgressBar(this);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->hide();
  layout->addWidget(m_progress);

  m_eta = new QLabel(this);
  m_eta->setAlignment(Qt::AlignCenter);
  m_eta->setStyleSheet(QStringLiteral("color: #555; font-size: 11px;"));
  m_eta->hide();
  layout->addWidget(m_eta);

  auto* buttons = new QHBoxLayout();
  m_verify_button = new QPushButton(QStringLiteral("Verifica DB"), this);
  m_start_button = new QPushButton(QStringLiteral("Avvia Rebuild"), this);
  m_start_button->setDefault(true);
  m_abort_button = new QPushButton(QStringLiteral("Annulla"), this);
  m_abort_button->setEnabled(false);
  m_close_button = new QPushButton(QStringLiteral("Chiudi"), this);
  buttons->addWidget(m_verify_button);
  buttons->addStretch();
  buttons->addWidget(m_start_button);
  buttons->addWidget(m_abort_button);
  buttons->addWidget(m_close_button);
  layout->addLayout(buttons);

  connect(m_verify_button, &QPushButton::clicked, this, [this] { _verify_db(); });
  connect(m_start_button, &QPushButton::clicked, this, [this] { _start_rebuild(); });
  connect(m_abort_button, &QPushButton::clicked, this, [this] { _abort_rebuild(); });
  connect(m_close_button, &QPushButton::clicked, this, [this] { close(); });
}

void RebuildStatsDialog::append_log(const QString& line) {
  m_log->append(line);
  m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

// Start, check and close go together, with stop as their opposite. While a rebuild runs, closing
// is therefore still possible through Escape or the window frame, which closeEvent() handles.
void RebuildStatsDialog::set_idle_buttons(bool idle) {
  m_start_button->setEnabled(idle);
  m_verify_button->setEnabled(idle);
  m_close_button->setEnabled(idle);
  m_abort_button->setEnabled(!idle);
}

void RebuildStatsDialog::_verify_db() {
  if (verifying() || rebuild_running()) return;
  append_log(SEPARATOR);
  append_log(QStringLiteral("Verifica database in corso..."));
  // Counting a large database takes seconds: off the GUI thread, with the
  // rebuild held back until the check has ended.
  auto* task = new BackgroundTask([](const BackgroundTask::Context& ctx) {
    // A failure becomes a log line and the task ends normally, so the buttons still come back.
    try {
      {
        auto conn = get_postgres_connection();
        auto count = [&](const char* sql) { return conn->exec(sql).scalar<std::int64_t>(); };
        ctx.line(QStringLiteral("  Mani totali: %1").arg(count_text(count("SELECT COUNT(*) FROM hands"))));
        ctx.line(QStringLiteral("  Flag pre-computati: %1")
                     .arg(count_text(count("SELECT COUNT(*) FROM hand_action_flags"))));
        ctx.line(QStringLiteral("  Giocatori unici: %1")
                     .arg(count_text(count("SELECT COUNT(DISTINCT player) FROM pnl"))));
        // Only hands that get flags: those of a "SHORT" game never do, by
        // the same test as the flag computation's.
        const std::int64_t missing =
            count("SELECT COUNT(*) FROM hands h WHERE h.game_type NOT ILIKE '%SHORT%' AND NOT EXISTS"
                  " (SELECT 1 FROM hand_action_flags f WHERE f.hand_id = h.hand_id)");
        // Counted hand by hand rather than as the difference of the totals above, which also
        // include the "SHORT" hands that never get flags.
        if (missing > 0) {
          ctx.line(QStringLiteral("  [AVVISO] %1 mani senza flag → rebuild consigliato")
                       .arg(count_text(missing)));
        } else {
          ctx.line(QStringLiteral("  Tutti i flag sono aggiornati."));
        }
        // The counts only read, so there is nothing to commit; this ends their transaction and
        // releases the table locks before ensure_schema() runs.
        conn->rollback();
      }
      ensure_schema();
      ctx.line(QStringLiteral("  Schema tabelle: OK"));
      ctx.line(QStringLiteral("Verifica completata."));
    } catch (const std::exception& e) {
      ctx.line(QStringLiteral("  [ERRORE] %1").arg(QString::fromUtf8(e.what())));
    }
  });
  // Set before the task starts, so verifying() already refuses a second check or a rebuild.
  m_verify_task = task;
  // set_idle_buttons(false) would not fit here: it would enable the stop button, which acts on
  // rebuilds only, and block closing.
  m_verify_button->setEnabled(false);
  m_start_button->setEnabled(false);
  connect(task, &BackgroundTask::line, this, [this](const QString& text) { append_log(text); });
  connect(task, &BackgroundTask::task_finished, this, [this] {
    // Cleared before the signal below, so that its listeners already find verifying() false.
    m_verify_task = nullptr;
    if (!rebuild_running()) set_idle_buttons(true);
    emit verification_finished();
  });
  task->start();
}

void RebuildStatsDialog::_start_rebuild() {
  if (rebuild_running() || verifying()) return;
  if (!m_auto_start &&
      !ask(QStringLiteral("Conferma Rebuild"),
           QStringLiteral("Il rebuild cancellerà e ricalcolerà tutti i flag di "
                          "hand_action_flags.\n\nL'operazione può richiedere diversi minuti "
                          "su grandi dataset.\n\nContinuare?"))) {
    return;
  }
  if (m_closed) return;  // closed while the question was open
  // Started after the question, so the time spent answering it does not distort the estimate.
  m_clock.start();
  append_log(SEPARATOR);
  append_log(QStringLiteral("Avvio rebuild..."));
  set_idle_buttons(false);
  m_progress->setValue(0);
  m_progress->show();
  m_eta->setText(QStringLiteral("Calcolando ETA..."));
  m_eta->show();

  auto* worker = new RebuildStatsWorker(m_batch->value());
  m_worker = worker;
  // Tracks the reported state, not the thread's: rebuild_finished is emitted inside run(), so the
  // thread may live a little longer than this flag.
  m_running = true;
  connect(worker, &RebuildStatsWorker::log_line, this, [this](const QString& line) { append_log(line); });
  connect(worker, &RebuildStatsWorker::progress, this,
          [this](int processed, int total) { _on_progress(processed, total); });
  connect(worker, &RebuildStatsWorker::rebuild_finished, this,
          [this](bool ok, const QString& message) { _on_finished(ok, message); });
  // A window closed during the rebuild stays alive until the rebuild ends.
  connect(worker, &QThread::finished, this, [this] { free_when_idle(); });
  worker->start();
}

void RebuildStatsDialog::_on_progress(int processed, int total) {
  if (total <= 0) return;
  // Widened before multiplying: 30,000,000 hands times 100 would overflow an int.
  m_progress->setValue(static_cast<int>(static_cast<qint64>(processed) * 100 / total));
  // Without a processed hand there is no speed to project from, so the "Calcolando ETA..." text
  // stays.
  if (processed <= 0) return;
  const double elapsed = static_cast<double>(m_clock.elapsed()) / 1000.0;
  // Average speed since the start of the rebuild. With 2,000 of 10,000 hands after 4 s it is 500
  // per second, and the remaining 8,000 give an ETA of 16s.
  const double speed = elapsed > 0.0 ? processed / elapsed : 0.0;
  const double remaining = speed > 0.0 ? (total - processed) / speed : 0.0;
  m_eta->setText(QStringLiteral("Processate %1 / %2  |  Trascorso: %3  |  ETA: %4")
                     .arg(count_text(processed), count_text(total), _format_duration(elapsed),
                          _format_duration(remaining)));
}

void RebuildStatsDialog::_on_finished(bool ok, const QString& message) {
  // Cleared before any box opens, because the box runs an event loop in which the window must
  // already count as idle.
  m_running = false;
  set_idle_buttons(true);
  if (ok) m_progress->setValue(100);
  m_eta->setText(ok ? QStringLiteral("Completato!") : QStringLiteral("Errore"));
  QTimer::singleShot(3000, this, [this] { m_eta->hide(); });
  // The open close question still says the rebuild runs: the outcome waits
  // for its answer instead of contradicting it from above.
  if (m_asking_close) {
    m_held_outcome.emplace(ok, message);
    return;
  }
  show_outcome(ok, message);
}

void RebuildStatsDialog::show_outcome(bool ok, const QString& message) {
  // A counter rather than a flag, so that one box closing does not release the window while
  // another is open.
  ++m_open_boxes;
  if (ok) {
    show_information(this, QStringLiteral("Rebuild Completato"), message);
  } else {
    show_warning(this, QStringLiteral("Rebuild"), message);
  }
  --m_open_boxes;
  free_when_idle();
}

bool RebuildStatsDialog::ask(const QString& title, const QString& text) {
  ++m_open_boxes;
  const bool yes = ask_yes_no(this, title, text);
  --m_open_boxes;
  // Must follow the decrement. The members stay readable for the caller even if the window was
  // closed meanwhile, since deletion is only scheduled.
  free_when_idle();
  return yes;
}

void RebuildStatsDialog::free_when_idle() {
  if (!m_closed || m_open_boxes > 0) return;
  // A null pointer means the worker has already deleted itself. If it is still running, its
  // finished signal calls this method again.
  if (RebuildStatsWorker* worker = m_worker; worker && worker->isRunning()) return;
  // Deferred because callers such as closeEvent() and ask() are still running inside this object.
  deleteLater();
}

void RebuildStatsDialog::_abort_rebuild() {
  if (!rebuild_running()) return;
  // Only a request: the buttons and m_running change when the worker reports its end through
  // _on_finished().
  if (RebuildStatsWorker* worker = m_worker) worker->abort();
  append_log(QStringLiteral("Annullamento in corso..."));
}

void RebuildStatsDialog::closeEvent(QCloseEvent* event) {
  // Asked to close again while its own question is open (the application
  // closing every window): that question decides.
  if (m_asking_close) {
    event->ignore();
    return;
  }
  // Without its main window the program is ending: nobody is left to answer
  // for, and a No could not keep the rebuild going anyway.
  const bool program_ending = parentWidget() && !parentWidget()->isVisible();
  if (rebuild_running() && !program_ending) {
    m_asking_close = true;
    const bool yes = ask(QStringLiteral("Rebuild in corso"),
                         QStringLiteral("Il rebuild è ancora in esecuzione. Vuoi davvero chiudere?"));
    m_asking_close = false;
    // Emptied as it is taken, so the held outcome is shown once, whatever the answer was.
    if (auto outcome = std::exchange(m_held_outcome, std::nullopt)) {
      show_outcome(outcome->first, outcome->second);
    }
    if (!yes) {
      event->ignore();
      return;
    }
  }
  // The rebuild may have ended while the question was open, its worker
  // already gone.
  if (RebuildStatsWorker* worker = m_worker; worker && rebuild_running()) {
    worker->abort();
    // If the rebuild needs longer than this, the window closes anyway and stays in memory, hidden,
    // until the thread has finished.
    worker->wait(CLOSE_WAIT_MS);
  }
  event->accept();
  // Set only once closing is certain; from here on, free_when_idle() may delete the window and
  // _start_rebuild() gives up after its question.
  m_closed = true;
  // Every command opens a new window: a closed one is freed, once its
  // rebuild (if any) has ended.
  free_when_idle();
}

}  // namespace velmarn
