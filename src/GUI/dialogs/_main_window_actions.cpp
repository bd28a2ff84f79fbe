/*
 * Carries out the main window's menu and table commands, most of which open a dialog or a window,
 * and runs the manual and the automatic import. Menu actions are wired to methods here, and
 * window() gives those methods the widgets and the reload functions. The manual import runs in one
 * thread behind a progress dialog; its end signals close the dialog and reload the tables. The
 * automatic import keeps one poller per folder, moves a stopped one to a second list until it
 * ends, and reports through a status bar label. At close, stop_auto_import() and the destructor
 * ask what still runs to stop and release it.
 */
#include "GUI/dialogs/_main_window_actions.h"

#include <cstdio>

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>

#include <exception>

#include <fmt/format.h>

#include "GUI/GUI_principale.h"
#include "GUI/application.h"
#include "GUI/database_menu_handler.h"
#include "GUI/detached_workers.h"
#include "GUI/dialogs/auto_import.h"
#include "GUI/dialogs/autonote_window.h"
#include "GUI/front_window.h"
#include "GUI/dialogs/custom_filter_dialog.h"
#include "GUI/dialogs/delete_hand_history.h"
#include "GUI/dialogs/download_hand_history.h"
#include "GUI/dialogs/hand_search_detailed.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/dialogs/rebuild_stats_dialog.h"
#include "GUI/dialogs/report_ev_dialog.h"
#include "GUI/dialogs/report_hu_dialog.h"
#include "GUI/dialogs/saved_hands.h"
#include "GUI/dialogs/sequence_analysis_dialog.h"
#include "GUI/dialogs/session_hands_window.h"
#include "GUI/dialogs/settings_dialog.h"
#include "GUI/dialogs/visual_history.h"
#include "GUI/folder_picker.h"
#include "GUI/hand_replay.h"
#include "GUI/message_boxes.h"
#include "GUI/session_chart.h"
#include "GUI/user_preferences.h"
#include "config/logging_config.h"
#include "preflop_analyzer/ui/range_analyzer_window.h"
#include "report/population_window.h"
#include "report/report_window.h"
#include "shared/alias_resolver.h"
#include "shared/console_output.h"

namespace velmarn {
namespace {

// The logger is fetched at the first call and kept in the function's static, so nothing is looked
// up while the program's globals are still being set up.
auto& log() {
  static auto logger = get_logger("GUI.main_window");
  return logger;
}

// How long closing waits for each poller before letting it go.
constexpr unsigned long AUTO_IMPORT_STOP_WAIT_MS = 3000;

// The manual import's dialog: "Annulla", its close button and Escape only ask
// to cancel; the dialog goes when the import has ended.
class ImportProgressDialog : public QProgressDialog {
 public:
  // The range 0 to 100 only serves until the import reports its own total. With the inner
  // connection gone, canceled() reaches just the outside listener, here cancel_import(), and the
  // dialog stays up.
  ImportProgressDialog(const QString& label, const QString& cancel_text, QWidget* parent)
      : QProgressDialog(label, cancel_text, 0, 100, parent) {
    // Its own cancel() would hide and reset it at once. (Qt makes that
    // connection by name, which only a disconnect by name undoes.)
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
  }

  // The flag must be set before close(): closeEvent() would otherwise refuse the event and emit
  // canceled(), so the dialog would stay open and the end of the import would look like a request
  // to cancel it.
  void finish() {
    m_finishing = true;
    close();
  }

 protected:
  // Escape arrives here. QDialog's own closeEvent() also calls reject() on a visible dialog, so
  // finish() needs this branch too in order to hide it.
  void reject() override {
    if (m_finishing) {
      QDialog::reject();
    } else {
      emit canceled();
    }
  }
  void closeEvent(QCloseEvent* event) override {
    if (m_finishing) {
      // Goes straight to QDialog, past QProgressDialog::closeEvent(), which would emit canceled()
      // even though the import has ended.
      QDialog::closeEvent(event);
      return;
    }
    // An ignored close event leaves the window open; the signal then passes the wish to cancel on.
    event->ignore();
    emit canceled();
  }

