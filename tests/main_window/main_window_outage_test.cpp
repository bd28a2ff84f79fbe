// The main window when the database server goes away and comes back: every
// read that cannot reach it says so (never "not initialised"), the panels
// show nothing of a selection they could not read, and once the server
// answers the lists are read and every panel follows the hero rule again.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>

#include <memory>

#include "GUI/session_chart.h"
#include "database/connection_pool.h"
#include "import_window/import_window_support.h"
#include "generated_hands_support.h"
#include "main_window_test_support.h"
#include "support/scratch_cluster.h"

namespace velmarn {
namespace {

using testing::open_loaded_window;
using testing::RecordingWindow;
using testing::run_refresh;
using testing::TestDatabase;
using testing::UnreachableServer;
using testing::wait_until;

const QString UNAVAILABLE = QString::fromUtf8("✗ Database non disponibile: ");

std::int64_t count(const std::string& sql) {
  return get_postgres_connection()->exec(sql).scalar<std::int64_t>();
}

std::int64_t count_for(const std::string& sql, const std::string& player) {
  return get_postgres_connection()->exec(sql, player).scalar<std::int64_t>();
}

QStringList items(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

constexpr const char* HANDS_THIS_YEAR =
    "SELECT COUNT(*) FROM pnl p JOIN hands h ON h.hand_id = p.hand_id WHERE p.player = $1"
    " AND date_trunc('year', h.date) = date_trunc('year', LOCALTIMESTAMP)";

// Generated hands whose newest is an hour old, so "Questo mese" and
// "Quest'anno" hold some of them.
void import_recent_hands(long hands) {
  testing::write_and_import(hands, 23);
  testing::move_hands_to_the_last_hour();
}

// Every panel shows the players' hands of this year.
void expect_filled_for_this_year(const VelmarnMainWindow& window, const std::string& player) {
  const Ui_MainWindow& ui = *window.ui();
  const std::int64_t hands = count_for(HANDS_THIS_YEAR, player);
  ASSERT_GT(hands, 0);
  EXPECT_EQ(ui.TotalHandValue->text().remove(','), QString::number(hands));
  EXPECT_EQ(ui.handsTableWidget->rowCount(), std::min<std::int64_t>(hands, 200));
  EXPECT_FALSE(window.session_chart()->rows().empty());
}

class OutageWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!VELMARN_ENGINE_BUILT) return;
    database = new TestDatabase();
    import_recent_hands(200);
  }
  static void TearDownTestSuite() {
    delete database;
    database = nullptr;
  }
  void SetUp() override {
    if (!VELMARN_ENGINE_BUILT) GTEST_SKIP() << "engine not part of this tree yet";
  }
  void TearDown() override { testing::finish_detached_workers(); }
  static TestDatabase* database;
};
TestDatabase* OutageWindowTest::database = nullptr;

TEST_F(OutageWindowTest, StartedWhileTheServerIsDownTheWindowFillsOnceItAnswers) {
  auto down = std::make_unique<UnreachableServer>();
  RecordingWindow window;
  window.set_database_check_interval_ms(100);
  bool started = false;
  bool refreshed = false;
  QObject::connect(&window, &VelmarnMainWindow::startup_loading_finished, [&] { started = true; });
  QObject::connect(&window, &VelmarnMainWindow::refresh_finished, [&] { refreshed = true; });
  window.show();
  ASSERT_TRUE(wait_until([&] { return started; }));
  const Ui_MainWindow& ui = *window.ui();
  EXPECT_TRUE(window.database_unavailable());
  ASSERT_NE(window.database_status_label(), nullptr);
  EXPECT_TRUE(window.database_status_label()->text().startsWith(UNAVAILABLE));
  EXPECT_EQ(items(ui.playerComboBox), QStringList({"Tutti i players"}));
  EXPECT_TRUE(window.session_chart()->rows().empty());
  EXPECT_FALSE(refreshed);

  // The periodic check notices the server: lists, selection and panels follow.
  down->restore();
  ASSERT_TRUE(wait_until([&] { return refreshed; }));
  EXPECT_FALSE(window.database_unavailable());
  EXPECT_EQ(window.database_status_label(), nullptr);
  EXPECT_EQ(window.statusBar()->currentMessage(), "");
  EXPECT_EQ(ui.playerComboBox->currentText(), "Hero");
  EXPECT_EQ(ui.stakeComboBox->count(),
            1 + count("SELECT COUNT(DISTINCT stake) FROM hands"));
  EXPECT_EQ(items(ui.PokerRoomcomboBox), QStringList({"Tutte", "CoinPoker", "PokerStars"}));
  const std::int64_t month = count_for(
      "SELECT COUNT(*) FROM pnl p JOIN hands h ON h.hand_id = p.hand_id WHERE p.player = $1"
      " AND date_trunc('month', h.date) = date_trunc('month', LOCALTIMESTAMP)",
      "Hero");
  ASSERT_GT(month, 0);
  EXPECT_EQ(ui.TotalHandValue->text().remove(','), QString::number(month));
  EXPECT_EQ(ui.handsTableWidget->rowCount(), std::min<std::int64_t>(month, 200));
  EXPECT_FALSE(window.session_chart()->rows().empty());
  window.close();
}

