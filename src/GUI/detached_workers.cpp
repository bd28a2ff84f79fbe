#include "GUI/detached_workers.h"

#include <atomic>
#include <memory>

#include <QThread>

namespace velmarn {
namespace {
std::atomic<int> g_running{0};
}  // namespace

void detach_running_worker(QThread* worker) {
  if (!worker) return;
  worker->setParent(nullptr);
  ++g_running;
  auto counted = std::make_shared<std::atomic<bool>>(false);
  // Direct: counted on the worker's own thread as it ends, event loop or not.
  QObject::connect(
      worker, &QThread::finished, worker,
      [counted] {
        if (!counted->exchange(true)) --g_running;
      },
      Qt::DirectConnection);
  // It may have ended before the connection was made.
  if (worker->isFinished() && !counted->exchange(true)) --g_running;
}

int running_detached_workers() { return g_running.load(); }

}  // namespace velmarn
