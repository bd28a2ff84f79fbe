// Automatic import: the folder map's readers, the pollers (baseline, new and
// grown files, a failed import tried again), and the window's switch with
// its status label and reloads.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/auto_import.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/dialogs/settings_dialog.h"
#include "cache_data/post_import_stats_refresh.h"
#include "database/import_controller.h"
#include "database/preferences_storage.h"
#include "import_window/import_window_support.h"
#include "support/detached_workers_wait.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using nlohmann::ordered_json;
using testing::pump_until;
using testing::RecordedBoxes;
using testing::stored_hands;
using testing::TempDir;
using testing::write_file;

TEST(AutoImportFolders, ReadersDropBadEntriesAndRepeats) {
  const auto networks = SettingsDialog::networks_from_json(ordered_json::parse(R"({
      "ACR": "/hh/acr",
      "Altro": ["/hh/b", "", "/hh/a"],
      "PokerStars Network": ["/hh/a", "/hh/c"]})"));
  ASSERT_EQ(networks.size(), 2u);
  EXPECT_EQ(networks[0].first, "Altro");
  EXPECT_EQ(networks[1].second, QStringList({"/hh/a", "/hh/c"}));
  EXPECT_EQ(SettingsDialog::flat_paths(networks), QStringList({"/hh/b", "/hh/a", "/hh/c"}));
  EXPECT_TRUE(SettingsDialog::networks_from_json(ordered_json::array({"/hh"})).empty());
  EXPECT_TRUE(SettingsDialog::networks_from_json(nullptr).empty());
}

class AutoImportTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    if (!VELMARN_ENGINE_BUILT) GTEST_SKIP() << "engine not part of this tree";
    DatabaseTest::SetUp();
    install_post_import_stats_refresh();
    m_sessions = testing::generated_sessions(47, 36);  // three files of 12
  }
  void TearDown() override {
    AutoImportWorker::set_default_scan_interval(AutoImportWorker::DEFAULT_SCAN_INTERVAL);
    register_post_import_refresh({});
    // The window's rebuild worker may still be on an imported player.
    testing::finish_detached_workers();
    DatabaseTest::TearDown();
  }
  std::filesystem::path file(int n) const { return m_folder.path() / ("table_" + std::to_string(n) + ".txt"); }

  testing::PrivateProgramRoot m_root;
  TempDir m_folder{"auto_import"};
  std::vector<hhgen::GeneratedFile> m_sessions;
};

struct Outcome {
  int imported, duplicates, errors, unsupported;
};