TEST_F(OutageWindowTest, ReadsDuringAnOutageSayTheServerIsUnreachableUntilItAnswers) {
  auto window = open_loaded_window();
  // Only the test's own refreshes look at the server.
  window->set_database_check_interval_ms(600000);
  Ui_MainWindow& ui = *window->ui();
  const std::string other =
      get_postgres_connection()
          ->exec("SELECT player FROM pnl WHERE player <> 'Hero' AND player !~ '^[0-9a-f]{8}$'"
                 " GROUP BY player ORDER BY COUNT(*) DESC, player LIMIT 1")
          .scalar<std::string>();
  ASSERT_GT(ui.handsTableWidget->rowCount(), 0);
  {
    UnreachableServer down;
    struct Change {
      const char* what;
      std::function<void()> run;
    };
    const Change changes[] = {
        {"period", [&] { ui.dateComboBox->setCurrentText("Overall"); }},
        {"player", [&] { ui.playerComboBox->setCurrentText(QString::fromStdString(other)); }},
        {"stake", [&] { ui.stakeComboBox->setCurrentIndex(ui.stakeComboBox->count() - 1); }},
    };
    for (const Change& change : changes) {
      SCOPED_TRACE(change.what);
      window->statusBar()->clearMessage();
      ::testing::internal::CaptureStdout();
      change.run();
      const std::string out = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(out.find("Database senza schema"), std::string::npos) << out;
      const QString message = window->statusBar()->currentMessage();
      EXPECT_TRUE(message.startsWith(UNAVAILABLE)) << message.toStdString();
      EXPECT_TRUE(message.contains("Connection refused")) << message.toStdString();
      EXPECT_TRUE(window->refresh_queue().isEmpty());
      // Nothing on screen claims to be this selection's.
      EXPECT_EQ(ui.TotalHandValue->text(), "0");
      EXPECT_EQ(ui.handsTableWidget->rowCount(), 0);
      EXPECT_EQ(ui.sessionsTableWidget->rowCount(), 0);
      EXPECT_TRUE(window->session_chart()->rows().empty());
    }
  }
  // The next refresh finds the server: the line goes, the chosen player stays.
  run_refresh(*window, [&] {
    ui.stakeComboBox->setCurrentIndex(0);
    ui.dateComboBox->setCurrentText("Quest'anno");
  });
  EXPECT_FALSE(window->database_unavailable());
  EXPECT_EQ(window->database_status_label(), nullptr);
  EXPECT_EQ(ui.playerComboBox->currentText().toStdString(), other);
  expect_filled_for_this_year(*window, other);
}

// A real server stopped and started while the window runs: the pooled
// connections of before the restart are dead, and the first refresh after
// it must not take them for an unreachable server.
TEST(ServerRestartTest, TheFirstRefreshAfterARestartReadsTheDatabase) {
  if (!VELMARN_ENGINE_BUILT) GTEST_SKIP() << "engine not part of this tree yet";
  testing::ScratchCluster cluster;
  testing::ServerOnPort on(cluster.port());
  {
    TestDatabase database;
    import_recent_hands(60);
    auto window = open_loaded_window();
    window->set_database_check_interval_ms(600000);
    Ui_MainWindow& ui = *window->ui();
    const std::string hero = ui.playerComboBox->currentText().toStdString();
    ASSERT_FALSE(hero.empty());

    // Restarted while nothing was read.
    cluster.stop();
    cluster.start();
    run_refresh(*window, [&] { ui.dateComboBox->setCurrentText("Quest'anno"); });
    EXPECT_FALSE(window->database_unavailable());
    expect_filled_for_this_year(*window, hero);

    // Stopped: said; started again: the next refresh reads it.
    cluster.stop();
    ui.dateComboBox->setCurrentText("Overall");
    EXPECT_TRUE(window->database_unavailable());
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith(UNAVAILABLE));
    cluster.start();
    run_refresh(*window, [&] { ui.dateComboBox->setCurrentText("Quest'anno"); });
    EXPECT_FALSE(window->database_unavailable());
    expect_filled_for_this_year(*window, hero);
    window->close();
    window.reset();
    testing::finish_detached_workers();
  }
}

}  // namespace
}  // namespace velmarn
