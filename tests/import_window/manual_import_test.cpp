// "Importa Hand History" through the main window: the folder picker, the
// window-modal progress dialog fed by the import's reports, the counts box,
// the reloads, the remembered folder, and a cancel.

#include <gtest/gtest.h>

#include <fstream>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QComboBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>

#include <atomic>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/_main_window_models.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/user_preferences.h"
#include "cache_data/post_import_stats_refresh.h"
#include "import_window/import_window_support.h"
#include "support/detached_workers_wait.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::ChosenFolder;
using testing::pump_until;
using testing::RecordedBoxes;
using testing::stored_hands;
using testing::TempDir;

TEST(ImportProgressText, LabelsTimesAndDurations) {
  struct Case {
    const char* phase;
    std::int64_t current, total;
    double elapsed;
    const char* text;  // nullptr: no label
  };
  const Case cases[] = {
      {"schema", 0, 1, 0.1, nullptr},
      {"parsing", 0, 1200, 0.5, "📖 Parsing mani -- Rilevate 1200 mani (0.5s trascorsi)"},
      {"parsing", 300, 1200, 30.0, "📖 Parsing mani (300/1200) -- ETA: 90s"},
      {"ev", 0, 0, 2.26, "🧮 Calcolo EV (2.3s trascorsi)"},
      {"db", 200, 400, 4.0, "💾 Scrittura Database (200/400) -- ETA: 4s"},
      {"stats", 0, 7, 1.0, "📊 Calcolo statistiche per 7 giocatori (1.0s trascorsi)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    const auto text = import_progress_text(c.phase, c.current, c.total, c.elapsed);
    if (!c.text) {
      EXPECT_FALSE(text.has_value());
    } else {
      EXPECT_EQ(text.value_or("?"), QString::fromUtf8(c.text));
    }
  }
  EXPECT_EQ(format_import_duration(59.5), "59.5s");
  EXPECT_EQ(format_import_duration(60.0), "1m 0s");
  EXPECT_EQ(format_import_duration(125.7), "2m 5s");
}

TEST(ImportThreadProgress, ANewTotalRestartsTheBarAndTheSameTotalDoesNot) {
  ImportThread thread(QStringLiteral("/nowhere"));
  std::vector<std::pair<int, int>> ranges;
  QObject::connect(&thread, &ImportThread::progress_range,
                   [&](int current, int total) { ranges.emplace_back(current, total); });
  thread.progress_callback("schema", 0, 1, 0.0);
  thread.progress_callback("parsing", 0, 50, 0.1);
  thread.progress_callback("parsing", 50, 50, 0.2);
  thread.progress_callback("ev", 0, 50, 0.3);  // same total: no restart
  thread.progress_callback("ev", 10, 50, 0.4);
  thread.progress_callback("stats", 0, 3, 0.5);
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 50}, {50, 50}, {10, 50}, {0, 3}}));
}

// The import reports hand by hand: the window gets them coalesced, the
// first and last of a phase always, and nothing once a cancel was asked.
TEST(ImportThreadProgress, HandByHandReportsReachTheWindowCoalesced) {
  ImportThread thread(QStringLiteral("/nowhere"));
  int labels = 0;
  std::vector<std::pair<int, int>> ranges;
  QObject::connect(&thread, &ImportThread::progress_update, [&](const QString&) { ++labels; });
  QObject::connect(&thread, &ImportThread::progress_range,
                   [&](int current, int total) { ranges.emplace_back(current, total); });
  constexpr int HANDS = 20000;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i <= HANDS; ++i) thread.progress_callback("parsing", i, HANDS, 0.001 * i);
  const qint64 elapsed = timer.elapsed();
  // The phase's start, its first position, its end, one per interval.
  EXPECT_LE(labels, 3 + elapsed / ImportThread::PROGRESS_INTERVAL_MS + 1) << elapsed << " ms";
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.front(), std::make_pair(0, HANDS));
  EXPECT_EQ(ranges.back(), std::make_pair(HANDS, HANDS));
  thread.request_abort();
  const int before = labels;
  thread.progress_callback("ev", 0, HANDS, 30.0);
  thread.progress_callback("ev", HANDS, HANDS, 40.0);
  EXPECT_EQ(labels, before);
  EXPECT_EQ(ranges.back(), std::make_pair(HANDS, HANDS));
}

class ManualImportTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    if (!VELMARN_ENGINE_BUILT) GTEST_SKIP() << "engine not part of this tree";
    DatabaseTest::SetUp();
    install_post_import_stats_refresh();
    int n = 0;
    for (const auto& file : testing::generated_sessions(31, 60)) {
      testing::write_file(m_folder.path() / (std::to_string(++n) + ".txt"), file.content);
    }
  }
  void TearDown() override {
    register_post_import_refresh({});
    // The window's rebuild worker may still be on an imported player.
    testing::finish_detached_workers();
    DatabaseTest::TearDown();
  }

  // Runs the command and waits for its box; the last box's text.
  QString import_through(VelmarnMainWindow& window, RecordedBoxes& boxes) {
    const int before = static_cast<int>(boxes.messages.size());
    window.import_hand_history();
    EXPECT_TRUE(pump_until([&] { return boxes.messages.size() > before; }, 120000));
    return boxes.messages.isEmpty() ? QString() : boxes.messages.back();
  }

  testing::PrivateProgramRoot m_root;
  TempDir m_folder{"manual_import"};
};

TEST_F(ManualImportTest, StoresTheFolderShowsTheCountsAndReloads) {
  RecordedBoxes boxes;
  ChosenFolder chosen(QString::fromStdString(m_folder.path().string()));
  VelmarnMainWindow window;
  window.show();
  window.ui()->dateComboBox->setCurrentText("Overall");
  EXPECT_EQ(user_prefs().get_last_import_directory(), "");

  window.import_hand_history();
  QProgressDialog* dialog = window.progress_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Importazione Hand History");
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_GE(dialog->minimumWidth(), 450);
  QStringList labels;
  QObject::connect(window.import_thread(), &ImportThread::progress_update,
                   [&](const QString& text) { labels << text; });
  ASSERT_TRUE(pump_until([&] { return !boxes.messages.isEmpty(); }, 120000));

  const std::int64_t hands = stored_hands();
  ASSERT_EQ(hands, 60);
  const QString box = boxes.messages.back();
  EXPECT_TRUE(box.startsWith("Importazione Completata: ✅ Importazione completata!\n\n"
                             "📝 Mani parsate e salvate: 60\n📋 Duplicati: 0\n"
                             "🚫 Non supportate: 0\n⚠ Errori: 0\n⏱ Tempo totale: "))
      << box.toStdString();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(chosen.titles, QStringList{"Seleziona la cartella delle Hand History"});
  EXPECT_EQ(user_prefs().get_last_import_directory(),
            QString::fromStdString(m_folder.path().string()));
  // Every phase with labels reported; the dialog's bar followed the last one.
  for (const char* lead : {"📖 Parsing mani", "🧮 Calcolo EV", "💾 Scrittura Database",
                           "📊 Calcolo statistiche"}) {
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&](const QString& l) { return l.startsWith(QString::fromUtf8(lead)); }))
        << lead;
  }
  // The reloads: the player list now holds the imported players and the
  // hands panel shows the selected player's hands of the period.
  const Ui_MainWindow& ui = *window.ui();
  EXPECT_GT(ui.playerComboBox->count(), 1);
  EXPECT_GT(ui.handsTableWidget->rowCount(), 0);
  EXPECT_TRUE(pump_until([&] { return !window.sessions_loading(); }, 20000));
  EXPECT_GT(ui.sessionsTableWidget->rowCount(), 0);

  // The same folder again: every hand a duplicate; the picker starts there.
  const QString again = import_through(window, boxes);
  EXPECT_TRUE(again.contains("📝 Mani parsate e salvate: 0\n📋 Duplicati: 60\n")) << again.toStdString();
  EXPECT_EQ(chosen.starts.back(), QString::fromStdString(m_folder.path().string()));
  EXPECT_EQ(stored_hands(), 60);
}

// Cancels through the dialog's button once the import reports a label that
// starts with `lead`; the import waits at that report until the click.
QString cancel_at(VelmarnMainWindow& window, RecordedBoxes& boxes, const char* lead) {
  window.import_hand_history();
  ImportThread* thread = window.import_thread();
  std::atomic<bool> clicked{false};
  const QString prefix = QString::fromUtf8(lead);
  QObject::connect(
      thread, &ImportThread::progress_update, thread,
      [&](const QString& text) {
        if (!text.startsWith(prefix)) return;
        while (!clicked.load()) QThread::msleep(5);
      },
      Qt::DirectConnection);
  QProgressDialog* dialog = window.progress_dialog();
  EXPECT_TRUE(pump_until([&] { return dialog->labelText().startsWith(prefix); }, 60000));
  QPushButton* cancel = dialog->findChild<QPushButton*>();
  EXPECT_NE(cancel, nullptr);
  if (cancel) cancel->click();
  EXPECT_EQ(dialog->labelText(), "Annullamento in corso...");
  EXPECT_TRUE(dialog->isVisible()) << "the dialog stays until the import has stopped";
  clicked = true;
  EXPECT_TRUE(pump_until([&] { return !boxes.messages.isEmpty(); }, 120000));
  EXPECT_TRUE(pump_until([&] { return thread->isFinished(); }));
  EXPECT_FALSE(dialog->isVisible());
  return boxes.messages.isEmpty() ? QString() : boxes.messages.back();
}