 private:
  // Goes from false to true once, in finish(), and never back: each import builds a new dialog.
  bool m_finishing = false;
};

// A worker that may still run: its signals no longer reach `receiver` (when
// given); it is deleted when it ends (at once when it has).
void release_worker(QThread* worker, QObject* receiver = nullptr) {
  if (!worker) return;
  // Null for signal and slot cuts every connection from the worker to this receiver, the one that
  // would free it on finished() included. Connections to other objects stay.
  if (receiver) QObject::disconnect(worker, nullptr, receiver, nullptr);
  // Destroying a QThread that still runs ends the program, so a running one is handed to
  // detach_running_worker() and deleted after its finished() signal; only a thread that has ended
  // is deleted on the spot.
  if (worker->isRunning()) {
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    detach_running_worker(worker);
  } else {
    delete worker;
  }
}

}  // namespace

MainWindowActionsMixin::~MainWindowActionsMixin() {
  // The window's connections end with its QObject; what may still run is
  // asked to stop and frees itself.
  if (m_import_thread) {
    // The request comes before the release, because release_worker() may delete the thread and
    // leave the pointer unusable.
    m_import_thread->request_abort();
    release_worker(m_import_thread);
  }
  // Both lists count: a poller stopped from the menu may still be finishing its last import. After
  // stop_auto_import() both are empty and this loop does nothing.
  for (const auto& list : {m_auto_import_workers, m_stopping_auto_import_workers}) {
    for (AutoImportWorker* worker : list) {
      if (!worker) continue;
      worker->abort_import();
      release_worker(worker);
    }
  }
}

// The cast is not checked at run time: this class must be a base of a VelmarnMainWindow. It must
// not be used in the destructor, because the derived window is already gone by then.
VelmarnMainWindow& MainWindowActionsMixin::window() {
  return static_cast<VelmarnMainWindow&>(*this);
}

// Null when setup_database_menu_handler() failed, so callers must test it.
DatabaseMenuHandler* MainWindowActionsMixin::database_menu_handler() const {
  return m_database_menu_handler;
}

AutoNoteWindow* MainWindowActionsMixin::autonote_window() const { return m_autonote_window; }

CustomFilterDialog* MainWindowActionsMixin::custom_filter_dialog() const {
  return m_custom_filter_dialog;
}

// The notice stays in the status bar for 5000 ms and asks for no answer, so the user can go on
// working.
void MainWindowActionsMixin::report_unavailable(const QString& command) {
  VLOG_INFO(log(), "Comando non ancora disponibile: {}", command.toStdString());
  window().statusBar()->showMessage(
      QStringLiteral("%1: non ancora disponibile in questa versione.").arg(command), 5000);
}

// To be called once per window: a second call would connect each action again and run its command
// twice. The window is the context object of the connections, so they end when it is destroyed.
void MainWindowActionsMixin::connect_menu_actions() {
  VelmarnMainWindow& w = window();
  Ui_MainWindow& ui = *w.ui();
  auto on = [&w](QAction* action, auto handler) {
    QObject::connect(action, &QAction::triggered, &w, handler);
  };
  on(ui.actionImport, [this] { import_hand_history(); });
  // toggled carries the new check state and also fires when code calls setChecked(). That is why
  // the methods that only correct the check mark block the action's signals first.
  QObject::connect(ui.actionAuto_Import, &QAction::toggled, &w,
                   [this](bool checked) { show_auto_import_dialog(checked); });
  on(ui.actionMani_Salvate, [this] { show_saved_hands(); });
  on(ui.actionCustom_Filter, [this] { show_custom_filter_dialog(); });
  on(ui.actionReport_EV, [this] { show_report_ev_dialog(); });
  on(ui.actionAnalisi_Avanzata, [this] { show_advanced_analysis(); });
  // From the menu the rebuild window opens with auto_start false; after a deletion of hands the
  // same method is called with true.
  on(ui.actionRebuild_Stats, [this] { show_rebuild_stats_dialog(false); });
  on(ui.actionReport_Stats, [this] { show_report_dialog(); });
  on(ui.actionReport_HU, [this] { show_report_hu_dialog(); });
  on(ui.actionCerca_mano, [this] { show_hand_search_detailed_dialog(); });
  on(ui.actionAnalisi_Preflop, [this] { show_preflop_analysis(); });
  on(ui.actionAnalisi_Player, [this] { show_player_analysis(); });
  on(ui.actionImpostazioni_General, [this] { show_settings_dialog(); });
  on(ui.actionAvvia_HUD, [&w] { w.toggle_hud(); });
  on(ui.actionLayout_HUD, [&w] { w.show_hud_layout_dialog(); });
  on(ui.actionAuto_note, [this] { show_autonote_window(); });
}

void MainWindowActionsMixin::connect_hand_history_actions() {
  VelmarnMainWindow& w = window();
  QObject::connect(w.ui()->actionElimina_Hand_History, &QAction::triggered, &w,
                   [this] { show_delete_hand_history_dialog(); });
  QObject::connect(w.ui()->actionEsporta_Hand_History, &QAction::triggered, &w,
                   [this] { show_download_hand_history_dialog(); });
}

void MainWindowActionsMixin::setup_database_menu_handler() {
  VelmarnMainWindow& w = window();
  // A failure here leaves the handler null and is only printed, so the rest of the window can
  // still be set up.
  try {
    // It connects "Crea Database" and "Impostazione Database" itself.
    auto* handler = new DatabaseMenuHandler(&w);
    m_database_menu_handler = handler;
    // The chart's caches go too: they hold the figures of the old data.
    QObject::connect(handler, &DatabaseMenuHandler::database_changed, &w,
                     [&w] { w.refresh_after_data_change(); });
  } catch (const std::exception& e) {
    print_console(
        fmt::format("[ERROR] Errore durante l'inizializzazione del DatabaseMenuHandler: {}", e.what()));
    m_database_menu_handler = nullptr;
  }
}

// --- "File" ---------------------------------------------------------------

void MainWindowActionsMixin::import_hand_history() {
  // The order matters: refuse while an import runs, ask for the folder, drop the objects of the
  // previous import, show the new dialog, then start the thread that feeds it.
  VelmarnMainWindow& w = window();
  if (m_import_thread && m_import_thread->isRunning()) return;  // the dialog is still up
  const QString last = user_prefs().get_last_import_directory();
  const QString folder =
      pick_folder(&w, QStringLiteral("Seleziona la cartella delle Hand History"), last);
  // An empty answer means the picker was dismissed. Returning here keeps the remembered folder and
  // the previous import's objects as they were.
  if (folder.isEmpty()) return;
  user_prefs().set_last_import_directory(folder);

  // The previous import has ended; its thread and dialog go now.
  if (m_import_thread) m_import_thread->deleteLater();
  if (m_progress_dialog) m_progress_dialog->deleteLater();
  // Still true after a cancelled import. Without the reset the new import would show no text and
  // no progress, and cancel_import() would ignore the user.
  m_import_cancelling = false;

  auto* dialog = new ImportProgressDialog(QStringLiteral("Preparazione importazione..."),
                                          QStringLiteral("Annulla"), &w);
  dialog->setWindowTitle(QStringLiteral("Importazione Hand History"));
  dialog->setWindowModality(Qt::WindowModal);
  // Without these two settings a bar that reaches its maximum would reset and hide the dialog,
  // even when a further phase follows. Only the import's end signals may close it.
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  // QProgressDialog otherwise waits some seconds before it appears, and only does so if it expects
  // the work to take long.
  dialog->setMinimumDuration(0);
  dialog->setMinimumWidth(450);
  dialog->setValue(0);
  dialog->show();
  m_progress_dialog = dialog;

  // The thread gets no parent, so this class owns it: the next import or the destructor frees it.
  auto* thread = new ImportThread(folder);
  m_import_thread = thread;
  // With the window as context object, these lambdas run in the GUI thread even when the signal is
  // emitted from the import thread, so they may touch widgets and members without a lock.
  QObject::connect(thread, &ImportThread::progress_update, &w,
                   [this](const QString& text) { update_import_progress(text); });
  QObject::connect(thread, &ImportThread::progress_range, &w,
                   [this](int current, int total) { _update_progress_range(current, total); });
  QObject::connect(thread, &ImportThread::import_finished, &w,
                   [this](int imported, int duplicates, int errors, int unsupported,
                          double seconds, int empty_files, int other_room) {
                     on_import_finished(imported, duplicates, errors, unsupported, seconds,
                                        empty_files, other_room);
                   });
  QObject::connect(thread, &ImportThread::import_error, &w,
                   [this](const QString& message) { on_import_error(message); });
  QObject::connect(thread, &ImportThread::import_aborted, &w, [this] { on_import_aborted(); });
  thread->start();
  // Connecting after start() loses no click: user input is handled only once this method has
  // returned to the event loop.
  QObject::connect(dialog, &QProgressDialog::canceled, &w, [this] { cancel_import(); });
}

void MainWindowActionsMixin::update_import_progress(const QString& text) {
  // While cancelling, the dialog keeps saying so.
  if (m_progress_dialog && !m_import_cancelling) m_progress_dialog->setLabelText(text);
}

void MainWindowActionsMixin::_update_progress_range(int current, int total) {
  // The bar stays where the cancel found it: a phase that ended meanwhile
  // is no progress of an import being stopped.
  if (!m_progress_dialog || m_import_cancelling) return;
  // The maximum goes first, since the bar ignores a value outside its range. With 250 of 400 and
  // the initial maximum of 100, setting 250 first would have no effect. A total of 0 or less keeps
  // the old maximum, and a negative current keeps the old value.
  if (total > 0) m_progress_dialog->setMaximum(total);
  // On a modal progress dialog setValue() handles pending events, so other slots, even the one for
  // the import's end, may run before it returns. Code added after it must not rely on unchanged
  // members.
  if (current >= 0) m_progress_dialog->setValue(current);
}

void MainWindowActionsMixin::close_progress_dialog() {
  if (!m_progress_dialog) return;
  // Closing must not count as cancelling: a plain QProgressDialog emits canceled() when closed,
  // and the thread may still be running for a moment after its end signal.
  QObject::disconnect(m_progress_dialog, &QProgressDialog::canceled, &window(), nullptr);
  // finish() exists only in the derived dialog, while the member points to the Qt base class. The
  // closed dialog object itself is kept until the next import deletes it.
  if (auto* dialog = dynamic_cast<ImportProgressDialog*>(m_progress_dialog.data())) {
    dialog->finish();
  } else {
    m_progress_dialog->close();
  }
}

void MainWindowActionsMixin::on_import_finished(int imported, int duplicates, int errors,
                                                int unsupported, double seconds,
                                                int empty_files, int other_room) {
  VelmarnMainWindow& w = window();
  close_progress_dialog();
  // These counts are listed even when they are zero; the two further down appear only when
  // positive. With 120 stored, 5 duplicates and 2 numbers taken by another room, the box gains
  // just the line for the 2.
  QStringList lines = {
      QStringLiteral("✅ Importazione completata!"),
      QString(),
      QStringLiteral("📝 Mani parsate e salvate: %1").arg(imported),
      QStringLiteral("📋 Duplicati: %1").arg(duplicates),
      QStringLiteral("🚫 Non supportate: %1").arg(unsupported),
      QStringLiteral("⚠ Errori: %1").arg(errors),
  };
  // A file that gave no hand (empty, binary, UTF-16 without its mark) would
  // otherwise be mentioned only in the log.
  if (empty_files > 0) lines << QStringLiteral("📄 File senza mani: %1").arg(empty_files);
  // A hand whose number another room's stored hand already has is not
  // stored: no duplicate, so it is counted apart.
  if (other_room > 0) {
    lines << QStringLiteral("🔢 Stesso numero di una mano di un'altra sala: %1").arg(other_room);
  }
  lines << QStringLiteral("⏱ Tempo totale: %1").arg(format_import_duration(seconds));
  show_information(&w, QStringLiteral("Importazione Completata"), lines.join('\n'));

  w.load_players();
  w.load_sessions();
  w.load_hands();
  w.load_statistics(true);
  if (SessionChart* chart = w.session_chart()) {
    // The cache must be emptied before the redraw, or the chart could be drawn from figures that
    // lack the new hands.
    chart->clear_cache();
    w.update_chart_only();
  }
  // The HUD is refreshed only if hands were stored; the tables above are reloaded in any case.
  if (imported > 0) w.refresh_hud_after_import(QStringLiteral("import manuale"), imported);
}

void MainWindowActionsMixin::on_import_error(const QString& message) {
  close_progress_dialog();
  show_critical(&window(), QStringLiteral("Errore Importazione"),
                QStringLiteral("Errore durante l'importazione: %1").arg(message));
}

void MainWindowActionsMixin::on_import_aborted() {
  close_progress_dialog();
  show_information(&window(), QStringLiteral("Importazione"),
                   QStringLiteral("Importazione annullata dall'utente."));
}

void MainWindowActionsMixin::cancel_import() {
  // Three cases need no action: no import, one that has ended, and one already asked to stop. The
  // last can happen because only the buttons are disabled below: Escape and the window's close
  // button still emit canceled().
  if (!m_import_thread || !m_import_thread->isRunning() || m_import_cancelling) return;
  // The import stops at its next check; its end closes the dialog, and the
  // window stays responsive meanwhile.
  m_import_cancelling = true;
  m_import_thread->request_abort();
  VLOG_INFO(log(), "Annullamento importazione richiesto: {}",
            m_import_thread->folder().toStdString());
  if (m_progress_dialog) {
    m_progress_dialog->setLabelText(QStringLiteral("Annullamento in corso..."));
    // QProgressDialog gives no access to its cancel button, so it is found among the child
    // widgets.
    for (auto* button : m_progress_dialog->findChildren<QPushButton*>()) button->setEnabled(false);
  }
}

void MainWindowActionsMixin::show_settings_dialog() {
  VelmarnMainWindow& w = window();
  try {
    // Construction and exec() both lie in the try block, so an exception from either ends in a
    // message box and the main window goes on.
    SettingsDialog dialog(&w);
    dialog.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Impossibile aprire le Impostazioni: %s: %s\n",
                 current_exception_kind().c_str(), e.what());
    show_critical(&w, QStringLiteral("Errore Impostazioni"),
                  QStringLiteral("Impossibile aprire le Impostazioni: %1")
                      .arg(QString::fromUtf8(e.what())));
  }
}

