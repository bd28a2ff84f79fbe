#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <functional>
#include <memory>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/main_window.h"
#include "support/detached_workers_wait.h"
#include "support/test_database.h"

namespace velmarn::testing {

// The window with its own message boxes recorded instead of shown.
class RecordingWindow : public VelmarnMainWindow {
 public:
  using VelmarnMainWindow::VelmarnMainWindow;
  QStringList messages;

  void show_message(MessageKind, const QString& title, const QString& text) override {
    messages << title + ": " + text;
  }
};

// Runs the event loop until done() or the timeout.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeout_ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// A shown window whose start-up queue has run to its end.
inline std::unique_ptr<RecordingWindow> open_loaded_window() {
  auto window = std::make_unique<RecordingWindow>();
  bool finished = false;
  QObject::connect(window.get(), &VelmarnMainWindow::startup_loading_finished,
                   [&finished] { finished = true; });
  window->show();
  EXPECT_TRUE(wait_until([&] { return finished; }));
  return window;
}

// Waits for a sessions load (read on a worker) to fill the table.
inline bool wait_for_sessions(const VelmarnMainWindow& window) {
  return wait_until([&] { return !window.sessions_loading(); });
}

// Runs a refresh triggered by `change` to its end.
inline void run_refresh(VelmarnMainWindow& window, const std::function<void()>& change) {
  bool finished = false;
  auto connection = QObject::connect(&window, &VelmarnMainWindow::refresh_finished,
                                     [&finished] { finished = true; });
  change();
  EXPECT_TRUE(wait_until([&] { return finished; }));
  QObject::disconnect(connection);
}

}  // namespace velmarn::testing
