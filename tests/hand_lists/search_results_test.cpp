// The hand search results window: the details of each row, the amounts'
// colours, refilling, and the replayer opened on the clicked row after the
// table was sorted, with the search's own order as its list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QTableWidget>

#include "GUI/dialogs/hand_search_results.h"
#include "hand_lists_fixtures.h"

namespace velmarn::testing {
namespace {

std::vector<HandSearchResult> results_of(const QStringList& ids) {
  std::vector<HandSearchResult> results;
  for (const QString& id : ids) results.push_back({id, {}, 1.0});
  return results;
}

QStringList row_texts(const QTableWidget& table, int row) {
  QStringList texts;
  for (int c = 0; c < table.columnCount(); ++c) {
    texts << (table.item(row, c) ? table.item(row, c)->text() : QString("<none>"));
  }
  return texts;
}

QString color_of(const QTableWidget& table, int row, int column) {
  const QVariant brush = table.item(row, column)->data(Qt::ForegroundRole);
  return brush.isValid() ? brush.value<QBrush>().color().name() : QString("table");
}

class SearchResultsTest : public HandListsTest {};

TEST_F(SearchResultsTest, RowsShowTheChosenPlayersDetails) {
  const QStringList ids{NO_HERO_CARDS, TWO_ALIASES, HU_AKS};
  HandSearchResultsDialog with_hero(results_of(ids), nullptr, QStringList{"hero"});
  EXPECT_EQ(with_hero.windowTitle(), "Risultati Ricerca Mani");
  EXPECT_EQ(with_hero.count_label()->text(),
            "Trovate 3 mani. Clicca due volte su una riga per i dettagli.");
  const QTableWidget& table = *with_hero.table();
  ASSERT_EQ(table.rowCount(), 3);
  // The hero sits in 005 without known cards: nothing but zeros, uncoloured.
  EXPECT_EQ(row_texts(table, 0), QStringList({"", "", "", "€0.00", "€0.00"}));
  EXPECT_EQ(color_of(table, 0, HandSearchResultsDialog::NET_WON), "table");
  EXPECT_EQ(row_texts(table, 1), QStringList({"Qh Qd", "UTG", "", "€-1.00", "€-1.00"}));
  EXPECT_EQ(color_of(table, 1, HandSearchResultsDialog::NET_WON), "#cc3333");
  EXPECT_EQ(row_texts(table, 2),
            QStringList({"Ah Kh", "BTN", "Ks Qs As 7d 6c", "€2.00", "€2.00"}));
  EXPECT_EQ(color_of(table, 2, HandSearchResultsDialog::NET_EV_WON), "#33aa33");
  EXPECT_EQ(table.item(2, HandSearchResultsDialog::POSITION)->data(Qt::UserRole).toString(),
            HU_AKS);
  EXPECT_EQ(table.rowHeight(0), 36);

  // Without hero names the lowest-seated player with known cards gives cards,
  // position and result alike: Bruno in 005 (Anna, seat 1, shows nothing).
  HandSearchResultsDialog no_hero(results_of(ids));
  EXPECT_EQ(row_texts(*no_hero.table(), 0), QStringList({"Ah Kc", "UTG", "", "€-1.00", "€-1.00"}));
  EXPECT_EQ(row_texts(*no_hero.table(), 2),
            QStringList({"Ah Kh", "BTN", "Ks Qs As 7d 6c", "€2.00", "€2.00"}));

  // Refilled with nothing.
  no_hero.set_results({});
  EXPECT_EQ(no_hero.table()->rowCount(), 0);
  EXPECT_EQ(no_hero.count_label()->text(),
            "Trovate 0 mani. Clicca due volte su una riga per i dettagli.");
}

TEST_F(SearchResultsTest, DoubleClickAfterSortingOpensTheClickedHand) {
  const QStringList ids{HU_NEXT_DAY, KK_SIX, TWO_ALIASES, HU_AKS};
  HandSearchResultsDialog dialog(results_of(ids), nullptr, QStringList{"Hero", "Hero2"});
  QTableWidget& table = *dialog.table();
  table.sortByColumn(HandSearchResultsDialog::NET_WON, Qt::AscendingOrder);
  // -1 (006), 2 (004), 2 (001), 6 (003): by the number, not the text.
  EXPECT_EQ(table.item(0, HandSearchResultsDialog::NET_WON)->text(), "€-1.00");
  EXPECT_EQ(table.item(3, HandSearchResultsDialog::NET_WON)->text(), "€6.00");
  emit table.cellDoubleClicked(3, HandSearchResultsDialog::BOARD);
  HandReplayWindow* replay = dialog.last_replay_window();
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(replay->presenter()->hand_id(), KK_SIX);
  EXPECT_EQ(replay->presenter()->hero_name(), QString("Hero"));
  EXPECT_EQ(replay->hand_ids(), ids);
  EXPECT_EQ(replay->parent(), nullptr);
  close_replay(replay);
}

// The detailed search runs its results window modally: a replayer opened
// from it comes up active and takes the input (blocked behind the modal
// window, it could be neither raised nor used).
TEST_F(SearchResultsTest, AReplayFromAModalResultsWindowIsActive) {
  const QStringList ids{HU_NEXT_DAY, KK_SIX};
  HandSearchResultsDialog dialog(results_of(ids), nullptr, QStringList{"Hero"});
  bool opened = false;
  bool replay_takes_input = false;
  bool replay_active = false;
  QTimer::singleShot(0, &dialog, [&] {
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    emit dialog.table()->cellDoubleClicked(0, HandSearchResultsDialog::BOARD);
    QPointer<HandReplayWindow> replay = dialog.last_replay_window();
    opened = replay != nullptr;
    QTimer::singleShot(50, &dialog, [&, replay] {
      // The input goes to the innermost modal window.
      replay_takes_input = replay && QApplication::activeModalWidget() == replay.data();
      replay_active = replay && replay->isActiveWindow();
      if (replay) replay->close();
      QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
    });
  });
  dialog.exec();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(replay_takes_input) << "the results window kept the input";
  EXPECT_TRUE(replay_active);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace velmarn::testing
