#pragma once

// The "Rebuild Stats" window: checks the database (counts, hands without
// flags, pending migrations) and runs the full statistics rebuild on its own
// worker, with the rebuild's log, a progress bar over the flag fill with an
// estimate of the time left, and a stop between the rebuild's steps.

#include <atomic>
#include <optional>
#include <utility>

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QThread>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTextEdit;

namespace velmarn {

class BackgroundTask;

// "59s", "1m 0s", "62m 5s": whole seconds, no hour unit.
QString _format_duration(double seconds);

// Runs the full rebuild once; deletes itself when done, so it is only ever
// held through a QPointer.
class RebuildStatsWorker : public QThread {
  Q_OBJECT

 public:
  explicit RebuildStatsWorker(int batch_size);
  ~RebuildStatsWorker() override;

  void abort() { m_abort.store(true); }

 signals:
  void log_line(const QString& text);
  void progress(int processed, int total);
  void rebuild_finished(bool ok, const QString& message);

 protected:
  void run() override;

 private:
  int m_batch_size;
  std::atomic<bool> m_abort{false};
};

class RebuildStatsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit RebuildStatsDialog(QWidget* parent = nullptr, bool auto_start = false);
  ~RebuildStatsDialog() override;

  QTextEdit* log_view() const { return m_log; }
  QSpinBox* batch_spin() const { return m_batch; }
  QProgressBar* progress_bar() const { return m_progress; }
  QLabel* eta_label() const { return m_eta; }
  QPushButton* verify_button() const { return m_verify_button; }
  QPushButton* start_button() const { return m_start_button; }
  QPushButton* abort_button() const { return m_abort_button; }
  QPushButton* close_button() const { return m_close_button; }
  // From the start of a rebuild until its end has been reported.
  bool rebuild_running() const { return m_running; }
  bool verifying() const { return !m_verify_task.isNull(); }

  void _verify_db();
  void _start_rebuild();
  void _abort_rebuild();
  void _on_progress(int processed, int total);
  void _on_finished(bool ok, const QString& message);

 signals:
  // The verification has written its last line.
  void verification_finished();

 public slots:
  // Escape closes the window the way its close button does.
  void reject() override { close(); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_ui();
  void append_log(const QString& line);
  void set_idle_buttons(bool idle);
  // The boxes of this window run an event loop of their own; the window is
  // never freed under one of them.
  bool ask(const QString& title, const QString& text);
  void show_outcome(bool ok, const QString& message);
  // Frees a closed window once its rebuild has ended and no box of it is open.
  void free_when_idle();

  bool m_auto_start;
  qint64 m_start_ms = 0;
  QElapsedTimer m_clock;
  bool m_closed = false;
  bool m_running = false;
  bool m_asking_close = false;
  int m_open_boxes = 0;
  // An end reported while the close question was open, shown once answered.
  std::optional<std::pair<bool, QString>> m_held_outcome;
  QPointer<RebuildStatsWorker> m_worker;
  QPointer<BackgroundTask> m_verify_task;

  QSpinBox* m_batch = nullptr;
  QCheckBox* m_clear_cache = nullptr;
  QTextEdit* m_log = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_eta = nullptr;
  QPushButton* m_verify_button = nullptr;
  QPushButton* m_start_button = nullptr;
  QPushButton* m_abort_button = nullptr;
  QPushButton* m_close_button = nullptr;
};

}  // namespace velmarn
