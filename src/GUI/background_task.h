#pragma once

// A thin worker thread around one long operation of a dialog: the operation
// is a plain function that reports lines and progress and asks whether to
// stop; the thread turns these into queued signals and deletes itself when
// done. Progress reaches the GUI at most every 50 ms (and at the end), so a
// per-row report never floods the event loop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include <QElapsedTimer>
#include <QString>
#include <QThread>

namespace velmarn {

class BackgroundTask : public QThread {
  Q_OBJECT

 public:
  struct Context {
    std::function<void(const QString&)> line;
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    std::function<bool()> stop_requested;
  };
  // Throws on failure; the error's text becomes task_finished's message.
  using Work = std::function<void(const Context&)>;

  explicit BackgroundTask(Work work);
  // Never destroyed while it runs: owners detach a running task instead.
  ~BackgroundTask() override;

  void request_stop() { m_stop.store(true); }

 signals:
  void line(const QString& text);
  void progress(qint64 done, qint64 total);
  void task_finished(bool ok, const QString& error);

 protected:
  void run() override;

 private:
  void report_progress(std::int64_t done, std::int64_t total);

  Work m_work;
  std::atomic<bool> m_stop{false};
  QElapsedTimer m_since_report;
  bool m_reported = false;
};

// Lets go of a task that may still run (a window closing first): it is asked
// to stop, its signals no longer reach `receiver`, and it deletes itself.
void release_background_task(BackgroundTask* task, QObject* receiver);

}  // namespace velmarn
