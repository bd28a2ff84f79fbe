/*
 * Deletes the hand histories that match a filter, in two background steps with a question before
 * each. The first step collects the matching ids, so that the second question can name their
 * number; the second deletes exactly those ids and reports progress. From the first yes until the
 * outcome has been shown, the dialog stays busy and can be neither closed nor started again. Each
 * way out of the busy state goes through set_busy(false), which also emits deletion_ended.
 */
#include "GUI/dialogs/delete_hand_history.h"

#include <memory>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/background_task.h"
#include "GUI/dialogs/_hand_history_filter_rows.h"
#include "GUI/message_boxes.h"
#include "config/logging_config.h"
#include "database/connection_pool.h"
#include "database/hand_history_deleter.h"

namespace velmarn {
namespace {

// The logger is created on the first call and kept, so it is not requested while the program's
// globals are still being set up.
auto& log() {
  static auto logger = get_logger("GUI.delete_hand_history");
  return logger;
}

// Used both when the button is made and when set_busy restores it, so the caption after a run is
// the one it began with.
const QString DELETE_TEXT = QStringLiteral("Elimina");

}  // namespace

DeleteHandHistoryDialog::DeleteHandHistoryDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Elimina Hand History"));
  setMinimumSize(450, 300);
  auto* outer = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Filtri Eliminazione"), this);
  auto* layout = new QVBoxLayout(group);
  m_filter = new HandHistoryFilterRows(group, layout);

  auto* warning = new QLabel(QStringLiteral("Attenzione: questa operazione cancellerà "
                                            "definitivamente le hand history selezionate dal "
                                            "database."),
                             group);
  warning->setStyleSheet(QStringLiteral("color: #dc3545; font-weight: bold; margin-top: 10px;"));
  warning->setWordWrap(true);
  layout->addWidget(warning);
  layout->addStretch();

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  m_delete_button = new QPushButton(DELETE_TEXT, group);
  m_delete_button->setFlat(true);
  m_delete_button->setStyleSheet(QStringLiteral(
      "QPushButton { background-color: #dc3545; color: white; font-weight: bold;"
      " padding: 8px 20px; border-radius: 4px; }"
      " QPushButton:hover { background-color: #c82333; }"
      " QPushButton:disabled { background-color: #e4868f; }"));
  m_cancel_button = new QPushButton(QStringLiteral("Annulla"), group);
  m_cancel_button->setFlat(true);
  m_cancel_button->setStyleSheet(QStringLiteral(
      "QPushButton { background-color: #6c757d; color: white; padding: 8px 20px;"
      " border-radius: 4px; }"
      " QPushButton:hover { background-color: #545b62; }"));
  buttons->addWidget(m_delete_button);
  buttons->addWidget(m_cancel_button);
  layout->addLayout(buttons);
  outer->addWidget(group);

  connect(m_delete_button, &QPushButton::clicked, this, &DeleteHandHistoryDialog::confirm_and_delete);
  connect(m_cancel_button, &QPushButton::clicked, this, &DeleteHandHistoryDialog::reject);
}

// m_task is set only while a step is under way; the finish handlers put it back to null. A dialog
// destroyed in the middle of a step hands that task over here.
DeleteHandHistoryDialog::~DeleteHandHistoryDialog() { release_background_task(m_task, this); }

// Escape and the window's close button also end up in reject, so this one test holds the dialog
// open while a step runs.
void DeleteHandHistoryDialog::reject() {
  if (m_busy) return;
  QDialog::reject();
}

void DeleteHandHistoryDialog::set_busy(bool busy) {
  m_busy = busy;
  m_delete_button->setEnabled(!busy);
  m_delete_button->setText(busy ? QStringLiteral("Eliminazione in corso...") : DELETE_TEXT);
  m_cancel_button->setEnabled(!busy);
  // Goes out after success, after an error, when nothing was found and when the second question is
  // refused. Refusing the first question does not emit it, as the dialog was not yet busy.
  if (!busy) emit deletion_ended();
}

// Shared by both steps. The progress window goes before the message appears, and the dialog is
// released only after the message call returns.
void DeleteHandHistoryDialog::end_with_error(const QString& error) {
  if (m_progress) m_progress->close();
  show_critical(this, QStringLiteral("Errore"),
                QStringLiteral("Errore durante l'eliminazione: %1").arg(error));
  set_busy(false);
}

