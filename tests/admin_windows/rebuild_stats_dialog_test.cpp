/*
 * Drives the rebuild window through its own buttons and reads back its log, labels and message
 * boxes while it works on a test database. HeldRebuild takes the process's one rebuild turn on
 * another thread, so the window's rebuild stays waiting for as long as a test needs to look at it.
 * Dropping the holder lets that rebuild go on to its error about the empty database. The usual
 * order is therefore hold, open the window, check the running state, release, then wait for the
 * outcome.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>

#include "GUI/dialogs/rebuild_stats_dialog.h"
#include "admin_windows/admin_test_support.h"
#include "cache_data/full_rebuild_worker.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using testing::wait_until;

TEST(RebuildDurationTest, WholeSecondsThenMinutesWithoutHours) {
  // Fractions are cut, not rounded: 59.9 gives 59s and 61.5 gives 1m 1s. Minutes are not carried
  // into hours, so 3725 is 62 * 60 + 5. A negative duration is shown as 0s.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0s"}, {59.9, "59s"}, {60.0, "1m 0s"}, {61.5, "1m 1s"}, {3725.0, "62m 5s"}, {-3.0, "0s"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(_format_duration(seconds), text) << seconds;
}

// A full rebuild of another thread that holds the process's one rebuild turn
// until released (the test database has no hands, so it then ends at once).
class HeldRebuild {
 public:
  // Returns after the rebuild thread has made its first log call and is parked inside it, so the
  // creator can count on the turn being taken. This relies on run_full_rebuild logging at least
  // once.
  HeldRebuild() {
    m_thread = std::thread([this] {
      FullRebuildCallbacks cb;
      cb.log = [this](const std::string&) {
        m_in = true;
        while (!m_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      };
      // An exception leaving a thread function would end the process through std::terminate, and
      // this rebuild is expected to fail once it is let go.
      try {
        run_full_rebuild(50, std::nullopt, cb);
      } catch (const std::exception&) {
      }
    });
    while (!m_in.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The flag goes up before the join: the thread stays in the log callback until it sees it, so
  // joining first would wait forever.
  ~HeldRebuild() {
    m_release = true;
    m_thread.join();
  }

 private:
  std::atomic<bool> m_in{false}, m_release{false};
  std::thread m_thread;
};

class RebuildStatsDialogTest : public testing::DatabaseTest {
 protected:
  testing::RecordedMessages boxes;
};

TEST_F(RebuildStatsDialogTest, AutomaticStartAsksNothingAndReportsAnEmptyDatabase) {
  // Another rebuild holds the turn, so this one is seen running.
  auto other = std::make_unique<HeldRebuild>();
  RebuildStatsDialog dialog(nullptr, true);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Rebuild Stats");
  EXPECT_FALSE(dialog.isModal());
  EXPECT_EQ(dialog.batch_spin()->value(), 5000);
  EXPECT_FALSE(dialog.rebuild_running());  // 200 ms later
  ASSERT_TRUE(wait_until([&] { return dialog.rebuild_running(); }, 3000));
  EXPECT_FALSE(dialog.start_button()->isEnabled());
  EXPECT_FALSE(dialog.close_button()->isEnabled());
  EXPECT_TRUE(dialog.abort_button()->isEnabled());
  EXPECT_TRUE(dialog.progress_bar()->isVisible());
  EXPECT_EQ(dialog.eta_label()->text(), "Calcolando ETA...");
  // Blocks until the holder's thread has ended. The window's rebuild then gets the turn, finds no
  // hands and fails, which brings back the idle button states checked below.
  other.reset();
  ASSERT_TRUE(wait_until([&] { return !boxes.messages.isEmpty(); }));
  EXPECT_EQ(boxes.messages,
            QStringList{"Rebuild: Nessuna mano nel database. Importa prima le hand history."});
  EXPECT_TRUE(dialog.log_view()->toPlainText().contains("Avvio rebuild..."));
  EXPECT_TRUE(dialog.log_view()->toPlainText().endsWith(
      "Nessuna mano nel database. Importa prima le hand history."));
  EXPECT_TRUE(dialog.start_button()->isEnabled());
  EXPECT_FALSE(dialog.abort_button()->isEnabled());
  EXPECT_EQ(dialog.eta_label()->text(), "Errore");
  EXPECT_EQ(dialog.progress_bar()->value(), 0);

  // A later start from the button of an automatic window asks nothing either.
  ASSERT_TRUE(wait_until([&] { return !dialog.rebuild_running(); }));
  // The result box can appear while the worker is still winding down, hence the wait for
  // rebuild_running() to turn false before the click. A confirmation question would begin with
  // "Conferma Rebuild: ", so the "Rebuild: " start of the second message shows that none was
  // asked.
  dialog.start_button()->click();
  ASSERT_TRUE(wait_until([&] { return boxes.messages.size() == 2; }));
  EXPECT_TRUE(boxes.messages[1].startsWith("Rebuild: "));
}

TEST_F(RebuildStatsDialogTest, TheMenuWindowAsksFirstAndVerifiesTheDatabase) {
  RebuildStatsDialog dialog;
  dialog.show();
  dialog.start_button()->click();  // answered No
  EXPECT_EQ(boxes.messages.size(), 1);
  EXPECT_TRUE(boxes.messages[0].startsWith("Conferma Rebuild: Il rebuild cancellerà"));
  EXPECT_FALSE(dialog.rebuild_running());
  EXPECT_TRUE(dialog.log_view()->toPlainText().isEmpty());

  // Two hands without flags; the one of a "SHORT" game never gets any, so
  // only the other calls for a rebuild.
  testing::insert_hand("1", "0.25", "2024-01-01 10:00:00", "a");
  testing::insert_hand("2", "0.25", "2024-01-01 11:00:00", "b");
  {
    auto conn = get_postgres_connection();
    conn->exec("DELETE FROM hand_action_flags");
    conn->exec("UPDATE hands SET game_type = 'SHORT DECK', is_short_deck = TRUE WHERE hand_id = '2'");
    // These flags belong to a hand '3' that is not in hands. Flags and hands both total 2, yet one
    // hand must be reported as lacking flags, so subtracting the totals would give the wrong
    // answer.
    conn->exec("INSERT INTO hand_action_flags (hand_id, player_name) VALUES ('3', 'x'), ('3', 'y')");
    conn->commit();
  }
  bool verified = false;
  QObject::connect(&dialog, &RebuildStatsDialog::verification_finished, [&] { verified = true; });
  dialog.verify_button()->click();
  EXPECT_FALSE(dialog.start_button()->isEnabled());
  ASSERT_TRUE(wait_until([&] { return verified; }));
  const QString expected = QString(50, QChar(0x2500)) +
                           "\nVerifica database in corso...\n  Mani totali: 2\n  Flag pre-computati: 2\n"
                           "  Giocatori unici: 2\n  [AVVISO] 1 mani senza flag → rebuild consigliato\n"
                           "  Schema tabelle: OK\nVerifica completata.";
  EXPECT_EQ(dialog.log_view()->toPlainText(), expected);
  EXPECT_TRUE(dialog.start_button()->isEnabled());
}

TEST_F(RebuildStatsDialogTest, AbortAndCloseWhileTheRebuildWaitsForAnother) {
  // The window deletes itself once it is closed and its rebuild is over. QPointer turns null at
  // that moment, which the test can poll, where a plain pointer would dangle.
  QPointer<RebuildStatsDialog> dialog;
  {
    HeldRebuild other;
    dialog = new RebuildStatsDialog(nullptr, true);
    dialog->show();
    auto waiting = [&] {
      return dialog->log_view()->toPlainText().contains("In attesa della fine di un altro rebuild");
    };
    ASSERT_TRUE(wait_until(waiting, 5000));
    // The holder still has the turn here, so the abort has to end a rebuild that is waiting, not
    // one that is at work.
    dialog->abort_button()->click();
    EXPECT_TRUE(dialog->log_view()->toPlainText().endsWith("Annullamento in corso..."));
    ASSERT_TRUE(wait_until([&] { return !boxes.messages.isEmpty(); }));
    EXPECT_EQ(boxes.messages, QStringList{"Rebuild: Operazione annullata dall'utente."});

    // Closing during a rebuild: No keeps it going, Yes closes it; the window
    // lives until its rebuild has ended, which is still reported.
    boxes.messages.clear();
    ASSERT_TRUE(wait_until([&] { return !dialog->rebuild_running(); }));
    dialog->start_button()->click();
    ASSERT_TRUE(wait_until([&] { return dialog->rebuild_running() && waiting(); }, 5000));
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->rebuild_running());
    boxes.answers = {true};
    QElapsedTimer t;
    t.start();
    dialog->close();
    EXPECT_LT(t.elapsed(), 3500);
    EXPECT_FALSE(dialog->isVisible());
    // Two questions so far, one declined and one accepted; the report of the cancelled rebuild
    // arrives later and becomes the last message.
    EXPECT_EQ(boxes.messages.size(), 2);
    ASSERT_TRUE(wait_until([&] { return dialog.isNull(); }));
    EXPECT_EQ(boxes.messages.last(), "Rebuild: Operazione annullata dall'utente.");
  }
}

TEST_F(RebuildStatsDialogTest, ARebuildEndingUnderTheCloseQuestionClosesWithoutASecondQuestion) {
  // The question stays open (its own event loop runs) until the rebuild has
  // ended and its worker is gone; then the user answers Yes.
  auto other = std::make_unique<HeldRebuild>();
  QPointer<RebuildStatsDialog> dialog = new RebuildStatsDialog(nullptr, true);
  QStringList seen;
  // The handler is entered again while its question is open: the events it processes deliver the
  // error of the failed rebuild, and that nested call returns at once because it is no question.
  // Texts are recorded before that return, so seen lists the question first and the error second.
  const MessageHandler previous = set_message_handler(
      [&](QWidget*, MessageKind kind, const QString& title, const QString& text) {
        seen << title + ": " + text;
        if (kind != MessageKind::Question) return false;
        other.reset();
        wait_until([&] { return !dialog->rebuild_running(); });
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return true;
      });
  dialog->show();
  ASSERT_TRUE(wait_until([&] { return dialog->rebuild_running(); }, 3000));
  dialog->close();
  EXPECT_EQ(seen, (QStringList{"Rebuild in corso: Il rebuild è ancora in esecuzione. Vuoi davvero chiudere?",
                               "Rebuild: Nessuna mano nel database. Importa prima le hand history."}));
  EXPECT_TRUE(wait_until([&] { return dialog.isNull(); }));

  // A window whose rebuild has ended closes at once; so does one whose main
  // window has gone (the program is ending), though its rebuild still runs.
  seen.clear();
  QWidget main_window;
  main_window.show();
  for (const bool program_ending : {false, true}) {
    std::unique_ptr<HeldRebuild> held;
    if (program_ending) held = std::make_unique<HeldRebuild>();
    dialog = new RebuildStatsDialog(&main_window, true);
    dialog->show();
    const char* state = program_ending ? "In attesa della fine di un altro rebuild" : "Nessuna mano";
    ASSERT_TRUE(wait_until(
        [&] {
          return dialog->log_view()->toPlainText().contains(state) &&
                 dialog->rebuild_running() == program_ending;
        },
        5000));
    if (program_ending) main_window.hide();
    seen.clear();
    dialog->close();
    EXPECT_FALSE(dialog && dialog->isVisible()) << program_ending;
    // In the first pass there is no holder and this does nothing. In the second it frees the turn,
    // so the worker can finish and the window be deleted.
    held.reset();
    EXPECT_TRUE(wait_until([&] { return dialog.isNull(); })) << program_ending;
    for (const QString& box : seen) EXPECT_FALSE(box.startsWith("Rebuild in corso")) << program_ending;
  }
  // The handler refers to locals of this test, so it must be replaced before they go out of scope.
  set_message_handler(previous);
}

}  // namespace
}  // namespace velmarn
