// The sequence analysis window on the offscreen platform over the fixture
// hands: its rows and labels after "Analizza", the EV total row and low
// sample marks, drill-downs into the "Sample Hands" window, the player field
// and the position list.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>

#include "GUI/GUI_principale.h"
#include "GUI/detached_workers.h"
#include "GUI/dialogs/_sequence_analysis_filters.h"
#include "GUI/dialogs/custom_filter_dialog.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/dialogs/sequence_analysis_dialog.h"
#include "HUD/hand_history_popup.h"
#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "filter_fixtures.h"
#include "reports/report_test_support.h"
#include "shared/alias_resolver.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

// The analysis runs on a worker thread: the event loop until it has shown.
void finish(SequenceAnalysisDialog& dialog) {
  EXPECT_TRUE(testing::wait_until([&] { return !dialog.analysis_running(); }));
}
void analyze(SequenceAnalysisDialog& dialog) {
  dialog.analyze();
  finish(dialog);
}
// A row's drill-down, then the event loop until its hands have been read.
void open_row(SequenceAnalysisDialog& dialog, void (SequenceAnalysisDialog::*open)(int), int row) {
  (dialog.*open)(row);
  EXPECT_TRUE(testing::wait_until([&] { return !dialog.drill_down_running(); }));
}

QStringList row_texts(const QTableWidget* table, int row) {
  QStringList out;
  for (int c = 0; c < table->columnCount(); ++c) {
    out << (table->item(row, c) ? table->item(row, c)->text() : QString());
  }
  return out;
}

class SequenceAnalysisDialogTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    testing::insert_sequence_fixture();
  }
  testing::RecordedMessages boxes;
};

TEST_F(SequenceAnalysisDialogTest, AnalysisShowsTheRowsOfTheHands) {
  SequenceAnalysisDialog dialog(QStringLiteral("Hero"));
  EXPECT_EQ(dialog.windowTitle(), "Analisi Avanzate — Hero");
  EXPECT_EQ(dialog.filters()->player_combo()->currentText(), "Hero");
  EXPECT_EQ(dialog.responses_table()->rowCount(), 0);
  EXPECT_EQ(dialog.frequency_label()->text(), "Frequenza: --");
  EXPECT_EQ(dialog.filters()->get_stat_id(), "cbet_flop");

  dialog.filters()->analyze_button()->click();
  finish(dialog);
  QTableWidget* r = dialog.responses_table();
  EXPECT_EQ(dialog.responses_status()->text(), "Risultati: 8 transizioni trovate");
  ASSERT_EQ(r->rowCount(), 6);
  EXPECT_EQ(row_texts(r, 0), (QStringList{"Call", "-", "--", "25.0%"}));
  EXPECT_EQ(row_texts(r, 1), (QStringList{"Raise", "Call", "--", "25.0%"}));
  // An all-in call has no size shown, in a row of its own.
  EXPECT_EQ(row_texts(r, 3), (QStringList{"Raise", "Call", "--", "12.5%"}));
  EXPECT_EQ(row_texts(r, 5), (QStringList{"Raise", "Raise", "Overpot    (105-200%)", "12.5%"}));
  EXPECT_EQ(dialog.responses_sum()->text(), "Somma percentuali: 100.0%");

  QTableWidget* ev = dialog.ev_table();
  EXPECT_EQ(dialog.ev_status()->text(), "Spot EV: 8 campioni");
  ASSERT_EQ(ev->rowCount(), 5);
  EXPECT_EQ(row_texts(ev, 0), (QStringList{"Bet", "Half Pot   (45-55%)", "4", "50.0%", "-1266.7"}));
  EXPECT_EQ(row_texts(ev, 1), (QStringList{"Bet", "2/3 Pot    (55-70%)", "2", "25.0%", "+100.0"}));
  EXPECT_EQ(ev->item(0, 4)->foreground().color(), QColor("#ff0000"));
  EXPECT_EQ(ev->item(1, 4)->foreground().color(), QColor("#00ff00"));
  EXPECT_EQ(ev->item(0, 2)->toolTip(), "⚠ Sample basso (<20)");
  // Total: the shown EVs weighted by n (the zero-stake hand has none but
  // still counts in its row's n).
  const double total = (-1266.7 * 4 + 100.0 * 2 - 400.0 + 600.0) / 8;
  EXPECT_EQ(row_texts(ev, 4), (QStringList{"Totale", "", "", "",
                                           QString::asprintf("%+.1f", total)}));
  EXPECT_TRUE(ev->item(4, 4)->toolTip().isEmpty());
  EXPECT_EQ(dialog.ev_sum()->text(), "Somma percentuali: 100.0%");
  // No cache rows: the summary stays "--".
  EXPECT_EQ(dialog.frequency_label()->text(), "Frequenza: --");
}

