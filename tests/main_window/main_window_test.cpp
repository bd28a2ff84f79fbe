// The window's construction, queues, filters and hero, money display and the
// application's exception boundary.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QTranslator>

#include <stdexcept>

#include "GUI/application.h"
#include "GUI/database_menu_handler.h"
#include "config/paths.h"

#include <QApplication>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <filesystem>
#include "GUI/dialogs/_main_window_models.h"
#include "GUI/session_chart.h"
#include "cache_data/main_stats_cache.h"
#include "config/colors.h"
#include "database/connection_pool.h"
#include "database/player_hand_results.h"
#include "import_window/import_window_support.h"
#include "main_window_test_support.h"
#include "shared/alias_resolver.h"
#include "support/log_capture.h"

namespace velmarn {
namespace {

using testing::open_loaded_window;
using testing::RecordingWindow;
using testing::UnreachableServer;
using testing::run_refresh;
using testing::wait_until;

// Entries come back in list order, so comparing the result with an expected list checks the order
// of the entries as well as their presence.
QStringList items(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

// The expected lists in the tests match these labels by position: hand count first, then profit
// and EV, then the bb/100 figures and deviations, and the run index last. A label added or moved
// here shifts each of those lists, and the count of 10 used for the all-"--" state.
QStringList win_rate_texts(const Ui_MainWindow& ui) {
  QStringList out;
  for (const QLabel* l : {ui.TotalHandValue, ui.totalProfitValue, ui.netWonEvValue, ui.bb100Value,
                          ui.evbb100Value, ui.wonShowdownbb100Value, ui.wonNonShowdownbb100Value,
                          ui.stdDevbb100Value, ui.stdDevEVbb100Value, ui.RunValue}) {
    out << l->text();
  }
  return out;
}

// Adds nothing to the database fixture and only gives these tests their own suite name. The tests
// further down that touch no database use plain TEST instead.
class MainWindowTest : public testing::DatabaseTest {};

// The window is built directly rather than through open_loaded_window, so the checks see the state
// before the startup loading has filled anything.
TEST_F(MainWindowTest, ConstructionLeavesThePanelsEmptyUntilTheStartupQueue) {
  RecordingWindow window;
  Ui_MainWindow& ui = *window.ui();
  EXPECT_TRUE(window.is_ready());
  EXPECT_EQ(window.windowTitle(), "Velmarn");
  EXPECT_EQ(win_rate_texts(ui), QStringList(10, "--"));
  EXPECT_EQ(ui.sessionsTableWidget->rowCount(), 0);
  EXPECT_EQ(ui.handsTableWidget->rowCount(), 0);
  // isHidden() is asked rather than isVisible(): this window is never shown, and a child of an
  // unshown window is not visible whatever its own setting.
  EXPECT_TRUE(ui.dateEditFrom->isHidden());
  // The period list replaced, "Questo mese" current; the chart in the
  // "Grafico" tab, which is selected; the placeholder gone.
  EXPECT_EQ(items(ui.dateComboBox), QStringList({"Overall", "Oggi", "Questo mese", "Quest'anno",
                                                 "Ultime 50k mani", "Custom Date"}));
  EXPECT_EQ(ui.dateComboBox->currentText(), "Questo mese");
  EXPECT_EQ(ui.tabWidget->tabText(ui.tabWidget->currentIndex()), "Grafico");
  ASSERT_NE(window.session_chart(), nullptr);
  EXPECT_EQ(ui.chartPlaceholder, nullptr);
  EXPECT_EQ(window.session_chart()->parentWidget(), ui.chartGroupBox);
  // These compare pointers: the window's member must be the very action of the form, so that
  // enabling or triggering one acts on the other.
  EXPECT_EQ(window.actionCrea_Database, ui.actionCrea_Database);
  EXPECT_EQ(window.actionImpostazione_Database, ui.actionImpostazione_Database);
  EXPECT_FALSE(ui.actionAuto_Import->isChecked());
  EXPECT_FALSE(ui.actionAvvia_HUD->isChecked());
  ASSERT_NE(window.rebuild_worker(), nullptr);
  EXPECT_TRUE(window.rebuild_worker()->isRunning());
  // No hands: nothing to rebuild the empty cache from.
  EXPECT_EQ(window.full_rebuild_worker(), nullptr);
  window.close();
  // Closing must leave no worker behind; the same accessor returned a running one just before.
  EXPECT_EQ(window.rebuild_worker(), nullptr);
}

TEST_F(MainWindowTest, EmptyDatabaseEndsTheStartupWithNoPanelFilled) {
  ::testing::internal::CaptureStdout();
  // The capture has to start before the window opens, because the line looked for is printed
  // during the startup loading.
  auto window = open_loaded_window();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[INFO] Startup loading completato"), std::string::npos) << out;
  Ui_MainWindow& ui = *window->ui();
  // The player list has no catch-all entry, so it is really empty, while the stake and room lists
  // keep "Tutti" and "Tutte" even without data.
  EXPECT_EQ(items(ui.playerComboBox), QStringList());
  EXPECT_EQ(items(ui.stakeComboBox), QStringList({"Tutti"}));
  EXPECT_EQ(items(ui.PokerRoomcomboBox), QStringList({"Tutte"}));
  EXPECT_FALSE(window->get_dynamic_hero());
  EXPECT_EQ(win_rate_texts(ui), QStringList(10, "--"));
  EXPECT_EQ(ui.handsTableWidget->rowCount(), 0);
  EXPECT_EQ(ui.sessionsTableWidget->rowCount(), 0);
  EXPECT_TRUE(window->session_chart()->rows().empty());
}

// A server that cannot be reached leaves every panel empty: the status bar
// says why instead of showing an empty database.
TEST_F(MainWindowTest, AnUnreachableServerIsSaidInTheStatusBar) {
  // Declared before the window, because the window already meets the server in its constructor:
  // the message is expected right after construction, with no event loop run.
  UnreachableServer down;
  RecordingWindow window;
  const QString text = window.statusBar()->currentMessage();
  EXPECT_TRUE(text.startsWith(QString::fromUtf8("✗ Database non disponibile: "))) << text.toStdString();
  EXPECT_TRUE(text.contains("Connection refused")) << text.toStdString();
  // The reason shown comes from the failed connection and may span several lines, while the status
  // bar has room for one.
  EXPECT_FALSE(text.contains('\n'));
  window.close();
  down.restore();
}

// A hovered menu entry sends a status tip, which clears the message: the
// line must come back, yet give way to every later message while it shows.
TEST_F(MainWindowTest, TheUnreachableServerLineOutlastsStatusTips) {
  UnreachableServer down;
  RecordingWindow window;
  // The window is really shown here, since isVisible() on the label is true only when its parents
  // are visible too.
  window.show();
  QLabel* line = window.database_status_label();
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->text().startsWith(QString::fromUtf8("✗ Database non disponibile: ")));
  EXPECT_FALSE(line->isVisible());  // the message itself shows
  QStatusTipEvent tip{QString()};
  // An empty tip replaces the current message with an empty one. sendEvent delivers it at once, so
  // the next checks need no event loop.
  QApplication::sendEvent(&window, &tip);
  EXPECT_EQ(window.statusBar()->currentMessage(), "");
  EXPECT_TRUE(line->isVisible());
  window.statusBar()->showMessage("Importazione completata", 5000);
  EXPECT_FALSE(line->isVisible());
  // Ends the message by hand instead of waiting out its 5000 ms timeout.
  window.statusBar()->clearMessage();
  EXPECT_TRUE(line->isVisible());
  // The server has to be back before the refresh below, otherwise the refresh would fail to
  // connect again and the line would stay.
  down.restore();
  // New data: the server answers again and the line goes.
  window.refresh_after_data_change();
  EXPECT_EQ(window.database_status_label(), nullptr);
  window.close();
}

// The folders of "Avvia HUD" and "Auto Import" are stored in the database:
// when it is down the user is told so, not sent to import first.
TEST_F(MainWindowTest, AnUnreachableServerIsSaidWhenStartingTheHudOrAutoImport) {
  UnreachableServer down;
  testing::RecordedBoxes boxes;
  RecordingWindow window;
  window.ui()->actionAvvia_HUD->trigger();
  window.ui()->actionAuto_Import->trigger();
  // One message for each trigger, in trigger order. ASSERT stops the test here if the count is
  // wrong, because the entries are indexed below.
  ASSERT_EQ(boxes.messages.size(), 2) << boxes.messages.join(" | ").toStdString();
  const QString why = "Database non raggiungibile: impossibile leggere le cartelle Hand History "
                      "configurate.\n\n";
  EXPECT_TRUE(boxes.messages[0].startsWith("Avvia HUD: " + why)) << boxes.messages[0].toStdString();
  EXPECT_TRUE(boxes.messages[1].startsWith("Auto Import: " + why)) << boxes.messages[1].toStdString();
  for (const QString& m : boxes.messages) EXPECT_TRUE(m.contains("Connection refused"));
  // A refused start must leave no trace: both actions end unchecked, with no HUD running and no
  // import worker.
  EXPECT_FALSE(window.hud_running());
  EXPECT_FALSE(window.ui()->actionAvvia_HUD->isChecked());
  EXPECT_FALSE(window.ui()->actionAuto_Import->isChecked());
  EXPECT_TRUE(window.auto_import_workers().isEmpty());
  window.close();
  down.restore();
}

TEST_F(MainWindowTest, HeroResolutionAndAliases) {
  {
    auto conn = get_postgres_connection();
    // The names probe the edges of the anonymous pattern. '0a1b2c3d', eight lowercase hex digits,
    // counts as anonymous; '0A1B2C3D' in upper case and '0a1b2c3' with seven digits do not, and
    // must appear in the list.
    for (const char* row : {"('1', 'zed')", "('1', '0a1b2c3d')", "('2', 'bob')", "('2', 'amy')",
                            "('3', '0A1B2C3D')", "('3', '0a1b2c3')"}) {
      conn->exec(std::string("INSERT INTO players (hand_id, name) VALUES ") + row);
    }
    // One alias for each case: 'Bobs' has two listed members, 'Solo' has only one, and 'Ghost'
    // names 'nobody', who is in no hand.
    conn->exec(
        "INSERT INTO player_aliases (alias_name, player_names) VALUES"
        " ('Bobs', '[\"bob\", \"amy\"]'), ('Solo', '[\"zed\"]'), ('Ghost', '[\"bob\", \"nobody\"]')");
    conn->commit();
  }
  // The rows were written by direct SQL, so whatever is cached has to be dropped before the window
  // reads its lists.
  invalidate_cache();
  auto window = open_loaded_window();
  Ui_MainWindow& ui = *window->ui();
  // Anonymous names are never listed; the alias of two listed members is
  // offered, the one-member and the incomplete aliases are not.
  EXPECT_EQ(items(ui.playerComboBox),
            QStringList({"0A1B2C3D", "0a1b2c3", "amy", "bob", "zed", "[Alias] Bobs"}));
  // findText gives -1 for a missing entry, which would clear the selection and make the next check
  // fail.
  ui.playerComboBox->setCurrentIndex(ui.playerComboBox->findText("[Alias] Bobs"));
  EXPECT_EQ(window->get_dynamic_hero(), QString("[Alias] Bobs"));
  EXPECT_EQ(window->get_players_for_alias("[Alias] Bobs"), QStringList({"bob", "amy"}));
  // A single member resolves to the whole alias, in the stored order of the alias and not sorted.
  // 'zed' stands alone although 'Solo' names him.
  EXPECT_EQ(window->get_players_for_alias("amy"), QStringList({"bob", "amy"}));
  EXPECT_EQ(window->get_players_for_alias("zed"), QStringList({"zed"}));
  // With the text empty no player is chosen, so the hero has to come from the hand or the
  // database.
  ui.playerComboBox->setEditText("");
  // The first non-anonymous player of the hand, else of the database.
  EXPECT_EQ(window->get_dynamic_hero(QString("1")), QString("zed"));
  // Hand 2 holds 'bob' and 'amy': the result is the first by name, not the first inserted. Hand 99
  // does not exist, so the next call falls back to the first player of the whole list.
  EXPECT_EQ(window->get_dynamic_hero(QString("2")), QString("amy"));
  EXPECT_EQ(window->get_dynamic_hero(QString("99")), QString("0A1B2C3D"));
  EXPECT_EQ(window->get_dynamic_hero(), QString("0A1B2C3D"));
  // This text means no choice, just like an empty one, and must not be taken for a player's name.
  ui.playerComboBox->setEditText("Tutti i players");
  EXPECT_EQ(window->get_dynamic_hero(QString("1")), QString("zed"));
}

TEST_F(MainWindowTest, TheMostActivePlayerComesFromTheMoneyResultsElseFromACount) {
  auto exec = [](const std::string& sql) {
    auto conn = get_postgres_connection();
    conn->exec(sql);
    conn->commit();
  };
  // The hands per player are amy 2, bob 3 and the anonymous name 4. The anonymous one leads the
  // count but must not be selected, so counting gives bob.
  exec(
      "INSERT INTO players (hand_id, name) VALUES ('1', 'amy'), ('2', 'amy'), ('1', 'bob'),"
      " ('2', 'bob'), ('3', 'bob'), ('4', '0a1b2c3d'), ('5', '0a1b2c3d'), ('6', '0a1b2c3d'),"
      " ('7', '0a1b2c3d')");
  // Each call drops the cache and opens a new window, so the preselection is worked out afresh
  // from the current rows.
  auto selected = [] {
    invalidate_cache();
    auto window = open_loaded_window();
    return window->ui()->playerComboBox->currentText();
  };
  EXPECT_EQ(selected(), "bob");  // no money results yet: counted
  rebuild_main_stats_cache_all_players();
  // Read from the rows (here made to say amy), as long as every listed player has one.
  exec("UPDATE main_stats_cache SET seated_hands = 10 WHERE player_name = 'amy'");
  EXPECT_EQ(selected(), "amy");
  // With bob's row invalid the results no longer cover every listed player, so the choice goes
  // back to the count, 3 against 2, even though amy's row still says 10.
  exec("UPDATE main_stats_cache SET is_valid = FALSE WHERE player_name = 'bob'");
  EXPECT_EQ(selected(), "bob");
}

TEST_F(MainWindowTest, CustomDatesStartFromTheLastSevenDays) {
  auto window = open_loaded_window();
  Ui_MainWindow& ui = *window->ui();
  // Read once, so that the expected dates below all start from the same day.
  const QDate today = QDate::currentDate();
  ui.dateComboBox->setCurrentText("Custom Date");
  EXPECT_FALSE(ui.dateEditFrom->isHidden());
  EXPECT_FALSE(ui.labelDateTo->isHidden());
  EXPECT_EQ(ui.dateEditFrom->date(), today.addDays(-7));
  EXPECT_EQ(ui.dateEditTo->date(), today);
  // Moves the start away from the default, so that the last check can tell a fresh reset to seven
  // days from a range kept from before.
  ui.dateEditFrom->setDate(today.addDays(-30));
  ui.dateComboBox->setCurrentText("Overall");
  EXPECT_TRUE(ui.dateEditFrom->isHidden());
  EXPECT_TRUE(ui.labelDateTo->isHidden());
  ui.dateComboBox->setCurrentText("Custom Date");
  EXPECT_EQ(ui.dateEditFrom->date(), today.addDays(-7));
}

TEST_F(MainWindowTest, DatabaseWithoutHandsTableZeroesThePanels) {
  auto window = open_loaded_window();
  Ui_MainWindow& ui = *window->ui();
  // Both panels get made-up content first; otherwise the zeroes expected below could not be told
  // from panels that were never touched.
  ui.TotalHandValue->setText("12");
  ui.handsTableWidget->setRowCount(3);
  {
    auto conn = get_postgres_connection();
    // CASCADE also drops what depends on the table, which PostgreSQL would otherwise refuse to
    // leave behind. The commit makes the drop visible to the connections used by the window.
    conn->exec("DROP TABLE hands CASCADE");
    conn->commit();
  }
  ::testing::internal::CaptureStdout();
  // The check for the table runs within this change, so output and panels are read straight after
  // it, without waiting for a queue.
  ui.dateComboBox->setCurrentText("Overall");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[WARNING] Database senza schema: skip caricamento dati"), std::string::npos);
  EXPECT_EQ(ui.TotalHandValue->text(), "0");
  EXPECT_EQ(ui.handsTableWidget->rowCount(), 0);
  EXPECT_EQ(window->statusBar()->currentMessage(),
            "Database non inizializzato: importa mani per creare le tabelle");
  // The load must stop before anything is queued, since a queued step would query the dropped
  // table.
  EXPECT_TRUE(window->refresh_queue().isEmpty());
}

// The lists follow the data: deleted hands take their stake and room out
// (the choices still offered stay chosen), and another database brings its
// own players, none here, and empty panels.
TEST_F(MainWindowTest, ADeletionOrAnotherDatabaseReloadsTheFilterLists) {
  {
    auto conn = get_postgres_connection();
    // Hand 2 is the one kept later. Deleting hand 1 removes the only 0.10 stake, and deleting hand
    // 3 the only 'coinpoker' hand, while 0.25 and 'pokerstars' survive through hand 2.
    conn->exec("INSERT INTO hands (hand_id, date, stake, room, is_short_deck, game_type) VALUES"
               " ('1', LOCALTIMESTAMP, 0.10, 'pokerstars', false, 'HOLDEM'),"
               " ('2', LOCALTIMESTAMP, 0.25, 'pokerstars', false, 'HOLDEM'),"
               " ('3', LOCALTIMESTAMP, 0.25, 'coinpoker', true, 'SHORT')");
    for (const char* row : {"('1', 'amy')", "('2', 'amy')", "('2', 'bob')", "('3', 'bob')"}) {
      conn->exec(std::string("INSERT INTO players (hand_id, name) VALUES ") + row);
      // Reuses the players tuple by inserting the amount before its closing parenthesis: "('1',
      // 'amy')" becomes "('1', 'amy', 1)".
      conn->exec(std::string("INSERT INTO pnl (hand_id, player, pnl) VALUES ") +
                 std::string(row).insert(std::string(row).size() - 1, ", 1"));
    }
    // Runs on the same connection before the commit, so it sees the rows just inserted and is
    // committed together with them.
    refill_all_player_hand_results(*conn);
    conn->commit();
  }
  auto window = open_loaded_window();
  Ui_MainWindow& ui = *window->ui();
  EXPECT_EQ(items(ui.stakeComboBox), QStringList({"Tutti", "0.10", "0.25"}));
  EXPECT_EQ(items(ui.PokerRoomcomboBox), QStringList({"Tutte", "CoinPoker", "PokerStars"}));
  run_refresh(*window, [&] {
    ui.dateComboBox->setCurrentText("Overall");
    ui.playerComboBox->setCurrentText("bob");
    ui.stakeComboBox->setCurrentText("0.25");
  });
  // Bob sits in hands 2 and 3, both at 0.25.
  EXPECT_EQ(ui.TotalHandValue->text(), "2");
  {
    auto conn = get_postgres_connection();
    // The hands go last, after the tables whose rows refer to them by hand_id.
    for (const char* table : {"pnl", "players", "hands"}) {
      conn->exec(std::string("DELETE FROM ") + table + " WHERE hand_id IN ('1', '3')");
    }
    // The derived results are filled again after the deletion, or they would still hold the rows
    // of hands 1 and 3.
    refill_all_player_hand_results(*conn);
    conn->commit();
  }
  // As the deletion dialog ends.
  run_refresh(*window, [&] { window->refresh_after_data_change(); });
  EXPECT_EQ(items(ui.stakeComboBox), QStringList({"Tutti", "0.25"}));
  EXPECT_EQ(items(ui.PokerRoomcomboBox), QStringList({"Tutte", "PokerStars"}));
  EXPECT_EQ(ui.playerComboBox->currentText(), "bob");
  EXPECT_EQ(ui.stakeComboBox->currentText(), "0.25");
  // Only hand 2 is left for bob at 0.25.
  EXPECT_EQ(ui.TotalHandValue->text(), "1");
  // Makes sure the table has rows now, so that the 0 expected after the switch proves it was
  // emptied.
  ASSERT_GT(ui.handsTableWidget->rowCount(), 0);

  // Another database, empty: as the database menu announces it.
  testing::TestDatabase other;
  run_refresh(*window, [&] { emit window->database_menu_handler()->database_changed(); });
  EXPECT_EQ(items(ui.playerComboBox), QStringList());
  EXPECT_EQ(items(ui.stakeComboBox), QStringList({"Tutti"}));
  EXPECT_EQ(items(ui.PokerRoomcomboBox), QStringList({"Tutte"}));
  EXPECT_EQ(ui.TotalHandValue->text(), "0");
  EXPECT_EQ(ui.handsTableWidget->rowCount(), 0);
  EXPECT_TRUE(window->session_chart()->rows().empty());
  // 'other' is declared after the window and so is destroyed before it; closing here happens while
  // that database still exists.
  window->close();
}

TEST(MoneyDisplay, TextsAndColours) {
  struct Case {
    double value;
    const char* text;
    const char* label_style;  // _set_colored_text
    const char* item_colour;  // table items; "" for the default colour
  };
  const Case cases[] = {
      {-12.5, "€-12.50", "color: #ef5350;", "#ef5350"},
      {0.0, "€0.00", "", ""},
      {3.456, "€3.46", "color: #4caf50;", "#4caf50"},
      {1234567.0, "€1234567.00", "color: #4caf50;", "#4caf50"},
  };
  QLabel label;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(money_text(c.value), QString::fromUtf8(c.text));
    // The item is never given to a table, which would own it, so the test has to delete it.
    std::unique_ptr<QTableWidgetItem> item(colored_table_item(money_text(c.value), c.value));
    // The item keeps the unrounded number beside its text: 3.456 stays in the user role while the
    // cell reads "€3.46".
    EXPECT_EQ(item->data(Qt::UserRole).toDouble(), c.value);
    if (*c.item_colour) {
      EXPECT_EQ(item->foreground().color(), QColor(c.item_colour));
    } else {
      // NoBrush is the style of a foreground that was never set, so the cell keeps the default
      // text colour.
      EXPECT_EQ(item->foreground().style(), Qt::NoBrush);
    }
  }
  // The shared money colour counts 0 as a gain.
  EXPECT_EQ(profit_color(0.0), "#4caf50");
  EXPECT_EQ(profit_color(-0.01), "#ef5350");
}

TEST_F(MainWindowTest, HeaderLabelsTakeAndDropColours) {
  RecordingWindow window;
  Ui_MainWindow& ui = *window.ui();
  struct Case {
    double value;
    const char* style;
  };
  // The same label goes through a loss, zero and a gain in that order, so the zero has to remove
  // the red left by the loss.
  for (const Case& c : {Case{-12.5, "color: #ef5350;"}, Case{0.0, ""}, Case{7.0, "color: #4caf50;"}}) {
    window._set_colored_text(ui.totalProfitValue, money_text(c.value), c.value);
    EXPECT_EQ(ui.totalProfitValue->styleSheet(), c.style);
  }
  StatisticsResult r;
  r.total_hands = 1234567;
  r.total_profit = -12.5;
  r.total_ev = 0.0;
  r.avg_stake = 0.5;
  r.bb_100 = -2.0;
  r.evbb_100 = 1.0;
  r.run_index = 0.123;
  window._apply_stats_to_ui(r);
  // The hand count is grouped with commas, and 0.123 is rounded to "0.12". The four "--" in the
  // middle belong to the showdown rates and the deviations, which are not set in this result.
  EXPECT_EQ(win_rate_texts(ui), QStringList({"1,234,567", "€-12.50", "€0.00", "-2.00", "1.00", "--",
                                             "--", "--", "--", "0.12"}));
  EXPECT_EQ(ui.totalProfitValue->styleSheet(), "color: #ef5350;");
  EXPECT_EQ(ui.netWonEvValue->styleSheet(), "");
  EXPECT_EQ(ui.evbb100Value->styleSheet(), "color: #4caf50;");
  // A stake of 0: no rates, uncoloured.
  r.avg_stake = 0.0;
  window._apply_stats_to_ui(r);
  EXPECT_EQ(ui.bb100Value->text(), "--");
  EXPECT_EQ(ui.bb100Value->styleSheet(), "");
  // The empty display leaves no colour behind.
  window._update_error_statistics_display();
  // The count and the two amounts become zeroes, while the seven rates read "--", because a rate
  // over no hands has no value.
  EXPECT_EQ(win_rate_texts(ui),
            QStringList({"0", "€0.00", "€0.00", "--", "--", "--", "--", "--", "--", "--"}));
  EXPECT_EQ(ui.totalProfitValue->styleSheet(), "");
}

TEST(ApplicationBoundary, AnExceptionInASlotIsLoggedAndTheLoopGoesOn) {
  velmarn::testing::LogCapture logs(MAIN_LOGGER);
  bool later = false;
  QTimer::singleShot(0, [] { throw std::runtime_error("guasto nel gestore"); });
  // Fires after the throwing timer, so it can set the flag only if the event loop has survived the
  // exception.
  QTimer::singleShot(5, [&later] { later = true; });
  EXPECT_TRUE(wait_until([&] { return later; }, 5000));
  const auto lines = logs.matching("Eccezione non gestita");
  // The exception must be logged exactly once, and the line has to carry both its type and its
  // text.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("std::runtime_error: guasto nel gestore"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace velmarn

namespace velmarn {
namespace {

// Qt's own texts (the Yes and No of every question, the file dialogs)
// follow the program's Italian once the translations are installed.
TEST(QtTranslations, StandardButtonsSpeakItalian) {
  // Keeps the untranslated text, which translate() returns when no translator has an entry; the
  // last check compares with it.
  const QString yes = QStringLiteral("&Yes");
  QTranslator* translator = install_qt_translations(*QCoreApplication::instance());
  if (!translator) GTEST_SKIP() << "Qt's Italian translations are not installed";
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString::fromUtf8("&Sì"));
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
  // Taken out before it is deleted, since the application still refers to it. Left installed, it
  // would also change the button texts for later tests in the same process.
  QCoreApplication::removeTranslator(translator);
  delete translator;
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), yes);
}

TEST(ApplicationIcon, TheDrawnIconElseNone) {
  // The program root is shared by the whole process, so it is saved here and put back at the end
  // for the tests that follow.
  const std::filesystem::path root = program_root();
  if (std::filesystem::exists(root / "assets/icons/dbapp_small.png")) {
    EXPECT_FALSE(_application_icon().isNull());
  }
  // A root without either file: no icon, and no failure.
  const auto empty = std::filesystem::temp_directory_path() / "velmarn_no_icons";
  // An existing directory is no error, so one left over from an earlier run does not matter.
  std::filesystem::create_directories(empty);
  set_program_root(empty);
  EXPECT_TRUE(_application_icon().isNull());
  set_program_root(root);
}

}  // namespace
}  // namespace velmarn