TEST_F(AutoImportTest, NewAndGrownFilesImportOnlyTheirHandsAndAFailedImportIsTriedAgain) {
  // Stored and present before switch-on: the baseline.
  write_file(file(1), m_sessions[0].content);
  ASSERT_EQ(import_all_hands_from_directory(m_folder.path()).imported, 12);
  // Present but not stored: imported with the folder at the first trigger.
  write_file(file(2), testing::first_hands(m_sessions[1], 4));

  AutoImportWorker::set_default_scan_interval(std::chrono::milliseconds(200));
  AutoImportWorker worker(QString::fromStdString(m_folder.path().string()));
  EXPECT_EQ(worker.known_files().size(), 2u);
  std::vector<Outcome> outcomes;
  QStringList errors;
  QObject::connect(&worker, &AutoImportWorker::import_completed,
                   [&](int i, int d, int e, int u) { outcomes.push_back({i, d, e, u}); });
  QObject::connect(&worker, &AutoImportWorker::import_error,
                   [&](const QString& m) { errors << m; });
  worker.start_monitoring();
  pump_until([] { return false; }, 700);
  EXPECT_TRUE(outcomes.empty()) << "files of the baseline trigger nothing";

  // A new file: the whole folder goes through the import, its stored hands skipped.
  write_file(file(3), m_sessions[2].content);
  ASSERT_TRUE(pump_until([&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes.back().imported, 16);
  EXPECT_EQ(outcomes.back().duplicates, 12);
  EXPECT_EQ(stored_hands(), 28);

  // A grown file: only its new hands are new.
  write_file(file(2), m_sessions[1].content.substr(testing::first_hands(m_sessions[1], 4).size(),
                                                   testing::first_hands(m_sessions[1], 9).size() -
                                                       testing::first_hands(m_sessions[1], 4).size()),
             true);
  ASSERT_TRUE(pump_until([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes.back().imported, 5);
  EXPECT_EQ(outcomes.back().duplicates, 28);

  {
    // The server goes away: the poll's import fails...
    testing::UnreachableServer down;
    write_file(file(2),
               m_sessions[1].content.substr(testing::first_hands(m_sessions[1], 9).size()), true);
    ASSERT_TRUE(pump_until([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(outcomes.size(), 2u);
  }
  // ...and the next good poll imports its hands, though the file did not change again.
  ASSERT_TRUE(pump_until([&] { return outcomes.size() == 3; }));
  EXPECT_EQ(outcomes.back().imported, 3);
  EXPECT_EQ(stored_hands(), 36);
  EXPECT_EQ(worker.known_files().size(), 5u);  // the baseline's two, then one pair per trigger

  worker.stop_monitoring();
  ASSERT_TRUE(worker.wait(5000));
}

// Closes the settings dialog that a command runs modally, once it shows.
void reject_settings_dialog_when_shown(bool& seen) {
  auto* timer = new QTimer();
  QObject::connect(timer, &QTimer::timeout, [timer, &seen] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<SettingsDialog*>(w); dialog && dialog->isVisible()) {
        seen = true;
        dialog->reject();
        timer->deleteLater();
      }
    }
  });
  timer->start(20);
}

TEST_F(AutoImportTest, TheSwitchWithoutFoldersOpensTheSettingsAndStaysOff) {
  RecordedBoxes boxes;
  VelmarnMainWindow window;
  window.show();
  QAction* action = window.ui()->actionAuto_Import;
  QLabel* label = window.auto_import_status_label();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), " 🔴 Auto Import non attivo");

  bool settings_shown = false;
  reject_settings_dialog_when_shown(settings_shown);
  action->setChecked(true);
  EXPECT_TRUE(settings_shown);
  EXPECT_EQ(boxes.messages,
            QStringList{"Auto Import: Nessun percorso configurato.\nConfigura i percorsi in "
                        "Impostazioni -> Auto Import, poi riprova."});
  EXPECT_FALSE(action->isChecked());
  EXPECT_TRUE(window.auto_import_workers().isEmpty());
  EXPECT_EQ(label->text(), " 🔴 Auto Import non attivo");
}

// The program's own interval: hands written into a watched folder appear in
// the hands panel within one poll plus the import's time.
TEST_F(AutoImportTest, HandsWrittenIntoTheFolderReachTheHandsPanelWithinOnePoll) {
  RecordedBoxes boxes;
  const QString folder = QString::fromStdString(m_folder.path().string());
  set_preference(AUTO_IMPORT_NETWORKS_KEY,
                 ordered_json{{"PokerStars Network", {folder.toStdString(), folder.toStdString()}},
                              {"ACR", ordered_json::array()}});
  VelmarnMainWindow window;
  window.show();
  window.ui()->dateComboBox->setCurrentText("Overall");
  QAction* action = window.ui()->actionAuto_Import;
  action->setChecked(true);
  ASSERT_EQ(window.auto_import_workers().size(), 1);
  EXPECT_EQ(window.auto_import_workers().front()->scan_interval(),
            AutoImportWorker::DEFAULT_SCAN_INTERVAL);
  QLabel* label = window.auto_import_status_label();
  EXPECT_EQ(label->text(), "🟢 Auto Import ATTIVO | Importate: 0");
  EXPECT_EQ(label->toolTip(), "Percorsi monitorati:\n" + folder);
  // Its first poll runs at once and finds nothing new.
  pump_until([] { return false; }, 300);

  QElapsedTimer since_written;
  write_file(file(1), m_sessions[0].content);
  since_written.start();
  const QTableWidget* hands = window.ui()->handsTableWidget;
  ASSERT_TRUE(pump_until([&] { return hands->rowCount() > 0; }, 60000));
  const qint64 took = since_written.elapsed();
  std::printf("hands in the panel %lld ms after they were written\n", static_cast<long long>(took));
  EXPECT_LT(took, AutoImportWorker::DEFAULT_SCAN_INTERVAL.count() + 20000);
  EXPECT_EQ(window.auto_import_imported_total(), 12);
  EXPECT_EQ(label->text(), "🟢 Auto Import ATTIVO | Importate: 12");
  EXPECT_TRUE(boxes.messages.isEmpty());

  action->setChecked(false);
  EXPECT_TRUE(window.auto_import_workers().isEmpty());
  EXPECT_EQ(label->text(), " 🔴 Auto Import non attivo");
  window.close();
}

// A poll whose import fails as a whole (the server is down) is said as such
// and tried again at every poll, and counts no hand as an error; a hand
// caught half written fails its import, and once a later poll stores it
// there is no error left.
TEST_F(AutoImportTest, FailedPollsAndHandsStoredLaterAreNoErrors) {
  RecordedBoxes boxes;
  const QString folder = QString::fromStdString(m_folder.path().string());
  set_preference(AUTO_IMPORT_NETWORKS_KEY, ordered_json{{"PokerStars Network", {folder.toStdString()}}});
  AutoImportWorker::set_default_scan_interval(std::chrono::milliseconds(200));
  VelmarnMainWindow window;
  window.show();
  QAction* action = window.ui()->actionAuto_Import;
  action->setChecked(true);
  ASSERT_EQ(window.auto_import_workers().size(), 1);
  QLabel* label = window.auto_import_status_label();
  const QString lead = QStringLiteral("🟢 Auto Import ATTIVO | Importate: ");
  int failed_polls = 0;
  QObject::connect(window.auto_import_workers().front(), &AutoImportWorker::import_error, &window,
                   [&] { ++failed_polls; });
  {
    testing::UnreachableServer down;
    write_file(file(1), m_sessions[0].content);
    ASSERT_TRUE(pump_until([&] { return failed_polls >= 3; }));
    EXPECT_EQ(window.auto_import_errors_total(), 0);
    EXPECT_EQ(label->text(), lead + "0  |  Database non raggiungibile");
  }
  ASSERT_TRUE(pump_until([&] { return window.auto_import_imported_total() == 12; }));
  EXPECT_EQ(label->text(), lead + "12");

  const std::string four = testing::first_hands(m_sessions[1], 4);
  const std::string five = testing::first_hands(m_sessions[1], 5);
  const std::string half = five.substr(0, four.size() + (five.size() - four.size()) / 2);
  write_file(file(2), half);
  ASSERT_TRUE(pump_until([&] { return window.auto_import_imported_total() == 16; }));
  EXPECT_EQ(window.auto_import_errors_total(), 1);
  EXPECT_EQ(label->text(), lead + "16  |  Errori: 1");
  write_file(file(2), five.substr(half.size()), true);
  ASSERT_TRUE(pump_until([&] { return window.auto_import_imported_total() == 17; }));
  EXPECT_EQ(window.auto_import_errors_total(), 0);
  EXPECT_EQ(label->text(), lead + "17");
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join(" | ").toStdString();
  action->setChecked(false);
  window.close();
}

}  // namespace
}  // namespace velmarn
