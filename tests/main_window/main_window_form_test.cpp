// The form alone: object names, captions, menus, tabs and status bar.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTableWidget>

#include "GUI/GUI_principale.h"

namespace {

// Sets up Ui_MainWindow on a plain QMainWindow, with no database and no window logic behind it,
// and compares the result with literal tables. The helpers flatten a menu, a table header or a
// combo box into a string list, so one comparison covers both content and order, and a mismatch
// prints the whole list. Each test gets its own window and form from the fixture, so nothing a
// test touches reaches the next.
QStringList entries(const QMenu* menu) {
  QStringList out;
  for (const QAction* action : menu->actions()) {
    // A separator is written as "-", so that its place among the entries is checked too.
    out << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
  }
  return out;
}

QStringList headers(const QTableWidget* table) {
  QStringList out;
  // Needs a header item in each column: horizontalHeaderItem gives null for a column whose header
  // was never set.
  for (int c = 0; c < table->columnCount(); ++c) out << table->horizontalHeaderItem(c)->text();
  return out;
}

QStringList items(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { ui.setupUi(&window); }
  // The form only points at widgets that the window owns as its children, so the two have to live
  // together.
  QMainWindow window;
  Ui_MainWindow ui;
};

TEST_F(FormTest, WindowActionsAndMenus) {
  EXPECT_EQ(window.objectName(), "MainWindow");
  EXPECT_EQ(window.windowTitle(), "Velmarn");
  EXPECT_EQ(window.size(), QSize(1200, 800));

  struct Action {
    const char* name;
    const char* caption;
    bool checkable;
  };
  // Compared by index with the actions found below, so a new action belongs at the position where
  // the form creates it, and the two counts of 20 change with it.
  const Action expected[] = {
      {"actionImport", "Importa Hand History", false},
      {"actionMani_Salvate", "Mani Salvate", false},
      {"actionAuto_Import", "Auto Import", true},
      {"actionCrea_Database", "Crea Database", false},
      {"actionImpostazione_Database", "Impostazione Database", false},
      {"actionAnalisi_Avanzata", "Analisi Avanzata", false},
      {"actionCustom_Filter", "Custom Filter", false},
      {"actionElimina_Hand_History", "Elimina Hand History", false},
      {"actionEsporta_Hand_History", "Esporta Hand History", false},
      {"actionCerca_mano", "Cerca mano", false},
      {"actionReport_Stats", "Report Stats", false},
      {"actionReport_EV", "Report EV", false},
      {"actionRebuild_Stats", "Rebuild Stats", false},
      {"actionImpostazioni_General", "Impostazioni", false},
      {"actionAvvia_HUD", "Avvia HUD", true},
      {"actionReport_HU", "Report HU", false},
      {"actionAnalisi_Preflop", "Analisi Preflop", false},
      {"actionAnalisi_Player", "Analisi Player", false},
      {"actionLayout_HUD", "Layout HUD", false},
      {"actionAuto_note", "Auto note", false},
  };
  // The window's own actions, in creation order.
  QList<QAction*> actions;
  // Direct children only: the actions that menus create for themselves belong to the menus and
  // would upset the order. The name prefix then drops any other action the window may own.
  for (QAction* a : window.findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
    if (a->objectName().startsWith("action")) actions << a;
  }
  // An assertion and not an expectation, because the loop indexes up to 19 and a shorter list
  // would be read past its end.
  ASSERT_EQ(actions.size(), 20);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(actions[i]->objectName(), expected[i].name);
    EXPECT_EQ(actions[i]->text(), QString::fromUtf8(expected[i].caption));
    EXPECT_EQ(actions[i]->isCheckable(), expected[i].checkable);
    // None of the actions has a shortcut or an icon, so giving one to an action means changing
    // this check as well.
    EXPECT_TRUE(actions[i]->shortcut().isEmpty());
    EXPECT_TRUE(actions[i]->icon().isNull());
  }

  EXPECT_EQ(ui.menubar->geometry(), QRect(0, 0, 1200, 21));
  QStringList titles;
  // Joins object name and caption, so a menu with the right title under the wrong name fails too.
  // Each entry of the bar must open a menu, as menu() is null for a plain action.
  for (QAction* a : ui.menubar->actions()) titles << a->menu()->objectName() + "=" + a->text();
  EXPECT_EQ(titles, QStringList({"menuFile=File", "menuView=Visualizza", "menuReport=Report",
                                 "menuHUD=HUD", "menuDatabase=Database"}));
  EXPECT_EQ(entries(ui.menuFile),
            QStringList({"actionImport", "actionAuto_Import", "-", "actionImpostazioni_General"}));
  EXPECT_EQ(entries(ui.menuView),
            QStringList({"actionMani_Salvate", "actionCerca_mano", "-", "actionAuto_note"}));
  EXPECT_EQ(entries(ui.menuReport),
            QStringList({"actionReport_Stats", "actionReport_EV", "actionReport_HU", "-",
                         "actionAnalisi_Preflop", "actionAnalisi_Avanzata", "actionAnalisi_Player",
                         "actionCustom_Filter"}));
  EXPECT_EQ(entries(ui.menuHUD),
            QStringList({"actionAvvia_HUD", "-", "actionRebuild_Stats", "actionLayout_HUD"}));
  EXPECT_EQ(entries(ui.menuDatabase),
            QStringList({"actionCrea_Database", "actionImpostazione_Database", "-",
                         "actionElimina_Hand_History", "actionEsporta_Hand_History"}));
  // QMainWindow::statusBar() creates a bar when none is set, so only comparing the pointers shows
  // that the form's own bar is installed.
  EXPECT_EQ(window.statusBar(), ui.statusbar);
}