TEST_F(SequenceAnalysisDialogTest, RowsOpenTheirHandsInSampleHands) {
  SequenceAnalysisDialog dialog(QStringLiteral("Hero"));
  analyze(dialog);
  // "Raise" then "Call": every call, the all-in one included.
  open_row(dialog, &SequenceAnalysisDialog::open_response_row, 1);
  auto lists = dialog.list_windows();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(testing::sorted(lists[0]->hand_ids()), (std::vector<std::string>{"S01", "S04", "S05"}));
  // The label goes through the statistics' label rule, as the window does.
  EXPECT_EQ(lists[0]->windowTitle(), "Sample Hands - Cbet Flop -> Raise -> Call (All) - Hero");
  // The all-in call's row lists that hand alone; each click opens one more.
  open_row(dialog, &SequenceAnalysisDialog::open_response_row, 3);
  lists = dialog.list_windows();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1]->hand_ids(), std::vector<std::string>{"S05"});
  EXPECT_EQ(lists[1]->table()->rowCount(), 1);
  // EV row: its sizing; the total row opens nothing.
  open_row(dialog, &SequenceAnalysisDialog::open_ev_row, 0);
  ASSERT_EQ(dialog.list_windows().size(), 3u);
  EXPECT_EQ(testing::sorted(dialog.list_windows()[2]->hand_ids()),
            (std::vector<std::string>{"S01", "S02", "S05", "S07"}));
  EXPECT_EQ(dialog.list_windows()[2]->windowTitle(),
            "Sample Hands - Cbet Flop [Sizing=Half Pot] (All) - Hero");
  open_row(dialog, &SequenceAnalysisDialog::open_ev_row, 4);
  EXPECT_EQ(dialog.list_windows().size(), 3u);
  // A click on a table cell does the same; the double click's second press
  // opens no second window.
  dialog.responses_table()->cellClicked(0, 0);
  dialog.responses_table()->cellDoubleClicked(0, 0);
  EXPECT_TRUE(testing::wait_until([&] { return !dialog.drill_down_running(); }));
  EXPECT_EQ(dialog.list_windows().size(), 4u);
  for (auto* list : dialog.list_windows()) list->close();
}

TEST_F(SequenceAnalysisDialogTest, EveryPlayerAliasesAndUnknownNames) {
  AliasManager aliases;
  ASSERT_TRUE(aliases.save_alias("Me", {"Hero", "Other"}));
  invalidate_cache();
  SequenceAnalysisDialog dialog;
  SequenceAnalysisFilters* f = dialog.filters();
  EXPECT_EQ(dialog.windowTitle(), "Analisi Avanzate — Tutti i player");
  EXPECT_EQ(dialog.title_label()->textFormat(), Qt::PlainText);  // it names players
  EXPECT_EQ(f->player_combo()->itemText(0), "Tutti i player");
  EXPECT_EQ(f->player_combo()->itemText(1), "[Alias] Me");

  // Every player: each trigger player is the hero of his own row.
  analyze(dialog);
  EXPECT_EQ(dialog.responses_status()->text(), "Risultati: 9 transizioni trovate");
  EXPECT_EQ(dialog.frequency_label()->text(), "Frequenza: --");
  // The alias name alone stands for its members.
  f->set_player_text("Me");
  EXPECT_EQ(f->get_player_selection(), "Me");
  EXPECT_EQ(dialog.windowTitle(), "Analisi Avanzate — Me");
  analyze(dialog);
  EXPECT_EQ(dialog.responses_status()->text(), "Risultati: 9 transizioni trovate");
  open_row(dialog, &SequenceAnalysisDialog::open_response_row, 0);  // call / - : hands of both members
  ASSERT_EQ(dialog.list_windows().size(), 1u);
  EXPECT_EQ(dialog.list_windows()[0]->table()->rowCount(), 3);
  // A text some entry ends with is taken as it stands.
  f->set_player_text("ther");
  EXPECT_EQ(f->get_player_selection(), "ther");
  // A name that matches nothing analyses nobody and says so.
  f->set_player_text("Nessuno");
  EXPECT_FALSE(f->get_player_selection());
  {
    // The player a window is opened for counts even when the list, which
    // drops such names, does not offer it.
    SequenceAnalysisDialog opened(QStringLiteral("0a1b2c3d"));
    EXPECT_EQ(opened.windowTitle(), "Analisi Avanzate — 0a1b2c3d");
    EXPECT_EQ(opened.filters()->get_player_selection(), "0a1b2c3d");
    analyze(opened);
    EXPECT_EQ(opened.responses_status()->text(), "Nessun risultato per i filtri selezionati");
  }
  analyze(dialog);
  EXPECT_EQ(dialog.responses_table()->rowCount(), 0);
  EXPECT_EQ(dialog.ev_table()->rowCount(), 0);
  EXPECT_EQ(dialog.responses_status()->text(), "Nessun giocatore corrisponde a 'Nessuno'");
  for (auto* list : dialog.list_windows()) list->close();
  invalidate_cache();
}