void DeleteHandHistoryDialog::confirm_and_delete() {
  if (m_busy) return;
  if (!ask_yes_no(this, QStringLiteral("Conferma Eliminazione"),
                  QStringLiteral("Sei sicuro di voler eliminare le hand history con i filtri "
                                 "selezionati?\n\nQuesta operazione NON può essere annullata."))) {
    return;
  }
  set_busy(true);
  // Read before the task starts, so the task's function works on its own copy and touches no
  // widget. Later changes to the filter rows do not affect this run.
  const HandHistoryFilter filter = m_filter->filter();
  // The task's function fills the list and the finish handler reads it. Shared ownership keeps it
  // alive for whichever of the two lasts longer.
  auto ids = std::make_shared<std::vector<std::string>>();
  auto* task = new BackgroundTask([filter, ids](const BackgroundTask::Context&) {
    auto conn = get_postgres_connection();
    *ids = collect_hand_ids(*conn, filter);
    // Ends the transaction on the connection without keeping anything from it.
    conn->rollback();
  });
  m_task = task;
  // Passing the dialog as context ties the connection to it: once the dialog is destroyed, the
  // handler and its captured this are no longer called.
  connect(task, &BackgroundTask::task_finished, this, [this, ids](bool ok, const QString& error) {
    m_task = nullptr;
    if (!ok) {
      end_with_error(error);
      return;
    }
    if (ids->empty()) {
      show_information(this, QStringLiteral("Nessun risultato"),
                       QStringLiteral("Nessuna hand history trovata con i filtri selezionati."));
      set_busy(false);
      return;
    }
    if (!ask_yes_no(this, QStringLiteral("Conferma Finale"),
                    QStringLiteral("Stai per eliminare %1 mani.\nProcedere?").arg(ids->size()))) {
      set_busy(false);
      return;
    }
    // The busy state carries over into the second step without a break. The ids can be moved out
    // because nothing reads this list afterwards.
    _execute_deletion(std::move(*ids));
  });
  task->start();
}

// Called only with at least one id, as the caller stops on an empty list. That matters for the
// progress window, where a range of 0 to 0 would show an endless busy bar.
void DeleteHandHistoryDialog::_execute_deletion(std::vector<std::string> ids) {
  // Taken before the ids are moved below, since the closing message still needs the number.
  const auto found = static_cast<qint64>(ids.size());
  auto* progress = new QProgressDialog(QStringLiteral("Eliminazione hand history..."), QString(), 0,
                                       static_cast<int>(found), this);
  progress->setWindowModality(Qt::WindowModal);
  progress->setCancelButton(nullptr);
  // Shows the window without Qt's usual wait of four seconds, so even a short deletion is visible.
  progress->setMinimumDuration(0);
  progress->setAutoClose(true);
  // Closing the window also deletes it, so each run makes a new one.
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setValue(0);
  m_progress = progress;

  auto counts = std::make_shared<HandDeletionCounts>();
  auto shared_ids = std::make_shared<std::vector<std::string>>(std::move(ids));
  auto* task = new BackgroundTask([shared_ids, counts](const BackgroundTask::Context& ctx) {
    *counts = delete_hand_histories(*shared_ids, DELETION_BATCH_SIZE, ctx.progress,
                                    ctx.stop_requested);
  });
  m_task = task;
  // The total in the second argument is not needed, because the window's maximum was set from the
  // number of ids.
  connect(task, &BackgroundTask::progress, this, [this](qint64 done, qint64) {
    if (m_progress) m_progress->setValue(static_cast<int>(done));
  });
  connect(task, &BackgroundTask::task_finished, this,
          [this, counts, found](bool ok, const QString& error) {
            m_task = nullptr;
            if (!ok) {
              end_with_error(error);
              return;
            }
            if (m_progress) m_progress->close();
            // Each arg call fills the lowest numbered mark still open. With 7 deleted of 10 found,
            // the text reads "Eliminate 7 hand history su 10 trovate."
            QString text = QStringLiteral("Eliminate %1 hand history su %2 trovate.")
                               .arg(counts->deleted)
                               .arg(found);
            // Failed hands do not turn the run into an error; they add a second line to the same
            // message, which is also logged.
            if (counts->failed > 0) {
              text += QStringLiteral("\n%1 mani non eliminate per un errore del database.")
                          .arg(counts->failed);
            }
            VLOG_INFO(log(), "{}", text.toStdString());
            show_information(this, QStringLiteral("Operazione Completata"), text);
            // Caught here so that a std::exception from the callback does not escape into Qt's
            // signal handling or skip set_busy(false) below. The callback is left out when nothing
            // was deleted.
            try {
              if (counts->deleted > 0 && m_after_deletion) m_after_deletion();
            } catch (const std::exception& e) {
              show_critical(this, QStringLiteral("Errore"),
                            QStringLiteral("Errore durante l'eliminazione: %1")
                                .arg(QString::fromUtf8(e.what())));
            }
            // Comes last, so listeners to deletion_ended run after the callback has done its work.
            set_busy(false);
          });
  task->start();
}

}  // namespace velmarn
