#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMenuBar>
#include <QSet>
#include <QStatusBar>
#include <QTimer>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/autonote_window.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/dialogs/rebuild_stats_dialog.h"
#include "admin_windows/admin_test_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::wait_until;

struct Outcome {
  QString modal;              // class of the modal dialog the command ran, if any
  QList<QWidget*> opened;     // top-level windows it left open
  QString status;             // what the status bar said
  int boxes = 0;              // message boxes it showed
};

QSet<QWidget*> visible_windows() {
  QSet<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) out.insert(w);
  }
  return out;
}

class MenuActionsTest : public testing::DatabaseTest {
 protected:
  // Triggers the action; a modal dialog it runs is noted and rejected.
  Outcome trigger(VelmarnMainWindow& window, QAction* action) {
    Outcome out;
    const QSet<QWidget*> before = visible_windows();
    const int boxes_before = static_cast<int>(boxes.messages.size());
    window.statusBar()->clearMessage();
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!modal || !modal->isVisible() || !out.modal.isEmpty()) return;
      out.modal = QString::fromLatin1(modal->metaObject()->className());
      modal->reject();
    });
    timer.start();
    action->trigger();
    QApplication::processEvents();
    timer.stop();
    for (QWidget* w : visible_windows()) {
      if (!before.contains(w)) out.opened << w;
    }
    out.status = window.statusBar()->currentMessage();
    out.boxes = static_cast<int>(boxes.messages.size()) - boxes_before;
    return out;
  }

  testing::RecordedMessages boxes;
};

TEST_F(MenuActionsTest, EveryMenuActionOpensItsWindowOrSaysWhy) {
  VelmarnMainWindow window;
  window.show();
  Ui_MainWindow& ui = *window.ui();

  // The administration commands, by the way they open.
  const std::pair<QAction*, const char*> modal[] = {
      {ui.actionCrea_Database, "velmarn::CreateDatabaseDialog"},
      {ui.actionImpostazione_Database, "velmarn::DatabaseSettingsDialog"},
      {ui.actionElimina_Hand_History, "velmarn::DeleteHandHistoryDialog"},
      {ui.actionEsporta_Hand_History, "velmarn::DownloadHandHistoryDialog"},
  };
  for (const auto& [action, dialog] : modal) {
    const Outcome o = trigger(window, action);
    EXPECT_EQ(o.modal, dialog) << action->text().toStdString();
    EXPECT_TRUE(o.opened.isEmpty()) << action->text().toStdString();
  }

  // Modeless: a new rebuild window each time, none of them starting by itself.
  const Outcome first = trigger(window, ui.actionRebuild_Stats);
  const Outcome second = trigger(window, ui.actionRebuild_Stats);
  ASSERT_EQ(first.opened.size(), 1);
  ASSERT_EQ(second.opened.size(), 1);
  auto* rebuild = qobject_cast<RebuildStatsDialog*>(first.opened[0]);
  ASSERT_NE(rebuild, nullptr);
  EXPECT_NE(first.opened[0], second.opened[0]);
  EXPECT_FALSE(rebuild->isModal());
  QElapsedTimer t;
  t.start();
  wait_until([&] { return t.elapsed() > 400; });
  EXPECT_FALSE(rebuild->rebuild_running());
  EXPECT_TRUE(boxes.messages.isEmpty());
  QPointer<QWidget> closed = rebuild;
  rebuild->close();
  EXPECT_TRUE(wait_until([&] { return closed.isNull(); }));  // freed once closed
  second.opened[0]->close();

  // One automatic-notes window for the main window's life, raised again.
  const Outcome notes = trigger(window, ui.actionAuto_note);
  ASSERT_EQ(notes.opened.size(), 1);
  auto* autonote = qobject_cast<AutoNoteWindow*>(notes.opened[0]);
  ASSERT_NE(autonote, nullptr);
  EXPECT_TRUE(trigger(window, ui.actionAuto_note).opened.isEmpty());
  autonote->close();
  const Outcome again = trigger(window, ui.actionAuto_note);
  ASSERT_EQ(again.opened.size(), 1);
  EXPECT_EQ(again.opened[0], autonote);
  EXPECT_EQ(window.autonote_window(), autonote);
  autonote->close();

  // Every other entry of the menu bar answers: a window, a box or a status text.
  QSet<QAction*> checked;
  for (const auto& [action, dialog] : modal) checked.insert(action);
  checked << ui.actionRebuild_Stats << ui.actionAuto_note;
  int others = 0;
  for (QAction* menu : window.menuBar()->actions()) {
    for (QAction* action : menu->menu()->actions()) {
      if (action->isSeparator() || checked.contains(action)) continue;
      ++others;
      const Outcome o = trigger(window, action);
      EXPECT_TRUE(!o.modal.isEmpty() || !o.opened.isEmpty() || o.boxes > 0 || !o.status.isEmpty())
          << action->text().toStdString();
      for (QWidget* w : o.opened) w->close();
    }
  }
  EXPECT_EQ(others, 14);
}

}  // namespace
}  // namespace velmarn