// The analysis reads on a worker thread: "Caricamento..." meanwhile, a
// later request replaces a running one (whose answer is ignored), and a
// window closed first lets its workers go (analysis and drill-down).
TEST_F(SequenceAnalysisDialogTest, AnalysisOffTheGuiThread) {
  auto* dialog = new SequenceAnalysisDialog(QStringLiteral("Hero"));
  dialog->analyze();
  EXPECT_TRUE(dialog->analysis_running());
  EXPECT_EQ(dialog->responses_status()->text(), "Caricamento...");
  EXPECT_EQ(dialog->ev_status()->text(), "Caricamento...");
  dialog->filters()->set_player_text("Nessuno");
  dialog->analyze();
  EXPECT_FALSE(dialog->analysis_running());
  QTest::qWait(300);
  EXPECT_EQ(dialog->responses_table()->rowCount(), 0);
  EXPECT_EQ(dialog->responses_status()->text(), "Nessun giocatore corrisponde a 'Nessuno'");

  dialog->filters()->set_player_text("Hero");
  analyze(*dialog);
  EXPECT_EQ(dialog->responses_status()->text(), "Risultati: 8 transizioni trovate");
  dialog->open_response_row(0);
  EXPECT_TRUE(dialog->drill_down_running());
  dialog->analyze();
  delete dialog;
  EXPECT_TRUE(testing::wait_until([] { return running_detached_workers() == 0; }));
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join("\n").toStdString();
}

TEST_F(SequenceAnalysisDialogTest, FiltersPositionsAndTyping) {
  SequenceAnalysisDialog dialog;
  SequenceAnalysisFilters* f = dialog.filters();
  QComboBox* table = f->table_combo();
  QComboBox* position = f->position_combo();
  EXPECT_EQ(position->count(), 1);
  table->setCurrentIndex(table->findText("6-way"));
  EXPECT_EQ(position->count(), 7);
  position->setCurrentIndex(position->findText("UTG+1"));
  table->setCurrentIndex(table->findText("HU"));
  EXPECT_EQ(position->currentText(), "Tutte");
  table->setCurrentIndex(table->findText("5-way"));
  position->setCurrentIndex(position->findText("CO"));
  table->setCurrentIndex(table->findText("4-way"));
  EXPECT_EQ(position->currentText(), "CO");
  EXPECT_EQ(f->get_position(), "CO");
  EXPECT_EQ(f->get_table_size_key(), "4way");
  f->board_combo()->setCurrentIndex(1);
  EXPECT_EQ(f->get_board_key(), "flop_paired");
  f->board_combo()->setCurrentIndex(0);
  EXPECT_FALSE(f->get_board_key());

  // Typing narrows the list to the entries containing the text.
  FilterComboBox* player = f->player_combo();
  player->lineEdit()->setText("v");
  player->apply_filter_text("v");
  EXPECT_EQ(player->count(), 2);  // V1, V2
  EXPECT_EQ(player->currentText(), "v");
  player->hidePopup();
  player->apply_filter_text("");
  EXPECT_EQ(player->count(), player->all_items().size());

  // A statistic with no hands.
  f->stat_combo()->setCurrentIndex(f->stat_combo()->findData("donk_bet_river"));
  table->setCurrentIndex(0);
  analyze(dialog);
  EXPECT_EQ(dialog.responses_status()->text(), "Nessun risultato per i filtri selezionati");
  EXPECT_EQ(dialog.ev_status()->text(), "Nessun dato EV per i filtri selezionati");
}

// The main window's openers: "Analisi Avanzata" for the chosen player only,
// "Custom Filter" once, with the chosen player as hero.
class QuietMainWindow : public VelmarnMainWindow {
 public:
  using VelmarnMainWindow::VelmarnMainWindow;
  QStringList messages;
  void show_message(MessageKind, const QString& title, const QString& text) override {
    messages << title + ": " + text;
  }
};

