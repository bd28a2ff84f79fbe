/*
 * Lets the user pick filters and a folder, then exports the matching hands to one text file on a
 * worker. A click copies the filter and target path into a BackgroundTask, whose progress signal
 * feeds a progress dialog and whose finish signal shows the outcome. The busy flag spans the run
 * from the click until the outcome box is dismissed, blocking both a second download and closing.
 * The worker reports its count through a shared number, read only once the task has finished.
 */
#include "GUI/dialogs/download_hand_history.h"

#include <memory>

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/background_task.h"
#include "GUI/dialogs/_hand_history_filter_rows.h"
#include "GUI/message_boxes.h"
#include "database/hand_history_export.h"

namespace velmarn {
namespace {

const QString DOWNLOAD_TEXT = QStringLiteral("Scarica");

// Fills all three placeholders in one call, so "#007bff", "#0069d9", true gives a blue button, a
// darker hover and the bold rule; with false, %3 becomes empty and the sheet stays valid.
QString button_style(const char* color, const char* hover, bool bold) {
  return QStringLiteral(
             "QPushButton { background-color: %1; color: white;%3 padding: 8px 20px;"
             " border-radius: 4px; }"
             " QPushButton:hover { background-color: %2; }"
             " QPushButton:disabled { background-color: #9ab; }")
      .arg(QString::fromLatin1(color), QString::fromLatin1(hover),
           bold ? QStringLiteral(" font-weight: bold;") : QString());
}

}  // namespace

DownloadHandHistoryDialog::DownloadHandHistoryDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Scarica Hand History"));
  setMinimumSize(500, 350);
  auto* outer = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Filtri Download"), this);
  auto* layout = new QVBoxLayout(group);
  m_filter = new HandHistoryFilterRows(group, layout);

  auto* folder_row = new QHBoxLayout();
  m_filter->grid()->addWidget(new QLabel(QStringLiteral("Salva in:"), group), 3, 0);
  m_folder_label = new QLabel(QStringLiteral("(seleziona cartella)"), group);
  m_folder_label->setStyleSheet(QStringLiteral("color: #888;"));
  // Ignored width keeps a long path from stretching the dialog; the tooltip still shows it whole.
  m_folder_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  folder_row->addWidget(m_folder_label, 1);
  m_browse_button = new QPushButton(QStringLiteral("Sfoglia..."), group);
  folder_row->addWidget(m_browse_button);
  m_filter->grid()->addLayout(folder_row, 3, 1);
  layout->addStretch();

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  m_download_button = new QPushButton(DOWNLOAD_TEXT, group);
  m_download_button->setFlat(true);
  m_download_button->setStyleSheet(button_style("#007bff", "#0069d9", true));
  m_cancel_button = new QPushButton(QStringLiteral("Annulla"), group);
  m_cancel_button->setFlat(true);
  m_cancel_button->setStyleSheet(button_style("#6c757d", "#545b62", false));
  buttons->addWidget(m_download_button);
  buttons->addWidget(m_cancel_button);
  layout->addLayout(buttons);
  outer->addWidget(group);

  connect(m_browse_button, &QPushButton::clicked, this, &DownloadHandHistoryDialog::_browse_folder);
  connect(m_download_button, &QPushButton::clicked, this, &DownloadHandHistoryDialog::download_hands);
  connect(m_cancel_button, &QPushButton::clicked, this, &DownloadHandHistoryDialog::reject);
}

// The worker's lambda holds only copies and the shared count, never the dialog, so a task that
// outlives the window has nothing dangling to touch.
DownloadHandHistoryDialog::~DownloadHandHistoryDialog() { release_background_task(m_task, this); }

// Escape and the window's close button also end up here in QDialog, so this one check keeps the
// dialog open during a run.
void DownloadHandHistoryDialog::reject() {
  if (m_busy) return;
  QDialog::reject();
}