// --- Automatic import -------------------------------------------------------

void MainWindowActionsMixin::show_auto_import_off() {
  try {
    QAction* action = window().ui()->actionAuto_Import;
    {
      // Without the blocker, unchecking would emit toggled and run the whole stop sequence. The
      // inner braces end the blocking before the label is updated.
      const QSignalBlocker block(action);
      action->setChecked(false);
    }
    _update_auto_import_status(false);
  } catch (const std::exception& e) {
    VLOG_DEBUG(log(), "Init stato Auto-Import non riuscito: {}", e.what());
  }
}

void MainWindowActionsMixin::show_auto_import_dialog(bool checked) {
  // The action is already unchecked when this runs, so the stop is told not to touch the menu.
  if (!checked) {
    _stop_auto_import_workers(false);
    return;
  }
  // Pollers that are already active are kept; a second set would watch the same folders twice.
  if (m_auto_import_workers.isEmpty()) _start_auto_import_workers();
}

// Ends in one of two ways: pollers started with fresh counters, or, when the folders can't be read
// or none is set, the menu action unchecked again.
void MainWindowActionsMixin::_start_auto_import_workers() {
  VelmarnMainWindow& w = window();
  if (!m_auto_import_workers.isEmpty()) return;
  QStringList paths;
  try {
    paths = SettingsDialog::_load_auto_import_paths_checked();
  } catch (const std::exception& e) {
    // Not "no folders": the settings page would open on an empty list.
    VLOG_WARNING(log(), "Lettura percorsi Auto Import non riuscita: {}", e.what());
    show_warning(&w, QStringLiteral("Auto Import"), database_unreachable_text(e));
    // The user has just checked the action, so a failed start has to uncheck it; true asks for
    // that.
    _stop_auto_import_workers(true);
    return;
  }
  if (paths.isEmpty()) {
    show_information(&w, QStringLiteral("Auto Import"),
                     QStringLiteral("Nessun percorso configurato.\nConfigura i percorsi in "
                                    "Impostazioni -> Auto Import, poi riprova."));
    // The menu is corrected before the settings open, because that dialog is modal and holds this
    // method until it is closed. The import doesn't start by itself afterwards; the user has to
    // check the action again.
    _stop_auto_import_workers(true);
    show_settings_dialog();
    return;
  }
  // The figures in the label count from this start, not from the opening of the program.
  m_auto_imported = 0;
  m_auto_unsupported = 0;
  m_auto_failed_hands.clear();
  m_auto_failed_polls.clear();
  m_auto_import_paths = paths;
  for (const QString& path : paths) {
    // Each folder has its own try block, so one that can't be started doesn't keep the others from
    // being watched.
    try {
      auto* worker = new AutoImportWorker(path);
      // The path is captured by value: the slot runs long after this loop and needs it as the key
      // under which the folder's failures are kept.
      QObject::connect(worker, &AutoImportWorker::import_completed, &w,
                       [this, path](int imported, int duplicates, int errors, int unsupported) {
                         on_auto_import_completed(path, imported, duplicates, errors,
                                                  unsupported);
                       });
      QObject::connect(worker, &AutoImportWorker::import_error, &w,
                       [this, path](const QString& message, bool unreachable) {
                         on_auto_import_error(path, message, unreachable);
                       });
      // A poller that has ended (stopped, or let go at close) frees itself.
      QObject::connect(worker, &QThread::finished, &w, [this, ptr = QPointer(worker)] {
        // The call may be delivered when the worker has already been deleted; the QPointer is null
        // then. The worker leaves the list before it is freed.
        if (!ptr) return;
        m_stopping_auto_import_workers.removeAll(ptr);
        ptr->deleteLater();
      });
      // All connections are made before the start so that no early result is missed. The worker
      // joins the list only after a start that did not throw.
      worker->start_monitoring();
      m_auto_import_workers.append(worker);
      print_console(fmt::format("[Auto Import] Avviato su: {}", path.toStdString()));
    } catch (const std::exception& e) {
      print_console(fmt::format("[Auto Import] Errore avvio {}: {}", path.toStdString(), e.what()));
    }
  }
  // If no poller could be started the list is empty, and the label says inactive despite the true
  // passed here.
  _update_auto_import_status(true);
}