TEST_F(FormTest, FilterPanelTabsAndWinRateGroup) {
  EXPECT_EQ(ui.filtersGroupBox->title(), "Filtri");
  // Other window tests choose a period by its text, such as "Overall" or "Quest'anno", and
  // setCurrentText ignores a text that a fixed list lacks, so a renamed entry affects them too.
  EXPECT_EQ(items(ui.dateComboBox),
            QStringList({"Questo mese", "Oggi", "Quest'anno", "Overall", "Ultime 50k mani",
                         "Custom Date"}));
  EXPECT_EQ(items(ui.stakeComboBox), QStringList({"Tutti", "0.10", "0.25", "0.50", "1", "2", "5"}));
  // Before any database read, rooms and players hold just their catch-all entry; the names are
  // filled in later.
  EXPECT_EQ(items(ui.PokerRoomcomboBox), QStringList({"Tutte"}));
  EXPECT_EQ(items(ui.playerComboBox), QStringList({"Tutti i players"}));
  EXPECT_TRUE(ui.playerComboBox->isEditable());
  for (QDateEdit* edit : {ui.dateEditFrom, ui.dateEditTo}) {
    EXPECT_TRUE(edit->isHidden());
    EXPECT_TRUE(edit->calendarPopup());
    EXPECT_EQ(edit->displayFormat(), "dd/MM/yyyy");
  }
  EXPECT_TRUE(ui.labelDateFrom->isHidden());
  EXPECT_TRUE(ui.labelDateTo->isHidden());
  EXPECT_EQ(ui.labelDateFrom->text(), "Da:");
  EXPECT_EQ(ui.labelDateTo->text(), "A:");
  EXPECT_EQ(ui.PokerRoomLabel->text(), "Poker Room");

  // Checked first because widget(i) is null beyond the last tab. The form opens on index 2, the
  // hands page.
  ASSERT_EQ(ui.tabWidget->count(), 4);
  EXPECT_EQ(ui.tabWidget->currentIndex(), 2);
  const QStringList pages = {"sessionsTab=Sessioni", "statisticsTab=Statistiche", "handsTab=Mani",
                             "tab=Grafico"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ui.tabWidget->widget(i)->objectName() + "=" + ui.tabWidget->tabText(i), pages[i]);
  }
  EXPECT_EQ(headers(ui.sessionsTableWidget),
            QStringList({"Data", "Durata", "Mani", "Profitto", "BB/100", "EV", "evbb/100"}));
  EXPECT_EQ(headers(ui.handsTableWidget),
            QStringList({"ID", "Data/Ora", "Posizione", "Carte", "Net Won", "EV"}));
  EXPECT_EQ(ui.chartPlaceholder->text(), QString::fromUtf8("Grafico verrà visualizzato qui"));
  // The style sheet is compared as plain text, so even a change of spacing counts as a difference.
  EXPECT_EQ(ui.chartPlaceholder->styleSheet(), "border: none; color: #888888;");
  EXPECT_EQ(ui.chartPlaceholder->alignment(), Qt::AlignCenter);

  EXPECT_EQ(ui.basicStatsGroupBox->title(), "Win rate");
  // Each row gives the caption's object name, its text and the object name of the value label
  // beside it, from top to bottom.
  const char* rows[][3] = {
      {"TotalHandlabel", "Total Hand", "TotalHandValue"},
      {"totalProfitLabel", "Total Profit", "totalProfitValue"},
      {"netWonEvLabel", "Net Won Ev", "netWonEvValue"},
      {"bb100Label", "bb/100", "bb100Value"},
      {"evbb100Label", "EVbb/100", "evbb100Value"},
      {"wonShowdownbb100label", "Won showdown bb/100", "wonShowdownbb100Value"},
      {"wonNonShowdownbb100label", "Won Non-showdown bb/100", "wonNonShowdownbb100Value"},
      {"stdDevbb100label", "Std Dev bb/100", "stdDevbb100Value"},
      {"stdDevEVbb100label", "Std Dev EVbb/100", "stdDevEVbb100Value"},
      {"Runlabel", "Run", "RunValue"},
  };
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(rows[i][0]);
    // The statistics start at row 4 of the grid, so TotalHandlabel is in row 4 and Runlabel in row
    // 13, with captions in column 0 and values in column 1. Both cells must be filled, since the
    // item is used at once; a widget that is no QLabel becomes null and stops at the assertion.
    auto* caption = qobject_cast<QLabel*>(ui.basicStatsLayout->itemAtPosition(4 + i, 0)->widget());
    auto* value = qobject_cast<QLabel*>(ui.basicStatsLayout->itemAtPosition(4 + i, 1)->widget());
    ASSERT_TRUE(caption && value);
    EXPECT_EQ(caption->objectName(), rows[i][0]);
    EXPECT_EQ(caption->text(), rows[i][1]);
    EXPECT_EQ(value->objectName(), rows[i][2]);
    // "--" means nothing has been loaded yet, unlike the "0" the running window shows when a read
    // fails.
    EXPECT_EQ(value->text(), "--");
  }
  for (QLabel* label : {ui.stdDevbb100label, ui.stdDevEVbb100label, ui.Runlabel}) {
    // In milliseconds, so these longer explanations stay up for twenty seconds.
    EXPECT_EQ(label->toolTipDuration(), 20000);
  }
  // The tooltips are rich text, so the fragments include markup: the end of a style attribute
  // here, and "&lt;" for the less-than sign below.
  EXPECT_TRUE(ui.stdDevbb100label->toolTip().contains(QString::fromUtf8(
      "font-weight:600;\">Indica la variabilità complessiva dei risultati</span>.")));
  EXPECT_TRUE(ui.Runlabel->toolTip().contains(QString::fromUtf8("Se è &lt;-3: BAD RUN")));
}

}  // namespace
