/*
 * Checks deleting and exporting hand histories: which hands the period and stake filters select,
 * what the dialogs say, and what ends up in the tables or in the file. Apart from the plain period
 * calculation, the tests share four hands inserted by the fixture, and each expected count follows
 * from their stake and date. Both operations run in the background, so a test clicks, waits until
 * the dialog is no longer busy and only then looks at the result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/_hand_history_filter_rows.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/dialogs/rebuild_stats_dialog.h"
#include "GUI/dialogs/delete_hand_history.h"
#include "GUI/dialogs/download_hand_history.h"
#include "admin_windows/admin_test_support.h"
#include "database/hand_history_export.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;
using testing::hand_rows;
using testing::insert_hand;
using testing::wait_until;

// The current day is passed in, so the results do not depend on when the test runs.
TEST(HandHistoryPeriodTest, RangesOnAGivenDay) {
  const QDate wednesday(2025, 1, 29);
  const QDate monday(2025, 1, 27);
  // Deliberately reversed: the custom range must come back as given, and the other periods must
  // ignore both dates.
  const QDate from(2024, 5, 1), to(2024, 4, 1);
  using Range = std::optional<std::pair<QDate, QDate>>;
  // No range means no limit on the date. Weeks start on Monday, so Wednesday the 29th gives the
  // 27th to the 29th.
  const std::tuple<const char*, QDate, Range> cases[] = {
      {"Tutto", wednesday, std::nullopt},
      {"Oggi", wednesday, std::pair{wednesday, wednesday}},
      {"Questa settimana", wednesday, std::pair{monday, wednesday}},
      {"Questa settimana", monday, std::pair{monday, monday}},  // a Monday: today only
      {"Questo mese", wednesday, std::pair{QDate(2025, 1, 1), wednesday}},
      {"Quest'anno", wednesday, std::pair{QDate(2025, 1, 1), wednesday}},
      {"Custom Range", wednesday, std::pair{from, to}},  // order not checked
  };
  for (const auto& [period, today, expected] : cases) {
    EXPECT_EQ(_get_date_filter(period, today, from, to), expected) << period;
  }
}

class HandHistoryDialogsTest : public testing::DatabaseTest {
 protected:
  // Three hands at 0.25, which the filter calls NL25, and one at 0.50. Hand 13 has no date, so
  // only a filter without a period finds it. The texts end in two, none or one line break to
  // exercise the export.
  void SetUp() override {
    DatabaseTest::SetUp();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    insert_hand("11", "0.25", (today + " 09:00:00").toStdString(), "Hand 11\nline\n\n");
    insert_hand("12", "0.25", (today + " 10:00:00").toStdString(), "Hand 12");
    insert_hand("13", "0.25", std::nullopt, "Hand 13\n");
    insert_hand("14", "0.50", (today + " 11:00:00").toStdString(), "Hand 14\n");
  }

  // Selecting by index fires the combo's change signals, as a user's choice would. A missing text
  // stops here instead of clearing the selection.
  static void choose(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
  }

  testing::RecordedMessages boxes;
};

TEST_F(HandHistoryDialogsTest, DeletionAfterTwoConfirmationsRemovesTheHandsEverywhere) {
  DeleteHandHistoryDialog dialog;
  int after = 0;
  // Runs only after a deletion that removed something: the counter stays 0 when the user says no.
  dialog.set_after_deletion([&] { ++after; });
  // A child widget counts as visible only when its window is shown, so the visibility checks below
  // need this.
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Elimina Hand History");
  auto* rows = dialog.filter_rows();
  EXPECT_FALSE(rows->from_edit()->isVisible());
  choose(rows->period_combo(), "Custom Range");
  EXPECT_TRUE(rows->from_edit()->isVisible());
  EXPECT_EQ(rows->from_edit()->date(), QDate::currentDate().addMonths(-1));
  // Starts from empty messages and a fresh answer queue, so each call sees only its own boxes.
  auto run = [&](std::deque<bool> answers) {
    boxes.messages.clear();
    boxes.answers = std::move(answers);
    bool ended = false;
    auto c = QObject::connect(&dialog, &DeleteHandHistoryDialog::deletion_ended, [&] { ended = true; });
    dialog.delete_button()->click();
    EXPECT_TRUE(wait_until([&] { return ended || !dialog.busy(); }));
    // The connected lambda refers to the local `ended`, so it must not outlive this call.
    QObject::disconnect(c);
  };

  // A reversed custom range finds nothing.
  rows->from_edit()->setDate(QDate::currentDate().addDays(1));
  rows->to_edit()->setDate(QDate::currentDate());
  // One answer is enough: with nothing found, the final question is never asked.
  run({true});
  EXPECT_EQ(boxes.messages.last(),
            "Nessun risultato: Nessuna hand history trovata con i filtri selezionati.");

  // NL25, everything: three hands; No at the final question keeps them.
  choose(rows->period_combo(), "Tutto");
  choose(rows->stake_combo(), "NL25");
  // The first answer lets the search start, the second refuses the deletion after the count is
  // known.
  run({true, false});
  EXPECT_EQ(boxes.messages.last(), "Conferma Finale: Stai per eliminare 3 mani.\nProcedere?");
  EXPECT_TRUE(dialog.delete_button()->isEnabled());
  EXPECT_EQ(dialog.delete_button()->text(), "Elimina");
  EXPECT_EQ(after, 0);
  // insert_hand writes 15 rows per hand: two each in players, actions, summary and pnl, and one in
  // each of the other seven tables (8 + 7).
  for (const char* id : {"11", "12", "13"}) EXPECT_EQ(hand_rows(id), 15) << id;

  // "Oggi" leaves the hand without a date alone.
  choose(rows->period_combo(), "Oggi");
  // The stake filter is still NL25, so hands 11 and 12 go, 13 stays for lack of a date and 14 for
  // its stake.
  run({true, true});
  EXPECT_EQ(boxes.messages.last(), "Operazione Completata: Eliminate 2 hand history su 2 trovate.");
  EXPECT_EQ(after, 1);
  EXPECT_EQ(hand_rows("11"), 0);
  EXPECT_EQ(hand_rows("12"), 0);
  EXPECT_EQ(hand_rows("13"), 15);
  EXPECT_EQ(hand_rows("14"), 15);
  EXPECT_TRUE(dialog.isVisible());  // open for another deletion
  EXPECT_TRUE(dialog.delete_button()->isEnabled());
}

TEST_F(HandHistoryDialogsTest, FromTheMenuADeletionRefreshesTheWindowAndRebuildsTheStatistics) {
  VelmarnMainWindow window;
  bool started = false;
  QObject::connect(&window, &VelmarnMainWindow::startup_loading_finished, [&] { started = true; });
  window.show();
  ASSERT_TRUE(wait_until([&] { return started; }));
  // The fixture's cache is empty, so the window starts a full rebuild of its
  // own; one that still runs while the hands go can write their flag rows
  // back until the rebuild the deletion starts has run.
  ASSERT_TRUE(wait_until([&] { return window.full_rebuild_worker() == nullptr; }, 60000));
  // Connected only after startup and the window's own rebuild, so those refreshes are not counted.
  int refreshed = 0;
  QObject::connect(&window, &VelmarnMainWindow::refresh_finished, [&] { ++refreshed; });
  boxes.answers = {true, true};
  EXPECT_TRUE(testing::with_modal<DeleteHandHistoryDialog>(
      [&] { window.ui()->actionElimina_Hand_History->trigger(); },
      [&](DeleteHandHistoryDialog& d) {
        // The period is left at its default, which sets no limit: the undated hand 13 is among the
        // three deleted.
        choose(d.filter_rows()->stake_combo(), "NL25");
        d.delete_button()->click();
        // The dialog is rejected only once the deletion has ended, so its result box is already
        // recorded.
        EXPECT_TRUE(wait_until([&] { return !d.busy(); }));
        d.reject();
      }));
  // Searches all messages instead of the last one, since the rebuild that follows shows boxes of
  // its own.
  EXPECT_TRUE(boxes.messages.contains("Operazione Completata: Eliminate 3 hand history su 3 trovate."));
  for (const char* id : {"11", "12", "13"}) EXPECT_EQ(hand_rows(id), 0) << id;
  EXPECT_TRUE(wait_until([&] { return refreshed > 0; }));

  // The rebuild window started by itself, without asking.
  RebuildStatsDialog* rebuild = nullptr;
  // The rebuild window is not modal and the menu command does not return it, so it is looked up
  // among the open windows.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* r = qobject_cast<RebuildStatsDialog*>(w); r && r->isVisible()) rebuild = r;
  }
  ASSERT_NE(rebuild, nullptr);
  // Four hands less the three deleted leave one, hand 14, for the rebuild to process.
  ASSERT_TRUE(wait_until([&] { return boxes.messages.last().startsWith("Rebuild"); }, 60000));
  EXPECT_EQ(boxes.messages.last(),
            "Rebuild Completato: Rebuild completato: 1 mani processate e cache statistiche "
            "rigenerata.");
  for (const QString& m : boxes.messages) EXPECT_FALSE(m.startsWith("Conferma Rebuild"));
  rebuild->close();
}

TEST_F(HandHistoryDialogsTest, AFailedBatchIsCountedAsFailedNotDeleted) {
  {
    auto conn = get_postgres_connection();
    // The trigger makes every delete on summary fail, so the deletion breaks on the server after
    // both confirmations. It must be committed to affect the dialog's own connection.
    conn->exec_script(
        "CREATE FUNCTION refuse_delete() RETURNS trigger LANGUAGE plpgsql AS"
        " $$ BEGIN RAISE EXCEPTION 'refused'; END $$;"
        "CREATE TRIGGER refuse BEFORE DELETE ON summary FOR EACH ROW EXECUTE FUNCTION refuse_delete();");
    conn->commit();
  }
  DeleteHandHistoryDialog dialog;
  int after = 0;
  dialog.set_after_deletion([&] { ++after; });
  boxes.answers = {true, true};
  dialog.delete_button()->click();
  ASSERT_TRUE(wait_until([&] { return !dialog.busy(); }));
  // With no filter set all four hands are found; none is deleted and all four are reported as
  // failed.
  EXPECT_EQ(boxes.messages.last(),
            "Operazione Completata: Eliminate 0 hand history su 4 trovate.\n"
            "4 mani non eliminate per un errore del database.");
  EXPECT_EQ(after, 0);
  // All 15 rows remain, so a failed batch leaves nothing half deleted in the other tables.
  EXPECT_EQ(hand_rows("11"), 15);
}

TEST_F(HandHistoryDialogsTest, ExportWritesTheDatedFileInTheChosenFolder) {
  // The test database's name keeps the folder apart from those of other runs.
  const fs::path folder = fs::temp_directory_path() / ("velmarn_dl_" + database_name());
  fs::create_directories(folder);
  DownloadHandHistoryDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Scarica Hand History");
  EXPECT_EQ(dialog.folder_label()->text(), "(seleziona cartella)");
  dialog.download_button()->click();
  // Without a folder the click ends in this one box and no export starts.
  EXPECT_EQ(boxes.messages, QStringList{"Cartella mancante: Seleziona una cartella di destinazione."});

  dialog.set_output_folder(QString::fromStdString(folder.string()));
  choose(dialog.filter_rows()->stake_combo(), "NL25");
  boxes.messages.clear();
  dialog.download_button()->click();
  // Checked right after the click, while the export is still under way.
  EXPECT_EQ(dialog.download_button()->text(), "Download in corso...");
  ASSERT_TRUE(wait_until([&] { return !dialog.busy(); }));
  const fs::path file =
      folder / export_file_name(QDate::currentDate().toString("yyyyMMdd").toStdString());
  EXPECT_EQ(boxes.messages,
            QStringList{QString("Download Completato: Scaricate 3 hand history.\n\nFile salvato:\n") +
                        QDir::toNativeSeparators(QString::fromStdString(file.string()))});
  // Binary mode keeps the line ends as written, which is what the comparison is about.
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // Each line break becomes CR LF, and a text without a final one gets it. Hand 11 keeps its blank
  // line, hand 12 gains an ending, hand 13 gets no second one, and hand 14 is left out by the
  // stake filter.
  EXPECT_EQ(bytes.str(), "Hand 11\r\nline\r\n\r\nHand 12\r\nHand 13\r\n");
  EXPECT_EQ(dialog.download_button()->text(), "Scarica");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velmarn
