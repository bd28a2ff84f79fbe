#pragma once

// "Scarica Hand History": writes the stored raw text of every hand of a
// stake and period, oldest first, into one dated text file in a chosen
// folder. The export runs on a worker and streams the hands to the file; a
// failed or stopped export leaves no file behind.

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressDialog;
class QPushButton;

namespace velmarn {

class BackgroundTask;
class HandHistoryFilterRows;

class DownloadHandHistoryDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DownloadHandHistoryDialog(QWidget* parent = nullptr);
  ~DownloadHandHistoryDialog() override;

  HandHistoryFilterRows* filter_rows() const { return m_filter; }
  QLabel* folder_label() const { return m_folder_label; }
  QPushButton* download_button() const { return m_download_button; }
  QPushButton* browse_button() const { return m_browse_button; }
  bool busy() const { return m_busy; }
  const QString& output_folder() const { return m_output_folder; }
  // The folder as the picker would set it.
  void set_output_folder(const QString& folder);

 public slots:
  void download_hands();
  void _browse_folder();
  void reject() override;

 signals:
  // The busy state has ended (after the outcome box).
  void download_ended();

 private:
  void set_busy(bool busy);

  HandHistoryFilterRows* m_filter = nullptr;
  QLabel* m_folder_label = nullptr;
  QPushButton* m_browse_button = nullptr;
  QPushButton* m_download_button = nullptr;
  QPushButton* m_cancel_button = nullptr;
  QPointer<QProgressDialog> m_progress;
  QPointer<BackgroundTask> m_task;
  QString m_output_folder;
  bool m_busy = false;
};

}  // namespace velmarn