void MainWindowActionsMixin::_stop_auto_import_workers(bool sync_menu) {
  for (AutoImportWorker* worker : m_auto_import_workers) {
    if (!worker) continue;
    try {
      // Not waited for: an import under way finishes on its own and is still
      // counted; the GUI thread goes on meanwhile.
      worker->stop_monitoring();
      // The second list keeps a poller reachable while it finishes, so that closing the window can
      // still abort it.
      if (worker->isRunning()) m_stopping_auto_import_workers.append(worker);
    } catch (const std::exception&) {
    }
  }
  // Read before the list is cleared. A failed start also comes through here with no pollers, and
  // then nothing is reported as stopped.
  const bool had_workers = !m_auto_import_workers.isEmpty();
  m_auto_import_workers.clear();
  _update_auto_import_status(false);
  if (sync_menu) {
    QAction* action = window().ui()->actionAuto_Import;
    // Keeps toggled from firing, which would call this method a second time.
    const QSignalBlocker block(action);
    action->setChecked(false);
  }
  if (had_workers) print_console("[Auto Import] Fermato");
}

// The stop for closing the window: unlike the menu's stop it aborts an import under way and waits
// for it, blocking the GUI thread meanwhile.
void MainWindowActionsMixin::stop_auto_import() {
  QObject* receiver = &window();
  const bool had_workers = !m_auto_import_workers.isEmpty();
  QList<QPointer<AutoImportWorker>> all = m_auto_import_workers + m_stopping_auto_import_workers;
  // The lists are emptied at once, so the destructor won't release the same workers again.
  m_auto_import_workers.clear();
  m_stopping_auto_import_workers.clear();
  // All are told to abort before any is waited for, so their stopping times overlap. Four pollers
  // that need 2 s each take about 2 s together, not 8. If none of the four reacts, the waits add
  // up to 4 x 3 = 12 s.
  for (AutoImportWorker* worker : all) {
    if (worker) worker->abort_import();
  }
  for (AutoImportWorker* worker : all) {
    if (!worker) continue;
    // wait() returns false when the time is up and the thread still runs; it is then let go, not
    // killed.
    if (!worker->wait(AUTO_IMPORT_STOP_WAIT_MS)) {
      VLOG_WARNING(log(), "Auto Import su {} ancora in corso alla chiusura: rilasciato",
                   worker->watch_directory().toStdString());
    }
    // Passing the receiver cuts the worker's results off from a window that is closing. An ended
    // worker is deleted here, a slow one when it ends.
    release_worker(worker, receiver);
  }
  _update_auto_import_status(false);
  if (had_workers) print_console("[Auto Import] Fermato");
}

