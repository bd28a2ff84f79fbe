/*
 * Drives the preflop range window and the EV and heads-up report dialogs against a test database
 * filled with fixture hands, comparing labels, tabs, table cells and clipboard text with exact
 * expected values. Subclasses replace the windows' own prompts with scripted answers and recorded
 * messages, so nothing waits for a user. Reads run in the background and report through signals,
 * so a test triggers a load, runs the event loop until the matching signal, then checks the state.
 * Database faults and locks are set up after the window's first load, so that only the later step
 * meets them. The last tests reach the same windows through the main window's menu.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <optional>

#include "GUI/GUI_principale.h"
#include "GUI/detached_workers.h"
#include "GUI/dialogs/report_ev_dialog.h"
#include "GUI/dialogs/report_hu_dialog.h"
#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "main_window/main_window_test_support.h"
#include "preflop_analyzer/ui/filter_panel_widget.h"
#include "preflop_analyzer/ui/hand_matrix_widget.h"
#include "preflop_analyzer/ui/range_analyzer_window.h"
#include "range_analyzer/range_fixture.h"
#include "shared/alias_resolver.h"
#include "support/test_database.h"
#include "ui_widgets/qt_printers.h"

namespace velmarn {
namespace {

// The window with its message boxes and action chooser scripted.
class ScriptedAnalyzer : public RangeAnalyzerWindow {
 public:
  using RangeAnalyzerWindow::RangeAnalyzerWindow;
  // Empty until a test sets it, and an empty answer counts as a cancelled chooser.
  std::optional<QString> answer;  // what the chooser returns
  // Holds the list of the latest chooser call only. It must be cleared before a check that the
  // chooser did not open.
  std::vector<std::pair<std::string, int>> offered;
  // Grows over the window's whole life, so an empty list proves that no message box was asked for
  // since construction.
  QStringList messages;

 protected:
  // The kind is dropped; title and text are joined as "title: text", the form the failure test
  // matches.
  void show_message(MessageKind, const QString& title, const QString& text) override {
    messages << title + ": " + text;
  }
  // Runs inside the click or export call itself, so `answer` has to be set before that call.
  std::optional<QString> choose_action(
      const QString&, const std::vector<std::pair<std::string, int>>& actions) override {
    offered = actions;
    return answer;
  }
};

// Returns at once when nothing is loading, because the signal has then already gone by and the spy
// would wait 30 s in vain. True means the load ended, not that it succeeded: a failed load emits
// the signal too, so callers check the status line.
bool wait_for_load(RangeAnalyzerWindow& window) {
  if (!window.loading()) return true;
  QSignalSpy spy(&window, &RangeAnalyzerWindow::load_handled);
  return spy.wait(30000);
}

// Works like wait_for_load for the hands of one cell; a failed read also ends the wait with true.
bool wait_for_hands(RangeAnalyzerWindow& window) {
  if (!window.loading_hands()) return true;
  QSignalSpy spy(&window, &RangeAnalyzerWindow::hands_handled);
  return spy.wait(30000);
}

QStringList tab_labels(const QTabWidget* tabs) {
  QStringList labels;
  for (int i = 0; i < tabs->count(); ++i) labels << tabs->tabText(i);
  return labels;
}

class RangeWindowTest : public testing::DatabaseTest {
 protected:
  // The hands must be stored before a test builds its window, since the constructor picks a player
  // and starts loading.
  void SetUp() override {
    DatabaseTest::SetUp();
    invalidate_cache();
    auto conn = get_postgres_connection();
    testing::store_hands(conn.get(), testing::range_fixture_hands());
  }
};

TEST_F(RangeWindowTest, OpensOnTheFirstPlayerWithOneTabPerPosition) {
  ScriptedAnalyzer window;
  EXPECT_EQ(window.windowTitle(), "Preflop Range Analyzer");
  EXPECT_EQ(window.player_combo()->currentText(), "Hero");
  ASSERT_TRUE(wait_for_load(window));
  // The tab order matters to the later tests, which select by index: 0 is UTG and 5 is BTN.
  EXPECT_EQ(tab_labels(window.tabs()), (QStringList{"UTG", "UTG+1", "MP", "HJ", "CO", "BTN"}));
  // Hero: 19 hands with cards, 10 cells at UTG and 6 at BTN.
  EXPECT_EQ(window.status_text(),
            "Giocatore: Hero  |  Mani con carte note: 19  |  Chart: 6  |  Coverage: 16 celle");
  EXPECT_TRUE(window.export_button()->isEnabled());

  // A table size and "Applica": that size's positions.
  window.filter_panel()->table_combo()->setCurrentIndex(1);        // HU
  // The position list follows the table size at once; the tabs change only after the button and
  // the load it starts.
  EXPECT_EQ(window.filter_panel()->position_combo()->count(), 3);  // Tutti, CO, BTN
  window.filter_panel()->apply_button()->click();
  ASSERT_TRUE(wait_for_load(window));
  EXPECT_EQ(tab_labels(window.tabs()), (QStringList{"CO", "BTN"}));
  // The two charts exist but hold no hands, so the button depends on hands being there and not on
  // the number of charts.
  EXPECT_FALSE(window.export_button()->isEnabled());  // Hero never played heads-up
  EXPECT_EQ(window.status_text(),
            "Giocatore: Hero  |  Mani con carte note: 0  |  Chart: 2  |  Coverage: 0 celle");
}

// Typed one character at a time, also while a load runs: no chart of a
// half-typed name is shown, and the one shown at the end is the field's.
TEST_F(RangeWindowTest, TypingLoadsTheNameInTheField) {
  ScriptedAnalyzer window;
  // The constructor has already started a load for the first player, which the typing below has to
  // replace.
  ASSERT_TRUE(window.loading());
  for (const char* text : {"M", "Mr", "Mr.", "Mr.X", "Mr.X+"}) {
    window.player_combo()->setEditText(QString::fromLatin1(text));
    // Lets the window react to each partial name as it would between two key presses.
    QApplication::processEvents();
  }
  // Typing settles first: the first load is replaced, none starts per key.
  EXPECT_TRUE(window.load_pending());
  QElapsedTimer settle;
  settle.start();
  // Waiting for a delayed load and running one are separate states. The loop sees the first one
  // out, within 5 s, before wait_for_load looks at the second.
  while (window.load_pending() && settle.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_TRUE(wait_for_load(window));
  EXPECT_TRUE(window.status_text().startsWith("Giocatore: Mr.X+  |  Mani con carte note: 2"))
      << window.status_text().toStdString();
  // Fatal, because front() on an empty list is undefined.
  ASSERT_FALSE(window.charts().empty());
  EXPECT_EQ(window.charts().front().player_name, "Mr.X+");

  // A newer request replaces a running one: the name loaded is the last.
  window.player_combo()->setEditText("Hero");
  // No events run between this click and the next one, so the result for Hero cannot be delivered
  // before the second request replaces it.
  window.filter_panel()->apply_button()->click();
  ASSERT_TRUE(window.loading());
  window.player_combo()->setEditText("Mr.X+");
  window.filter_panel()->apply_button()->click();
  ASSERT_TRUE(wait_for_load(window));
  // Gives a late result of the replaced load the chance to arrive; if it were still accepted, the
  // two checks below would see Hero.
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(window.status_text().startsWith("Giocatore: Mr.X+  |"));
  EXPECT_EQ(window.charts().front().player_name, "Mr.X+");
}

TEST_F(RangeWindowTest, ACellClickListsItsHandsForTheChosenAction) {
  ScriptedAnalyzer window;
  ASSERT_TRUE(wait_for_load(window));
  window.tabs()->setCurrentIndex(5);  // BTN
  window.answer = "three_bet";
  // The chooser has been answered and the read started by the time this returns, which is why the
  // loading state can be checked on the next line.
  window.on_combo_clicked("KQs");
  // The hands are read on a worker; the line says so meanwhile.
  EXPECT_TRUE(window.loading_hands());
  EXPECT_EQ(window.status_text(), QString::fromUtf8("Caricamento delle mani KQs - 3Bet\u2026"));
  EXPECT_EQ(window.hands_window(), nullptr);
  ASSERT_TRUE(wait_for_hands(window));
  // The observed range is the cell's share of the tab's hands. Hero's 19 hands split into 13 at
  // UTG and 6 at BTN, so one KQs gives 1/6 = 16.7%, and the four AKo at UTG further down give 4/13
  // = 30.8%.
  EXPECT_EQ(window.status_text(),
            "KQs  |  Totale: 1  |  Range osservato: 16.7%  |  3Bet: 1 (100.0%)");
  ASSERT_EQ(window.offered.size(), 1u);
  EXPECT_EQ(window.offered[0].first, "three_bet");
  EXPECT_TRUE(window.messages.isEmpty());
  HandHistoryListDialog* hands = window.hands_window();
  ASSERT_NE(hands, nullptr);
  EXPECT_EQ(hands->windowTitle(), "Sample Hands - KQs - 3Bet (BTN) - Hero");
  ASSERT_EQ(hands->hand_ids().size(), 1u);
  EXPECT_EQ(hands->table()->rowCount(), 1);
  hands->close();

  // Emptied so that the check below proves a cell without data returns before the chooser is
  // reached.
  window.offered.clear();
  window.on_combo_clicked("AKo");  // no AKo at BTN
  EXPECT_EQ(window.status_text(), "AKo: nessun dato disponibile");
  EXPECT_TRUE(window.offered.empty());

  // Through the grid's own signal, on the visible tab (UTG): cancelled.
  window.tabs()->setCurrentIndex(0);
  window.answer.reset();
  // The calls above enter the handler directly; this one also covers the connection from the grid
  // to the window. After a cancel the line stays on the cell's figures and no loading text
  // replaces it.
  emit window.grid(0)->comboClicked("AKo");
  EXPECT_TRUE(window.status_text().startsWith(
      "AKo  |  Totale: 4  |  Range osservato: 30.8%  |  Open Raise: 4 (100.0%)"));
}

std::vector<HandHistoryListDialog*> open_hands_windows() {
  std::vector<HandHistoryListDialog*> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Visibility is required because a closed dialog may still be among the top-level widgets
    // until it is deleted.
    if (auto* d = qobject_cast<HandHistoryListDialog*>(w); d && d->isVisible()) windows.push_back(d);
  }
  return windows;
}

// Runs the event loop until `done` or 10 s have passed.
bool wait_until(const std::function<bool()>& done) {
  // Each round delivers pending events, which queued worker signals need, and the short sleep
  // keeps the loop from spinning. The condition is evaluated once more at the end, so one that
  // turns true at the deadline still counts.
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return done();
}

TEST_F(RangeWindowTest, ALaterClickStopsTheRunningHandsReadAndOnlyItsHandsOpen) {
  ScriptedAnalyzer window;
  ASSERT_TRUE(wait_for_load(window));
  // Taken only after the charts are loaded, since that load reads the same table. From here a
  // hands read blocks until the release, which keeps the first read running when the second click
  // comes.
  testing::TableLock lock("hand_action_flags");
  window.tabs()->setCurrentIndex(5);  // BTN
  window.answer = "three_bet";
  window.on_combo_clicked("KQs");
  ASSERT_TRUE(window.loading_hands());
  window.tabs()->setCurrentIndex(0);  // UTG
  window.answer = "open_raise";
  window.on_combo_clicked("AKo");
  ASSERT_TRUE(window.loading_hands());
  // The first read is cancelled while the rows are still locked, and what it
  // reports (its abort) reaches nobody.
  EXPECT_TRUE(wait_until([] { return running_detached_workers() == 0; }));
  // Only now can the second read get its rows.
  lock.release();
  ASSERT_TRUE(wait_for_hands(window));
  // Time for a stray report of the cancelled read; it would show up as a message or as a second
  // window in the checks below.
  for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join("; ").toStdString();
  const auto windows = open_hands_windows();
  // Fatal, because the checks below index the first window.
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0], window.hands_window());
  EXPECT_EQ(windows[0]->windowTitle(), "Sample Hands - AKo - Open Raise (UTG) - Hero");
  EXPECT_EQ(windows[0]->hand_ids().size(), 4u);
  EXPECT_TRUE(window.status_text().startsWith("AKo  |  Totale: 4"));
  windows[0]->close();
}

TEST_F(RangeWindowTest, ClosingDuringAHandsReadStopsItAndItsResultGoesNowhere) {
  // On the heap because the window deletes itself on close; the QPointer turns null when that has
  // happened.
  QPointer<ScriptedAnalyzer> window = new ScriptedAnalyzer();
  ASSERT_TRUE(wait_for_load(*window));
  testing::TableLock lock("hand_action_flags");
  window->tabs()->setCurrentIndex(5);
  window->answer = "three_bet";
  window->on_combo_clicked("KQs");
  ASSERT_TRUE(window->loading_hands());
  window->close();  // deletes itself, never waiting for the read
  // Qt's processEvents leaves deferred deletions alone, so they are dispatched explicitly.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The lock is still held at this point, so a close that waited for the read could not have got
  // here.
  EXPECT_TRUE(window.isNull());
  // Stopped cooperatively: its statement is cancelled under the lock.
  EXPECT_TRUE(wait_until([] { return running_detached_workers() == 0; }));
  lock.release();
  // With the rows free again, any result still under way gets its chance to open a dialog.
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(open_hands_windows().empty());
}

TEST_F(RangeWindowTest, AFailedHandsReadIsShownAndTheCellLineComesBack) {
  ScriptedAnalyzer window;
  ASSERT_TRUE(wait_for_load(window));
  {
    // The charts are already in memory, so the rename hits only the hands read. The commit is
    // needed because PostgreSQL holds an exclusive lock on the table until then, and the worker
    // would block on it instead of failing.
    auto conn = get_postgres_connection();
    conn->exec("ALTER TABLE hand_action_flags RENAME TO hand_action_flags_gone");
    conn->commit();
  }
  window.tabs()->setCurrentIndex(5);
  window.answer = "three_bet";
  window.on_combo_clicked("KQs");
  ASSERT_TRUE(wait_for_hands(window));
  ASSERT_EQ(window.messages.size(), 1);
  EXPECT_TRUE(window.messages[0].startsWith("Analisi Preflop: Impossibile caricare le mani: "))
      << window.messages[0].toStdString();
  EXPECT_EQ(window.hands_window(), nullptr);
  EXPECT_FALSE(window.loading_hands());
  // The loading text is replaced by the figures the cell showed before the read.
  EXPECT_EQ(window.status_text(),
            "KQs  |  Totale: 1  |  Range osservato: 16.7%  |  3Bet: 1 (100.0%)");
}

TEST_F(RangeWindowTest, ExportPutsTheWeightedRangeOnTheClipboard) {
  ScriptedAnalyzer window;
  ASSERT_TRUE(wait_for_load(window));
  // Cleared first, so the text checked below can only come from this export.
  QApplication::clipboard()->clear();
  window.answer = "other";
  window.export_range();
  // Offered: every action with hands, in display order.
  ASSERT_FALSE(window.offered.empty());
  EXPECT_EQ(window.offered.front().first, "limp");
  EXPECT_EQ(window.offered.back().first, "other");
  // UTG: the 4-bets AJs and 98s; BTN: the fold 76o.
  EXPECT_EQ(QApplication::clipboard()->text(), "AJs,98s,76o");
  EXPECT_EQ(window.status_text(), "Range Altro copiato negli appunti.");

  // A cancelled chooser must leave the clipboard as it was, shown by a marker text placed there
  // beforehand.
  window.answer.reset();
  QApplication::clipboard()->setText("unchanged");
  window.export_range();
  EXPECT_EQ(QApplication::clipboard()->text(), "unchanged");
}

TEST_F(RangeWindowTest, AFailedLoadIsReportedAndLeavesNoChart) {
  ScriptedAnalyzer window;
  // The first load has to succeed, so that there are charts for the failed one to remove.
  ASSERT_TRUE(wait_for_load(window));
  {
    auto conn = get_postgres_connection();
    conn->exec("ALTER TABLE hand_action_flags RENAME TO hand_action_flags_gone");
    conn->commit();
  }
  window.filter_panel()->apply_button()->click();
  ASSERT_TRUE(wait_for_load(window));
  EXPECT_TRUE(window.status_text().startsWith("Errore: ")) << window.status_text().toStdString();
  EXPECT_FALSE(window.export_button()->isEnabled());
  EXPECT_TRUE(window.charts().empty());
  // With no chart left the click is ignored, and the error stays readable instead of giving way to
  // a "no data" line.
  window.on_combo_clicked("AKo");  // nothing to show
  EXPECT_TRUE(window.status_text().startsWith("Errore: "));
  // Row 1, column 0 is the AKo cell. A tooltip with nothing but the name shows that the old
  // figures are gone from the grid as well.
  EXPECT_EQ(window.grid(0)->item(1, 0)->toolTip(), "AKo");
}

TEST_F(RangeWindowTest, ClosingDuringALoadStopsItWithoutWaitingForTheResult) {
  QPointer<ScriptedAnalyzer> window = new ScriptedAnalyzer();
  // Confirms that the close below really interrupts a load; otherwise the test would prove
  // nothing.
  ASSERT_TRUE(window->loading());
  window->close();  // deletes itself
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  // Whatever the stopped loader still sends goes nowhere.
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Adds no hands to the base fixture, so the window finds no player to select.
class EmptyRangeWindowTest : public testing::DatabaseTest {};

TEST_F(EmptyRangeWindowTest, AnEmptyDatabaseLoadsNothing) {
  ScriptedAnalyzer window;
  EXPECT_FALSE(window.loading());
  EXPECT_EQ(window.player_combo()->count(), 0);
  EXPECT_EQ(window.status_text(), "Seleziona un giocatore.");
  EXPECT_FALSE(window.export_button()->isEnabled());
  // One placeholder tab stands in for the position tabs while there is nothing to chart.
  EXPECT_EQ(tab_labels(window.tabs()), QStringList{"Range"});
}

// ---- EV and heads-up report dialogs

class ReportDialogTest : public testing::DatabaseTest {
 protected:
  // The alias joins two stored names into one entry. Invalidating comes after saving it, so that
  // nothing cached earlier hides the alias from the dialogs. A failed ASSERT in SetUp makes
  // GoogleTest skip the test body.
  void SetUp() override {
    DatabaseTest::SetUp();
    auto conn = get_postgres_connection();
    testing::store_hands(conn.get(), testing::ev_fixture_hands());
    AliasManager store;
    ASSERT_TRUE(store.save_alias("Reg", {"RegA", "RegB"}));
    invalidate_cache();
  }
};

// Serves both report dialogs: it inherits the constructors of the one given and collects error
// texts in place of showing them.
template <class Dialog>
class Quiet : public Dialog {
 public:
  using Dialog::Dialog;
  QStringList errors;

 protected:
  void show_error(const QString& text) override { errors << text; }
};

// Returns false if load_finished does not arrive within 30 s. A failed load also emits it, so true
// says nothing about success. An empty player starts no load and would use up the whole wait,
// which is why that case clicks the button directly.
bool run_load(EVReportFrame& dialog, const QString& player) {
  dialog.player_combo()->setEditText(player);
  QSignalSpy spy(&dialog, &EVReportFrame::load_finished);
  dialog.load_button()->click();
  return spy.wait(30000);
}

// The row must exist and each of its cells must hold an item, as the item pointers are used
// unchecked.
QStringList row_texts(const QTableWidget* table, int row) {
  QStringList texts;
  for (int c = 0; c < table->columnCount(); ++c) texts << table->item(row, c)->text();
  return texts;
}

TEST_F(ReportDialogTest, EVReportFillsTheLineAndBothTables) {
  Quiet<ReportEVDialog> dialog;
  EXPECT_EQ(dialog.windowTitle(), "Report EV");
  EXPECT_EQ(dialog.stake_combo()->count(), 4);  // All Stakes, 0.5, 1, 2
  EXPECT_EQ(dialog.stake_combo()->itemText(1), "0.5");
  // findText gives -1 for a missing entry. This name is no choice here although it appears as an
  // opponent in the heads-up report.
  EXPECT_EQ(dialog.player_combo()->findText("CoinOnly"), -1);
  EXPECT_NE(dialog.player_combo()->findText("[Alias] Reg"), -1);

  ASSERT_TRUE(run_load(dialog, "Hero"));
  // 9 hands, EV 15 at an average stake of 11.5/9: 130.43 bb/100.
  EXPECT_EQ(dialog.result_label()->text(),
            "<b>Hero</b>: Hands: <b>9</b>, Stake: <b>1.28</b>, EV bb/100: "
            "<b><span style=\"color:green\">130.43</span></b>");
  const QTableWidget* left = dialog.left_table();
  ASSERT_EQ(left->rowCount(), 3);
  EXPECT_EQ(row_texts(left, 0), (QStringList{"HU", "6", "53.33"}));  // EV 4 over 7.5
  EXPECT_EQ(row_texts(left, 1), (QStringList{"3way", "1", "600.00"}));
  EXPECT_EQ(row_texts(left, 2).first(), "6way");
  const QTableWidget* right = dialog.right_table();
  ASSERT_EQ(right->rowCount(), 5);
  // The two HU rows split the HU line of the left table: 5.5 / 4.5 = 122.22% and -1.5 / 3 = -50%,
  // together 4 over 7.5 in 4 + 2 = 6 hands.
  EXPECT_EQ(row_texts(right, 0), (QStringList{"HU", "BTN", "4", "122.22"}));
  EXPECT_EQ(row_texts(right, 1), (QStringList{"HU", "CO", "2", "-50.00"}));
  // The sign picks the colour: red below zero, green above.
  EXPECT_EQ(right->item(1, 3)->foreground().color(), QColor("#ef5350"));
  EXPECT_EQ(right->item(0, 3)->foreground().color(), QColor("#4caf50"));
  EXPECT_TRUE(right->item(0, 3)->textAlignment() & Qt::AlignRight);

  // Run after a filled report, so the zero row counts show that the old rows are removed.
  ASSERT_TRUE(run_load(dialog, "Nobody"));
  EXPECT_EQ(dialog.result_label()->text(), "Nessun dato per Nobody");
  EXPECT_EQ(dialog.left_table()->rowCount(), 0);
  EXPECT_EQ(dialog.right_table()->rowCount(), 0);
  EXPECT_TRUE(dialog.errors.isEmpty());

  // An empty player text loads nothing.
  dialog.player_combo()->setEditText("");
  dialog.load_button()->click();
  EXPECT_FALSE(dialog.loading());
  // The label still carries the previous result, so the click changed nothing.
  EXPECT_EQ(dialog.result_label()->text(), "Nessun dato per Nobody");
}

TEST_F(ReportDialogTest, PeriodChoices) {
  Quiet<ReportEVDialog> dialog;
  EXPECT_FALSE(dialog.current_filters().start_date.has_value());
  // isHidden tells whether the widget itself was hidden. isVisible would be false for every child
  // here, because the dialog is never shown.
  EXPECT_TRUE(dialog.start_edit()->isHidden());
  dialog.period_combo()->setCurrentText("Last 30 Days");
  const QDate today = QDate::currentDate();
  EXPECT_EQ(dialog.current_filters().start_date,
            today.addDays(-30).toString("yyyy-MM-dd").toStdString());
  EXPECT_EQ(dialog.current_filters().end_date, today.toString("yyyy-MM-dd").toStdString());
  dialog.period_combo()->setCurrentText("Custom Range");
  EXPECT_FALSE(dialog.start_edit()->isHidden());
  EXPECT_EQ(dialog.start_edit()->date(), today.addDays(-30));  // kept for editing
  // The same day at both ends still finds that day's 2 hands, so both bounds are inclusive.
  dialog.start_edit()->setDate(QDate(2025, 1, 31));
  dialog.end_edit()->setDate(QDate(2025, 1, 31));
  ASSERT_TRUE(run_load(dialog, "Hero"));
  EXPECT_TRUE(dialog.result_label()->text().contains("Hands: <b>2</b>"));
  // The date fields keep their values, but the filter no longer uses them.
  dialog.period_combo()->setCurrentText("All Time");
  EXPECT_FALSE(dialog.current_filters().end_date.has_value());
}

// Showing the date row under "Custom Range" made the filter row taller: the
// player and stake captions drifted away from their fields.
TEST_F(ReportDialogTest, CustomRangeKeepsTheFiltersLevel) {
  Quiet<ReportEVDialog> dialog;
  dialog.resize(1200, 800);
  // Positions and widths mean something only once the dialog is shown and its layout has run.
  dialog.show();
  dialog.period_combo()->setCurrentText("Custom Range");
  QApplication::processEvents();
  // Positions are mapped to the dialog because y() is relative to each widget's own parent.
  const auto top_in_dialog = [&](QWidget* w) { return w->mapTo(&dialog, QPoint(0, 0)).y(); };
  EXPECT_EQ(top_in_dialog(dialog.player_combo()), top_in_dialog(dialog.period_combo()));
  EXPECT_EQ(top_in_dialog(dialog.stake_combo()), top_in_dialog(dialog.period_combo()));
  // The date field must be wider than two fifths of the period box: with a box of 200 pixels, more
  // than 80.
  EXPECT_GT(dialog.start_edit()->width(), dialog.period_combo()->width() * 2 / 5)
      << dialog.start_edit()->width() << " of " << dialog.period_combo()->width();
}

TEST_F(ReportDialogTest, HeadsUpReportListsOpponentsByHands) {
  Quiet<ReportHUDialog> dialog;
  EXPECT_EQ(dialog.windowTitle(), "Report HU");
  ASSERT_TRUE(run_load(dialog, "Hero"));
  EXPECT_EQ(dialog.result_label()->text(),
            QString::fromUtf8("<b>Hero</b> \u2014 HU: Hands <b>6</b>, EV bb/100: "
                              "<b><span style=\"color:green\">53.33</span></b>"));
  const QTableWidget* left = dialog.left_table();
  ASSERT_EQ(left->rowCount(), 3);
  EXPECT_EQ(row_texts(left, 0),
            (QStringList{"Villain", "3", "-1.50", "-1.50", "-50.00", "-50.00"}));
  // The alias's names share one row of 2 hands. Each amount is divided by the row's stake sum,
  // here 4: 2.00 gives 50.00 and 4.50 gives 112.50; for the row above, -1.50 over 3 gives -50.00.
  EXPECT_EQ(row_texts(left, 1), (QStringList{"Reg", "2", "+2.00", "+4.50", "50.00", "112.50"}));
  EXPECT_EQ(row_texts(left, 2).first(), "CoinOnly");
  EXPECT_EQ(left->item(0, 2)->foreground().color(), QColor("#ef5350"));
  EXPECT_EQ(left->item(1, 2)->foreground().color(), QColor("#4caf50"));
  ASSERT_EQ(dialog.right_table()->rowCount(), 2);
  // The same figures as the BTN row of the EV report, without the table-size column, since each
  // hand here is heads-up.
  EXPECT_EQ(row_texts(dialog.right_table(), 0), (QStringList{"BTN", "4", "122.22"}));

  ASSERT_TRUE(run_load(dialog, "Nobody"));
  EXPECT_EQ(dialog.result_label()->text(), "Nessun dato HU per Nobody");
  EXPECT_EQ(dialog.left_table()->rowCount(), 0);
}

// At 1200 x 800 an opponent's whole name shows on one line, and the table of
// six columns is the wider one.
TEST_F(ReportDialogTest, HeadsUpOpponentNamesShowWhole) {
  AliasManager store;
  // The old alias goes first, as the new one takes over the same two names; the longer name is
  // what puts the column width to the test.
  ASSERT_TRUE(store.delete_alias("Reg"));
  ASSERT_TRUE(store.save_alias("Regolare Del Martedi Sera", {"RegA", "RegB"}));
  invalidate_cache();
  Quiet<ReportHUDialog> dialog;
  dialog.resize(1200, 760);
  dialog.show();
  ASSERT_TRUE(run_load(dialog, "Hero"));
  QApplication::processEvents();
  const QTableWidget* left = dialog.left_table();
  EXPECT_GT(left->width(), dialog.right_table()->width());
  int named = 0;
  for (int row = 0; row < left->rowCount(); ++row) {
    const QTableWidgetItem* item = left->item(row, 0);
    // The cell's rectangle on screen, which depends on the column width the shown dialog has
    // settled on.
    const QRect cell = left->visualItemRect(item);
    EXPECT_GE(cell.width(), left->fontMetrics().horizontalAdvance(item->text()))
        << item->text().toStdString();
    // Adds 1 for a match and 0 otherwise. The count of exactly 1 afterwards proves that the long
    // name was among the measured rows, which the width check alone would not.
    named += item->text() == "Regolare Del Martedi Sera";
  }
  EXPECT_EQ(named, 1);
  EXPECT_FALSE(left->wordWrap());
}

TEST_F(ReportDialogTest, ADatabaseFailureIsShownNotRaised) {
  Quiet<ReportHUDialog> dialog;
  {
    // Done once the dialog is built, so the failure falls in the load; the commit makes the rename
    // visible to the connection that load uses.
    auto conn = get_postgres_connection();
    conn->exec("ALTER TABLE pnl RENAME TO pnl_gone");
    conn->commit();
  }
  ASSERT_TRUE(run_load(dialog, "Hero"));
  ASSERT_EQ(dialog.errors.size(), 1);
  EXPECT_TRUE(dialog.errors.front().contains("pnl"));
  // The button comes back after a failure, so the user can try again.
  EXPECT_TRUE(dialog.load_button()->isEnabled());
}

// ---- Openers of the main window's "Report" menu

// Triggers an action that runs a modal dialog and reads it, from inside the
// dialog's event loop, before closing it.
QString read_modal(QAction* action, const std::function<QString(QWidget*)>& read) {
  QString text;
  // Queued before the trigger, because trigger() does not return until the dialog closes; the
  // timer then fires inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      text = read(modal);
      // Ends the modal loop, which lets trigger() return.
      modal->close();
    }
  });
  action->trigger();
  return text;
}

TEST_F(ReportDialogTest, TheReportMenuOpensTheWindows) {
  auto main = testing::open_loaded_window();
  Ui_MainWindow& ui = *main->ui();

  // The modal reports: the dialog open inside the action's event loop.
  const auto modal_title = [](QAction* action) {
    return read_modal(action, [](QWidget* modal) { return modal->windowTitle(); });
  };
  EXPECT_EQ(modal_title(ui.actionReport_EV), "Report EV");
  EXPECT_EQ(modal_title(ui.actionReport_HU), "Report HU");

  // One analyser, raised while it is open.
  ui.actionAnalisi_Preflop->trigger();
  auto* analyzer = qobject_cast<RangeAnalyzerWindow*>(main->preflop_window());
  ASSERT_NE(analyzer, nullptr);
  EXPECT_TRUE(analyzer->isVisible());
  EXPECT_EQ(analyzer->parent(), main.get());
  ui.actionAnalisi_Preflop->trigger();
  // The same pointer shows that the second trigger reused the open window.
  EXPECT_EQ(main->preflop_window(), analyzer);
  ASSERT_TRUE(wait_for_load(*analyzer));
  // On the main window's hero (its player with the most hands).
  EXPECT_TRUE(analyzer->status_text().startsWith("Giocatore: Hero  |"))
      << analyzer->status_text().toStdString();
  analyzer->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The main window's pointer is cleared once the analyser is deleted, so a later trigger cannot
  // reach a dead window.
  EXPECT_EQ(main->preflop_window(), nullptr);
  EXPECT_TRUE(main->messages.isEmpty());
}

// The reports and the analyser open on the player chosen in the main window,
// not on the first name of their lists.
TEST_F(ReportDialogTest, TheWindowsOpenOnTheMainWindowsHero) {
  auto main = testing::open_loaded_window();
  Ui_MainWindow& ui = *main->ui();
  const int hero = ui.playerComboBox->findText("Villain");
  ASSERT_GE(hero, 0);
  ui.playerComboBox->setCurrentIndex(hero);
  // Choosing a player makes the main window load his sessions; the reports are opened once that
  // has finished.
  ASSERT_TRUE(testing::wait_for_sessions(*main));

  const auto modal_player = [](QAction* action) {
    return read_modal(action, [](QWidget* modal) {
      // A modal of another type yields an empty name, so the comparison fails instead of a null
      // pointer being used.
      auto* frame = qobject_cast<EVReportFrame*>(modal);
      return frame ? frame->player_combo()->currentText() : QString();
    });
  };
  EXPECT_EQ(modal_player(ui.actionReport_EV), "Villain");
  EXPECT_EQ(modal_player(ui.actionReport_HU), "Villain");

  ui.actionAnalisi_Preflop->trigger();
  auto* analyzer = qobject_cast<RangeAnalyzerWindow*>(main->preflop_window());
  ASSERT_NE(analyzer, nullptr);
  EXPECT_EQ(analyzer->player_combo()->currentText(), "Villain");
  ASSERT_TRUE(wait_for_load(*analyzer));
  EXPECT_TRUE(analyzer->status_text().startsWith("Giocatore: Villain  |"))
      << analyzer->status_text().toStdString();
  analyzer->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A hero the list lacks: the first entry, as without a main window.
  Quiet<ReportEVDialog> orphan;
  EXPECT_EQ(orphan.player_combo()->currentIndex(), 0);
}

}  // namespace
}  // namespace velmarn
