#pragma once

// Shared helpers of the report tests: message boxes recorded instead of shown
// (questions answered from a queue), and waiting on the event loop.

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include "GUI/message_boxes.h"

namespace velmarn::testing {

class RecordedMessages {
 public:
  RecordedMessages() {
    m_previous = set_message_handler(
        [this](QWidget*, MessageKind kind, const QString& title, const QString& text) {
          messages << title + ": " + text;
          if (kind != MessageKind::Question) return false;
          if (answers.empty()) return false;
          const bool yes = answers.front();
          answers.pop_front();
          return yes;
        });
  }
  ~RecordedMessages() { set_message_handler(m_previous); }
  RecordedMessages(const RecordedMessages&) = delete;
  RecordedMessages& operator=(const RecordedMessages&) = delete;

  QStringList messages;
  std::deque<bool> answers;  // for questions, in order; No when empty

 private:
  MessageHandler m_previous;
};

// Runs the event loop until done() holds (at most 15 s).
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 15000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeout_ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

}  // namespace velmarn::testing