void MainWindowActionsMixin::on_auto_import_completed(const QString& folder, int imported,
                                                      int duplicates, int errors,
                                                      int unsupported) {
  m_auto_imported += imported;
  // The whole folder went through: its failures now are what fails for good.
  m_auto_failed_hands.insert(folder, errors);
  // A poll that went through cancels the folder's earlier failed one, so the label drops that
  // notice.
  m_auto_failed_polls.remove(folder);
  m_auto_unsupported += unsupported;
  _update_auto_import_status(true);
  // Tables, chart and HUD are reloaded only for new hands; a poll that found none changes just the
  // label and the console.
  if (imported > 0) on_auto_import_hands_imported(imported);
  print_console(fmt::format("[Auto Import] {}: +{} mani, {} già presenti, {} errori, {} non "
                            "supportate",
                            folder.toStdString(), imported, duplicates, errors, unsupported));
}

// Each folder counts with its last completed poll alone. With 3 failures in one folder and 2 in
// another the total is 5; if the first then reports 3 again it stays 5, and if it reports 0 it
// falls to 2.
int MainWindowActionsMixin::auto_import_errors_total() const {
  int total = 0;
  for (int failed : m_auto_failed_hands) total += failed;
  return total;
}

void MainWindowActionsMixin::on_auto_import_error(const QString& folder, const QString& message,
                                                  bool server_unreachable) {
  // No hand of the poll was counted: it is said as a failed poll instead.
  m_auto_failed_polls.insert(folder, server_unreachable);
  _update_auto_import_status(true);
  print_console(
      fmt::format("[Auto Import] Errore su {}: {}", folder.toStdString(), message.toStdString()));
}