void DownloadHandHistoryDialog::set_output_folder(const QString& folder) {
  m_output_folder = folder;
  m_folder_label->setText(QDir::toNativeSeparators(folder));
  m_folder_label->setToolTip(QDir::toNativeSeparators(folder));
  m_folder_label->setStyleSheet(QStringLiteral("color: #000;"));
}

void DownloadHandHistoryDialog::_browse_folder() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Seleziona cartella di destinazione"));
  // A cancelled picker returns an empty string; the folder chosen earlier then stays.
  if (!folder.isEmpty()) set_output_folder(folder);
}

// The signal goes out last, when the buttons are usable again, so a listener may start another
// download at once.
void DownloadHandHistoryDialog::set_busy(bool busy) {
  m_busy = busy;
  m_download_button->setEnabled(!busy);
  m_download_button->setText(busy ? QStringLiteral("Download in corso...") : DOWNLOAD_TEXT);
  m_cancel_button->setEnabled(!busy);
  if (!busy) emit download_ended();
}

void DownloadHandHistoryDialog::download_hands() {
  if (m_busy) return;
  if (m_output_folder.isEmpty()) {
    show_warning(this, QStringLiteral("Cartella mancante"),
                 QStringLiteral("Seleziona una cartella di destinazione."));
    return;
  }
  set_busy(true);
  // Read here because widgets belong to the GUI thread; the worker gets its own copy.
  const HandHistoryFilter filter = m_filter->filter();
  const QString path = QDir(m_output_folder)
                           .filePath(QString::fromStdString(export_file_name(
                               QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString())));
  auto written = std::make_shared<std::int64_t>(0);
  const std::string target = QDir::toNativeSeparators(path).toStdString();
  auto* task = new BackgroundTask([filter, target, written](const BackgroundTask::Context& ctx) {
    HandExportCallbacks cb;
    cb.counted = [&ctx](std::int64_t total) {
      // With no hands there is no progress signal from here, so no progress dialog flashes up
      // before the "no result" box.
      if (total > 0) ctx.progress(0, total);
    };
    cb.progress = ctx.progress;
    cb.stop = ctx.stop_requested;
    *written = export_hand_histories(filter, target, cb);
  });
  m_task = task;
  connect(task, &BackgroundTask::progress, this, [this](qint64 done, qint64 total) {
    // The first signal creates the dialog and fixes its maximum; later ones only move the bar.
    // Closing deletes it and clears the guarded pointer, so the next run builds one with its own
    // total.
    if (!m_progress) {
      auto* progress = new QProgressDialog(QStringLiteral("Download hand history..."), QString(), 0,
                                           static_cast<int>(total), this);
      progress->setWindowModality(Qt::WindowModal);
      progress->setCancelButton(nullptr);
      progress->setMinimumDuration(0);
      progress->setAttribute(Qt::WA_DeleteOnClose);
      m_progress = progress;
    }
    m_progress->setValue(static_cast<int>(done));
  });
  connect(task, &BackgroundTask::task_finished, this,
          [this, written, path](bool ok, const QString& error) {
            m_task = nullptr;
            if (m_progress) m_progress->close();
            // Failure is tested before the count: an export that threw leaves the count at 0,
            // which would otherwise read as "nothing found".
            if (!ok) {
              show_critical(this, QStringLiteral("Errore"),
                            QStringLiteral("Errore durante il download: %1").arg(error));
            } else if (*written == 0) {
              show_information(this, QStringLiteral("Nessun risultato"),
                               QStringLiteral("Nessuna hand history trovata con i filtri selezionati."));
            } else {
              // The path is inserted last, so a "%1" in a folder name is not taken for a
              // placeholder.
              show_information(this, QStringLiteral("Download Completato"),
                               QStringLiteral("Scaricate %1 hand history.\n\nFile salvato:\n%2")
                                   .arg(*written)
                                   .arg(QDir::toNativeSeparators(path)));
            }
            set_busy(false);
          });
  // Started only after both connections exist, so no signal can be missed.
  task->start();
}

}  // namespace velmarn
