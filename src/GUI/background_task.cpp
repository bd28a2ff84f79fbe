/*
 * Runs the stored work on its own thread and turns its callbacks, result or exception into
 * signals. Stopping is cooperative: request_stop() sets an atomic flag that the work has to poll
 * through its context.
 */
#include "GUI/background_task.h"

#include <exception>

#include "GUI/detached_workers.h"

namespace velmarn {
namespace {
constexpr qint64 PROGRESS_INTERVAL_MS = 50;
}  // namespace

BackgroundTask::BackgroundTask(Work work) : m_work(std::move(work)) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

BackgroundTask::~BackgroundTask() {
  request_stop();
  // Destroying a QThread that still runs aborts the program; this blocks until the work returns.
  wait();
}

// The first report and one with done at total pass at once; one coming 20 ms after the last sent
// is dropped, not postponed.
void BackgroundTask::report_progress(std::int64_t done, std::int64_t total) {
  // Only the worker thread reports, so the timer needs no lock.
  if (m_reported && done < total && m_since_report.elapsed() < PROGRESS_INTERVAL_MS) return;
  m_reported = true;
  m_since_report.start();
  emit progress(done, total);
}

void BackgroundTask::run() {
  Context context;
  context.line = [this](const QString& text) { emit line(text); };
  context.progress = [this](std::int64_t done, std::int64_t total) {
    report_progress(done, total);
  };
  context.stop_requested = [this] { return m_stop.load(); };
  try {
    m_work(context);
    emit task_finished(true, QString());
  } catch (const std::exception& e) {
    emit task_finished(false, QString::fromUtf8(e.what()));
  } catch (...) {
    emit task_finished(false, QStringLiteral("errore sconosciuto"));
  }
}

void release_background_task(BackgroundTask* task, QObject* receiver) {
  if (!task) return;
  QObject::disconnect(task, nullptr, receiver, nullptr);
  task->request_stop();
  if (task->isRunning()) detach_running_worker(task);
}

}  // namespace velmarn