void MainWindowActionsMixin::on_auto_import_hands_imported(int hands_count) {
  VelmarnMainWindow& w = window();
  // An exception skips the remaining refresh steps and goes to the console, so a background poll
  // never interrupts the user with a message box.
  try {
    print_console(fmt::format(
        "Auto Import completato: {} mani importate. Aggiornamento statistiche...", hands_count));
    w.load_sessions();
    w.load_hands();
    w.load_statistics(true);
    if (SessionChart* chart = w.session_chart()) {
      chart->clear_cache();
      w.update_chart_only();
    }
    w.refresh_hud_after_import(QStringLiteral("Auto Import"), hands_count);
    print_console("Aggiornamento statistiche completato dopo Auto Import");
  } catch (const std::exception& e) {
    print_console(fmt::format("Errore durante l'aggiornamento dopo Auto Import: {}", e.what()));
  }
}

QLabel& MainWindowActionsMixin::auto_import_label() {
  // Built at first use and added to the status bar once; later calls return the same label, which
  // the window owns.
  if (!m_auto_import_label) {
    m_auto_import_label = new QLabel(&window());
    m_auto_import_label->setObjectName(QStringLiteral("autoImportStatusLabel"));
    window().statusBar()->addPermanentWidget(m_auto_import_label);
  }
  return *m_auto_import_label;
}

void MainWindowActionsMixin::_update_auto_import_status(bool active) {
  try {
    QLabel& label = auto_import_label();
    QString colour;
    // Both conditions are needed: results of pollers that were already stopped also arrive with
    // active set to true, and they must not make the label say that the import is on.
    if (active && !m_auto_import_workers.isEmpty()) {
      QString text = QStringLiteral("🟢 Auto Import ATTIVO | Importate: %1").arg(m_auto_imported);
      if (m_auto_unsupported != 0) {
        text += QStringLiteral("  |  Non supportate: %1").arg(m_auto_unsupported);
      }
      const int errors = auto_import_errors_total();
      if (errors != 0) text += QStringLiteral("  |  Errori: %1").arg(errors);
      // One unreachable database outweighs the other failures: with two folders failing, one
      // flagged true and one false, the label names the database.
      if (!m_auto_failed_polls.isEmpty()) {
        text += m_auto_failed_polls.values().contains(true)
                    ? QStringLiteral("  |  Database non raggiungibile")
                    : QStringLiteral("  |  Importazione non riuscita");
      }
      label.setText(text);
      label.setToolTip(QStringLiteral("Percorsi monitorati:\n") + m_auto_import_paths.join('\n'));
      colour = QStringLiteral("#008000");
    } else {
      label.setText(QStringLiteral(" 🔴 Auto Import non attivo"));
      label.setToolTip(QString());
      colour = QStringLiteral("#888");
    }
    label.setStyleSheet(
        QStringLiteral("QLabel { padding: 0 6px; color: %1; font-weight: bold; }").arg(colour));
  } catch (const std::exception&) {
  }
}

// --- "Visualizza" ---------------------------------------------------------

HeroContext MainWindowActionsMixin::hero_context() {
  // The lambdas ask the window at each call, so a dialog sees the selection of that moment and not
  // the one it was opened with. They hold a plain pointer, so the context must not be used after
  // the window is gone.
  VelmarnMainWindow* w = &window();
  HeroContext context;
  context.dynamic_hero = [w](const std::optional<QString>& hand_id) {
    return w->get_dynamic_hero(hand_id);
  };
  context.players_for_alias = [w](const QString& selection) {
    return w->get_players_for_alias(selection);
  };
  context.selection_text = [w] { return w->ui()->playerComboBox->currentText(); };
  return context;
}

