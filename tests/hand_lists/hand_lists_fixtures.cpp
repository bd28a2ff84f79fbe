/*
 * Gives the hand-list tests their data and lets them drive windows without a user. Hands are
 * imported through the real directory importer, and SQL is committed so that other connections see
 * it. Message boxes go to a recorder while one is alive, and modal dialogs are inspected from a
 * timer. Waiting is done by pumping the event loop, which the replay helper relies on to see
 * objects destroyed.
 */
#include "hand_lists_fixtures.h"

#include <filesystem>

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "database/connection_pool.h"
#include "database/import_controller.h"

namespace velmarn::testing {

namespace fs = std::filesystem;

void import_hand_list_fixtures() {
  const fs::path folder =
      fs::temp_directory_path() / ("velmarn_hand_lists_" + std::to_string(::getpid()));
  // A folder left by an earlier process with the same id would add its files to the import.
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(fs::path(VELMARN_TEST_DATA_DIR) / "hand_lists/search_hands.txt",
                folder / "search_hands.txt");
  const ImportSummary summary = import_all_hands_from_directory(folder);
  // Removed before the assertion, which returns from the function when it fails.
  fs::remove_all(folder);
  ASSERT_EQ(summary.imported, 6) << "failed " << summary.failed;
}

void execute(const std::string& sql) {
  auto conn = get_postgres_connection();
  conn->exec_script(sql);
  conn->commit();
}

HeroContext fixed_hero(const QString& selection, const QStringList& names) {
  HeroContext context;
  context.selection_text = [selection] { return selection; };
  context.dynamic_hero = [selection](const std::optional<QString>&) -> std::optional<QString> {
    return selection;
  };
  context.players_for_alias = [names](const QString&) { return names; };
  return context;
}

MessageRecorder::MessageRecorder(bool a) : answer(a) {
  // The handler keeps a pointer to this recorder, so the destructor must put the previous one
  // back.
  m_previous = set_message_handler([this](QWidget*, MessageKind, const QString& title,
                                          const QString& text) {
    messages << title + ": " + text;
    return answer;
  });
}

MessageRecorder::~MessageRecorder() { set_message_handler(m_previous); }

bool run_until(const std::function<bool()>& condition, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Deferred deletions are sent explicitly because processEvents alone may leave them pending,
    // and the QPointer conditions would then never turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(2);
  }
  return true;
}

void close_replay(HandReplayWindow* replay) {
  ASSERT_NE(replay, nullptr);
  QPointer<QObject> stats = replay->presenter()->stats_loader();
  QPointer<QObject> pages = replay->presenter()->sidebar_loader();
  EXPECT_TRUE(run_until([&] { return stats.isNull() && pages.isNull(); }));
  QPointer<HandReplayWindow> window = replay;
  replay->close();
  EXPECT_TRUE(run_until([&] { return window.isNull(); }));
}

void on_next_modal(std::function<void(QWidget*)> inspect) {
  auto* poll = new QTimer;
  // Call this before the dialog opens: exec() blocks its caller, but its own event loop still
  // fires the timer.
  QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    // Stopped first, so that events run by the inspection cannot start it a second time.
    poll->stop();
    poll->deleteLater();
    inspect(modal);
    modal->close();
  });
  poll->start(10);
}

}  // namespace velmarn::testing
