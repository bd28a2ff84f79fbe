#pragma once

// "Elimina Hand History": deletes every stored hand of a stake and period
// after two confirmations, then lets the opener refresh the main window and
// rebuild the statistics (flags and caches still count the deleted hands).
// Finding and deleting the hands run on a worker; the outcome counts what
// the database really removed.

#include <functional>

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressDialog;
class QPushButton;

namespace velmarn {

class BackgroundTask;
class HandHistoryFilterRows;

class DeleteHandHistoryDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DeleteHandHistoryDialog(QWidget* parent = nullptr);
  ~DeleteHandHistoryDialog() override;

  // Run after a deletion that removed hands (the main window's refresh and
  // the rebuild window with automatic start).
  void set_after_deletion(std::function<void()> after) { m_after_deletion = std::move(after); }

  HandHistoryFilterRows* filter_rows() const { return m_filter; }
  QPushButton* delete_button() const { return m_delete_button; }
  QPushButton* cancel_button() const { return m_cancel_button; }
  bool busy() const { return m_busy; }

 public slots:
  void confirm_and_delete();
  // Closing waits for a running deletion: it is never left half-reported.
  void reject() override;

 signals:
  // The busy state has ended (after the outcome box, or a stop on the way).
  void deletion_ended();

 private:
  void set_busy(bool busy);
  void _execute_deletion(std::vector<std::string> ids);
  void end_with_error(const QString& error);

  HandHistoryFilterRows* m_filter = nullptr;
  QPushButton* m_delete_button = nullptr;
  QPushButton* m_cancel_button = nullptr;
  QPointer<QProgressDialog> m_progress;
  QPointer<BackgroundTask> m_task;
  std::function<void()> m_after_deletion;
  bool m_busy = false;
};

}  // namespace velmarn