void MainWindowActionsMixin::show_saved_hands() {
  auto* dialog = new SavedHandsDialog(&window(), hero_context());
  // A new window at each command: a closed one is freed, not kept hidden.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

void MainWindowActionsMixin::show_hand_search_detailed_dialog() {
  // exec() returns only when the dialog is closed, so a local object is enough and is freed on
  // return.
  HandSearchDetailedDialog dialog(&window(), hero_context());
  dialog.exec();
}

void MainWindowActionsMixin::show_autonote_window() {
  // One window is built and then reused: show() brings back a hidden one, while the two calls
  // after it bring an open one to the front.
  if (!m_autonote_window) m_autonote_window = new AutoNoteWindow(&window());
  m_autonote_window->show();
  m_autonote_window->raise();
  m_autonote_window->activateWindow();
}

// --- "Report" -------------------------------------------------------------

void MainWindowActionsMixin::show_report_dialog() {
  try {
    auto* report = new ReportWindow(&window());
    // Each command opens a new window: a closed one is freed, not kept hidden.
    report->setAttribute(Qt::WA_DeleteOnClose);
    // Remembers only the latest report window; earlier ones may still be open and free themselves.
    m_report_window = report;
    report->show();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[ERROR] Errore apertura ReportWindow: %s\n", e.what());
    window().show_message(VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Errore Report"),
                          QStringLiteral("Impossibile aprire la finestra di Report: %1")
                              .arg(QString::fromUtf8(e.what())));
  }
}

// Runs a modal report; a failure ends in a message box rather than at the
// application's handler of uncaught errors.
template <class Dialog>
void MainWindowActionsMixin::run_modal_report(const QString& name) {
  // Dialog must be constructible from the main window and offer exec(). The name serves both
  // texts: "Report EV" gives the title "Errore Report EV".
  try {
    Dialog dialog(&window());
    dialog.exec();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Apertura {} fallita: {}", name.toStdString(), e.what());
    window().show_message(VelmarnMainWindow::MessageKind::Critical,
                          QStringLiteral("Errore ") + name,
                          QStringLiteral("Impossibile aprire la finestra %1: %2")
                              .arg(name, QString::fromUtf8(e.what())));
  }
}

void MainWindowActionsMixin::show_report_ev_dialog() {
  run_modal_report<ReportEVDialog>(QStringLiteral("Report EV"));
}

void MainWindowActionsMixin::show_report_hu_dialog() {
  run_modal_report<ReportHUDialog>(QStringLiteral("Report HU"));
}

void MainWindowActionsMixin::show_preflop_analysis() {
  try {
    // An analyzer already on screen is brought to the front; otherwise a new one is built and
    // takes its place in the member.
    if (m_preflop_window && m_preflop_window->isVisible()) {
      m_preflop_window->raise();
      m_preflop_window->activateWindow();
      return;
    }
    auto* analyzer = new RangeAnalyzerWindow(&window());
    m_preflop_window = analyzer;
    analyzer->show();
    analyzer->raise();
    analyzer->activateWindow();
  } catch (const std::exception& e) {
    VLOG_ERROR(log(), "Apertura Analisi Preflop fallita: {}", e.what());
    window().show_message(
        VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Analisi Preflop"),
        QStringLiteral("Impossibile aprire l'Analisi Preflop: ") + QString::fromUtf8(e.what()));
  }
}

void MainWindowActionsMixin::show_advanced_analysis() {
  VelmarnMainWindow& w = window();
  QString player = w.ui()->playerComboBox->currentText();
  // The analysis is made for one player, so an empty selector and the entry for all players are
  // both turned away.
  if (player.isEmpty() || player == QLatin1String("Tutti i players")) {
    w.show_message(VelmarnMainWindow::MessageKind::Information, QStringLiteral("Analisi Avanzata"),
                   QStringLiteral("Seleziona un giocatore dalla ComboBox prima di aprire l'Analisi "
                                  "Avanzata."));
    return;
  }
  // The prefix is 8 characters long, bracket and space included, so "[Alias] Pippo" becomes
  // "Pippo". A plain player name passes unchanged.
  if (player.startsWith(QLatin1String("[Alias] "))) player = player.mid(8);
  try {
    // Every command opens a new window, freed when it is closed.
    auto* analysis = new SequenceAnalysisDialog(player, &w);
    analysis->setAttribute(Qt::WA_DeleteOnClose);
    analysis->show();
  } catch (const std::exception& e) {
    w.show_message(VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Analisi Avanzata"),
                   QStringLiteral("Impossibile aprire l'Analisi Avanzata: %1")
                       .arg(QString::fromUtf8(e.what())));
  }
}

void MainWindowActionsMixin::show_player_analysis() {
  // Only one such window is wanted at a time, so a visible one is brought forward and a second is
  // not built.
  if (m_player_analysis_window && m_player_analysis_window->isVisible()) {
    m_player_analysis_window->raise();
    m_player_analysis_window->activateWindow();
    return;
  }
  try {
    auto* analysis = new PopulationWindow(&window());
    analysis->setAttribute(Qt::WA_DeleteOnClose);
    analysis->show();
    analysis->raise();
    analysis->activateWindow();
    m_player_analysis_window = analysis;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[ERROR] Errore apertura PopulationWindow: %s\n", e.what());
    window().show_message(
        VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Analisi Player"),
        QStringLiteral("Impossibile aprire l'Analisi Player: %1").arg(QString::fromUtf8(e.what())));
  }
}

void MainWindowActionsMixin::show_custom_filter_dialog() {
  if (m_custom_filter_dialog && m_custom_filter_dialog->isVisible()) {
    m_custom_filter_dialog->raise();
    m_custom_filter_dialog->activateWindow();
    return;
  }
  try {
    // A closed dialog is freed: the next command builds a fresh editor.
    auto* dialog = new CustomFilterDialog(&window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The main window stays usable beside the open editor, which is why a repeated command has to
    // look for a visible one first.
    dialog->setModal(false);
    m_custom_filter_dialog = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
  } catch (const std::exception& e) {
    window().show_message(VelmarnMainWindow::MessageKind::Critical,
                          QStringLiteral("Custom Filter"),
                          QStringLiteral("Impossibile aprire il Custom Filter: %1")
                              .arg(QString::fromUtf8(e.what())));
  }
}

// --- "HUD" ----------------------------------------------------------------

void MainWindowActionsMixin::show_rebuild_stats_dialog(bool auto_start) {
  // A new window every time; it frees itself once closed and its rebuild ended.
  auto* dialog = new RebuildStatsDialog(&window(), auto_start);
  // show() returns at once, so the caller is not held until the window is closed.
  dialog->show();
}

// --- "Database" -----------------------------------------------------------

void MainWindowActionsMixin::show_delete_hand_history_dialog() {
  VelmarnMainWindow& w = window();
  DeleteHandHistoryDialog dialog(&w);
  // Flags and caches still count the deleted hands.
  dialog.set_after_deletion([this, &w] {
    // The refresh comes first, so the window no longer shows the deleted hands when the rebuild
    // window opens on top of it.
    w.refresh_after_data_change();
    show_rebuild_stats_dialog(true);
  });
  dialog.exec();
}

void MainWindowActionsMixin::show_download_hand_history_dialog() {
  DownloadHandHistoryDialog dialog(&window());
  dialog.exec();
}

// --- Hands and sessions tables ---------------------------------------------

void MainWindowActionsMixin::open_hand_replay(QTableWidgetItem* item) {
  // An item that belongs to no table has no row to read, so it is dropped like a null one.
  if (!item || !item->tableWidget()) return;
  // The hand's number is read from column 0 of the row, whichever cell was chosen. A cell never
  // filled has no item, hence the null test that follows.
  const QTableWidgetItem* id_item = item->tableWidget()->item(item->row(), 0);
  const QString hand_id = id_item ? id_item->text() : QString();
  if (hand_id.isEmpty()) return;
  // The hero may be missing here and the replayer opens all the same; show_hand_replay() refuses
  // in that case.
  open_replayer(hand_id, window().get_dynamic_hero(hand_id));
}

void MainWindowActionsMixin::show_hand_replay(const QString& hand_id) {
  const std::optional<QString> hero = window().get_dynamic_hero(hand_id);
  // Stops with a warning before any window is built, so the hero passed on from here has a value.
  if (!hero) {
    window().show_message(VelmarnMainWindow::MessageKind::Warning, QStringLiteral("Attenzione"),
                          QStringLiteral("Impossibile determinare il giocatore HERO."));
    return;
  }
  open_replayer(hand_id, hero);
}

void MainWindowActionsMixin::open_replayer(const QString& hand_id,
                                           const std::optional<QString>& hero) {
  try {
    // No parent is passed, so the replayer is a window of its own that is not destroyed with the
    // main one; it frees itself when closed.
    auto* replay = new HandReplayWindow(hand_id, hero);
    replay->setAttribute(Qt::WA_DeleteOnClose);
    m_replay_window = replay;
    show_maximized_in_front(replay);
  } catch (const std::exception& e) {
    window().show_message(
        VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Errore Replayer"),
        QStringLiteral("Impossibile aprire il replayer per la mano %1: %2")
            .arg(hand_id, QString::fromUtf8(e.what())));
  }
}

void MainWindowActionsMixin::show_hand_viewer(const QString& hand_id) {
  VelmarnMainWindow& w = window();
  // The selector's text: none for every player, an alias by its bare name.
  QString text = w.ui()->playerComboBox->currentText();
  std::optional<QString> hero;
  // Without a chosen player the hero stays unset, which is a different value from an empty name.
  if (!text.isEmpty() && text != QLatin1String("Tutti i players")) {
    // remove() edits the text in place, which is why it is not const. The prefix is passed with
    // its length, so its data need not end in a null character.
    hero = text.remove(QString::fromUtf8(ALIAS_PREFIX.data(), ALIAS_PREFIX.size()));
  }
  try {
    VisualHistoryDialog dialog(hand_id, &w, hero);
    dialog.exec();
  } catch (const std::exception& e) {
    print_console(fmt::format("Errore nel recuperare la hand history: {} ({})", e.what(),
                              current_exception_kind()));
    show_critical(&w, QStringLiteral("Errore"),
                  QStringLiteral("Errore nel recuperare la hand history: %1")
                      .arg(QString::fromUtf8(e.what())));
  }
}

void MainWindowActionsMixin::open_session_hands(int row, int /*column*/) {
  VelmarnMainWindow& w = window();
  // The session's day is in column 0 of the chosen row, so the column that was clicked plays no
  // part.
  const QTableWidgetItem* day = w.ui()->sessionsTableWidget->item(row, 0);
  const QString session_date = day ? day->text() : QString();
  try {
    auto* hands = new SessionHandsWindow(session_date, &w, hero_context());
    hands->setAttribute(Qt::WA_DeleteOnClose);
    // Only the latest window is remembered; several sessions can be open side by side, each freed
    // when closed.
    m_session_hands_window = hands;
    hands->show();
  } catch (const std::exception& e) {
    w.show_message(VelmarnMainWindow::MessageKind::Critical, QStringLiteral("Errore"),
                   QStringLiteral("Impossibile aprire le mani della sessione %1: %2")
                       .arg(session_date, QString::fromUtf8(e.what())));
  }
}

}  // namespace velmarn