TEST_F(ManualImportTest, ACancelBeforeTheCommitStoresNothingAndOneAfterItKeepsTheImport) {
  ChosenFolder chosen(QString::fromStdString(m_folder.path().string()));
  VelmarnMainWindow window;
  window.show();
  {
    RecordedBoxes boxes;
    EXPECT_EQ(cancel_at(window, boxes, "🧮 Calcolo EV"),
              "Importazione: Importazione annullata dall'utente.");
    pump_until([] { return false; }, 200);
    EXPECT_EQ(boxes.messages.size(), 1);
    EXPECT_EQ(stored_hands(), 0);
  }
  {
    // Committed already: the import runs to its end and says what it stored.
    RecordedBoxes boxes;
    const QString box = cancel_at(window, boxes, "📊 Calcolo statistiche");
    EXPECT_TRUE(box.startsWith("Importazione Completata: ")) << box.toStdString();
    EXPECT_TRUE(box.contains("📝 Mani parsate e salvate: 60\n"));
    EXPECT_EQ(stored_hands(), 60);
  }
}

// Escape during a large import is handled as soon as it is pressed (no
// backlog of reports ahead of it in the window's queue), and from then on
// the bar does not move: a cancel never shows a full bar.
TEST_F(ManualImportTest, EscapeIsHandledAtOnceAndTheBarStaysWhereTheCancelFoundIt) {
  TempDir big{"manual_import_big"};
  int n = 0;
  for (const auto& file : testing::generated_sessions(37, 4000, 200)) {
    testing::write_file(big.path() / (std::to_string(++n) + ".txt"), file.content);
  }
  ChosenFolder chosen(QString::fromStdString(big.path().string()));
  RecordedBoxes boxes;
  VelmarnMainWindow window;
  window.show();
  window.import_hand_history();
  QProgressDialog* dialog = window.progress_dialog();
  ASSERT_NE(dialog, nullptr);
  int handled = 0;  // reports the window took off its queue
  QObject::connect(window.import_thread(), &ImportThread::progress_update, &window,
                   [&](const QString&) { ++handled; });
  ASSERT_TRUE(pump_until([&] { return dialog->labelText().contains('/'); }, 60000))
      << dialog->labelText().toStdString();
  const int at_escape = handled;
  QCoreApplication::postEvent(dialog,
                              new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  ASSERT_TRUE(pump_until([&] { return dialog->labelText() == "Annullamento in corso..."; }));
  EXPECT_LE(handled - at_escape, 3);
  const int value = dialog->value();
  EXPECT_TRUE(pump_until([&] { return !boxes.messages.isEmpty(); }, 120000));
  EXPECT_EQ(boxes.messages.value(0), "Importazione: Importazione annullata dall'utente.");
  EXPECT_EQ(dialog->value(), value);
  // Not filled by the cancel (a phase may have just ended when it came).
  if (value < dialog->maximum()) EXPECT_LT(dialog->value(), dialog->maximum());
  EXPECT_EQ(stored_hands(), 0);
}

TEST_F(ManualImportTest, AFolderWithoutHandsShowsZeroCountsAndAFailureTheErrorBox) {
  RecordedBoxes boxes;
  TempDir empty("manual_import_empty");
  ChosenFolder chosen(QString::fromStdString(empty.path().string()));
  VelmarnMainWindow window;
  window.show();
  EXPECT_TRUE(import_through(window, boxes).contains("📝 Mani parsate e salvate: 0\n📋 Duplicati: 0\n"));
  // Files that gave no hand are counted in the box.
  std::ofstream(empty.path() / "empty.txt", std::ios::binary) << "";
  std::ofstream(empty.path() / "binary.txt", std::ios::binary) << std::string("\x89PNG\0\0\xFF", 7);
  EXPECT_TRUE(import_through(window, boxes).contains("⚠ Errori: 0\n📄 File senza mani: 2\n⏱ Tempo"));
  // Hands left out because another room's hand has their number: counted apart.
  window.on_import_finished(1, 0, 0, 0, 1.0, 0, 2);
  ASSERT_FALSE(boxes.messages.isEmpty());
  EXPECT_TRUE(boxes.messages.last().contains(
      QString::fromUtf8("⚠ Errori: 0\n🔢 Stesso numero di una mano di un'altra sala: 2\n⏱ Tempo")))
      << boxes.messages.last().toStdString();

  chosen.set(QString::fromStdString((empty.path() / "missing").string()));
  const QString error = import_through(window, boxes);
  EXPECT_TRUE(error.startsWith("Errore Importazione: Errore durante l'importazione: ")) << error.toStdString();
  EXPECT_FALSE(window.progress_dialog()->isVisible());

  // A cancelled picker starts nothing.
  chosen.set(QString());
  const auto* thread = window.import_thread();
  window.import_hand_history();
  EXPECT_EQ(window.import_thread(), thread);
}

}  // namespace
}  // namespace velmarn