TEST_F(SequenceAnalysisDialogTest, MainWindowOpeners) {
  testing::PrivateRoot root;
  {
    // A filled cache: the main window starts no rebuild of the fixture's flags.
    auto conn = get_postgres_connection();
    conn->exec("INSERT INTO player_stats_cache (player_name, stat_name) VALUES ('V1', 'vpip')");
    conn->commit();
  }
  QuietMainWindow main;
  QComboBox* players = main.ui()->playerComboBox;
  players->setCurrentIndex(players->findText("Tutti i players"));
  if (players->currentText() != "Tutti i players") players->setEditText("Tutti i players");
  main.ui()->actionAnalisi_Avanzata->trigger();
  ASSERT_EQ(main.messages.size(), 1);
  EXPECT_EQ(main.messages[0],
            "Analisi Avanzata: Seleziona un giocatore dalla ComboBox prima di aprire l'Analisi "
            "Avanzata.");
  EXPECT_TRUE(main.findChildren<SequenceAnalysisDialog*>().empty());

  if (players->findText("Hero") < 0) players->addItem("Hero");
  players->setCurrentIndex(players->findText("Hero"));
  main.ui()->actionAnalisi_Avanzata->trigger();
  main.ui()->actionAnalisi_Avanzata->trigger();
  auto analyses = main.findChildren<SequenceAnalysisDialog*>();
  ASSERT_EQ(analyses.size(), 2u);
  SequenceAnalysisDialog* analysis = analyses[0];
  EXPECT_EQ(analysis->filters()->player_combo()->currentText(), "Hero");
  analyze(*analysis);
  EXPECT_EQ(analysis->responses_table()->rowCount(), 6);
  EXPECT_EQ(row_texts(analysis->ev_table(), 0),
            (QStringList{"Bet", "Half Pot   (45-55%)", "4", "50.0%", "-1266.7"}));
  for (auto* a : analyses) a->close();
  EXPECT_TRUE(testing::wait_until([&] { return main.findChildren<SequenceAnalysisDialog*>().empty(); }));

  main.ui()->actionCustom_Filter->trigger();
  main.ui()->actionCustom_Filter->trigger();
  const auto filters = main.findChildren<CustomFilterDialog*>();
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_TRUE(filters[0]->isVisible());
  ASSERT_TRUE(filters[0]->hero_players());
  EXPECT_EQ(*filters[0]->hero_players(), std::vector<std::string>{"Hero"});
  filters[0]->close();
  EXPECT_TRUE(testing::wait_until([&] { return main.findChildren<CustomFilterDialog*>().empty(); }));
  EXPECT_EQ(main.messages.size(), 1);
}

// A name typed key by key, each key going where the keyboard is: the field
// keeps the focus, the list narrows and the title follows the name.
TEST_F(SequenceAnalysisDialogTest, ANameCanBeTypedIntoThePlayerField) {
  SequenceAnalysisDialog dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.activateWindow();
  FilterComboBox* player = dialog.filters()->player_combo();
  player->lineEdit()->setFocus();
  player->lineEdit()->selectAll();
  QApplication::processEvents();
  for (const QChar c : QStringLiteral("Hero")) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, c.toLatin1());
    QApplication::processEvents();
  }
  // The editable combo holds the focus for its line edit.
  EXPECT_EQ(QApplication::focusWidget(), player);
  EXPECT_EQ(player->currentText(), "Hero");
  EXPECT_EQ(player->count(), 1);
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Analisi Avanzate \u2014 Hero"));
  EXPECT_EQ(dialog.filters()->get_player_selection(), "Hero");
  // The name typed is the one analysed.
  analyze(dialog);
  EXPECT_EQ(dialog.responses_status()->text(), "Risultati: 8 transizioni trovate");
}

TEST_F(SequenceAnalysisDialogTest, WindowFitsAScreenSmallerThanItsSize) {
  // The offscreen screen is 800 x 600: smaller than the window's 900 x 960.
  SequenceAnalysisDialog dialog(QStringLiteral("Hero"));
  ASSERT_NE(dialog.screen(), nullptr);
  const QSize area = dialog.screen()->availableGeometry().size();
  ASSERT_LT(area.height(), 960);
  EXPECT_LE(dialog.minimumHeight(), area.height());
  EXPECT_LE(dialog.minimumWidth(), area.width());
  dialog.show();
  QApplication::processEvents();
  EXPECT_LE(dialog.height(), area.height());
  // The page scrolls instead: the tables keep their height and the lines
  // under them stay below them.
  auto* scroll = dialog.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  for (QTableWidget* table : {dialog.responses_table(), dialog.ev_table()}) {
    EXPECT_GE(table->height(), 150);
    auto* sum = table->parentWidget()->findChildren<QLabel*>().last();
    EXPECT_GE(sum->geometry().top(), table->geometry().bottom()) << sum->text().toStdString();
  }
  scroll->ensureWidgetVisible(dialog.ev_table(), 0, 0);
  const QPoint bottom = dialog.ev_table()->mapTo(scroll->viewport(),
                                                 QPoint(0, dialog.ev_table()->height()));
  EXPECT_LE(bottom.y(), scroll->viewport()->height());
}

}  // namespace
}  // namespace velmarn
