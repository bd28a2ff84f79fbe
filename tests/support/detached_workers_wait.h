#pragma once

// For tests of windows (they link velmarn_ui): a window that closes lets go of
// a worker still running, which deletes itself once done. Such a worker still
// uses the connection pool, so a fixture waits for it before its database is
// dropped and before the process runs its exit sequence.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include "GUI/detached_workers.h"

namespace velmarn::testing {

inline void finish_detached_workers(int timeout_ms = 120000) {
  QElapsedTimer timer;
  timer.start();
  while (running_detached_workers() > 0 && timer.elapsed() < timeout_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_EQ(running_detached_workers(), 0) << "workers still running after " << timeout_ms << " ms";
  // Their thread objects delete themselves (waiting out the thread's last steps).
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace velmarn::testing
