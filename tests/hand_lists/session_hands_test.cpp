// One session day's hands: the day's rows with the hero's data (a hand of two
// alias members once), the chart's curves and axes, sorting by number, the
// replayer over the day's list, and bookmarking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QTableWidget>
#include <QValueAxis>

#include "GUI/dialogs/session_hands_window.h"
#include "database/connection_pool.h"
#include "hand_lists_fixtures.h"

namespace velmarn::testing {
namespace {

QStringList row_texts(const QTableWidget& table, int row) {
  QStringList texts;
  for (int c = 0; c < table.columnCount(); ++c) texts << table.item(row, c)->text();
  return texts;
}

QList<double> ys(const QLineSeries& series) {
  QList<double> values;
  for (const QPointF& p : series.points()) values << p.y();
  return values;
}

// The texts the chart draws (title, axis titles and labels).
QStringList chart_texts(const QChart& chart) {
  QStringList texts;
  for (QGraphicsItem* item : chart.scene()->items()) {
    if (!item->isVisible()) continue;
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) texts << text->toPlainText();
  }
  return texts;
}

class SessionHandsTest : public HandListsTest {};

TEST_F(SessionHandsTest, ListsTheHerosHandsOfTheDayOnce) {
  // Hero2 first: the hand where both sat shows Hero, whose cards are known.
  SessionHandsWindow window("2024-03-01", nullptr,
                            fixed_hero("[Alias] Io", {"Hero2", "Hero"}));
  EXPECT_EQ(window.windowTitle(), "Mani della Sessione - 2024-03-01");
  const QTableWidget& table = *window.table();
  ASSERT_EQ(table.rowCount(), 4);
  // 004 at 00:10 of the next day belongs to another day.
  EXPECT_EQ(window.hand_ids(), QStringList({HU_AKS, AKO_WALK, TWO_ALIASES, KK_SIX}));
  EXPECT_EQ(row_texts(table, 0),
            QStringList({HU_AKS, "10:00:00", "BTN", "Ah Kh", "Ks Qs As 7d 6c", "€2.00", "€2.00"}));
  EXPECT_EQ(row_texts(table, 2),
            QStringList({TWO_ALIASES, "12:00:00", "UTG", "Qh Qd", "", "€-1.00", "€-1.00"}));
  EXPECT_EQ(table.item(2, SessionHandsWindow::RESULT)->foreground().color().name(), "#ef5350");
  EXPECT_EQ(table.item(0, SessionHandsWindow::EV)->foreground().color().name(), "#4caf50");
  EXPECT_EQ(table.rowHeight(0), 36);

  EXPECT_EQ(ys(*window.total_series()), QList<double>({2, 4, 3, 9}));
  EXPECT_EQ(ys(*window.ev_series()), QList<double>({2, 4, 3, 9}));
  EXPECT_EQ(window.x_axis()->min(), 1);
  EXPECT_EQ(window.x_axis()->max(), 4);
  EXPECT_EQ(window.y_axis()->min(), 0);
  EXPECT_EQ(window.y_axis()->max(), 9);
}

TEST_F(SessionHandsTest, MissingResultsCountAsZero) {
  execute("DELETE FROM summary WHERE hand_id = '500000000002' AND player = 'Hero';"
          "DELETE FROM summary WHERE hand_id = '500000000006' AND player = 'Hero2';");
  SessionHandsWindow day("2024-03-01", nullptr, fixed_hero("Hero", {"Hero"}));
  EXPECT_EQ(row_texts(*day.table(), 1).mid(5), QStringList({"€0.00", "€0.00"}));
  EXPECT_EQ(day.table()->item(1, SessionHandsWindow::RESULT)->foreground().color().name(),
            "#4caf50");
  EXPECT_EQ(ys(*day.total_series()), QList<double>({2, 2, 1, 7}));

  // One hand with result and EV 0: the vertical axis from -1 to 1.
  SessionHandsWindow single("2024-03-01", nullptr, fixed_hero("Hero2", {"Hero2"}));
  ASSERT_EQ(single.table()->rowCount(), 1);
  EXPECT_EQ(single.x_axis()->min(), 1);
  EXPECT_EQ(single.x_axis()->max(), 1);
  EXPECT_EQ(single.y_axis()->min(), -1);
  EXPECT_EQ(single.y_axis()->max(), 1);

  // No hero: no query, nothing listed.
  SessionHandsWindow nobody("2024-03-01", nullptr, HeroContext{});
  EXPECT_EQ(nobody.table()->rowCount(), 0);
  EXPECT_EQ(nobody.x_axis()->max(), 1);
  EXPECT_EQ(nobody.y_axis()->max(), 0);
}

TEST_F(SessionHandsTest, SortedRowsOpenTheirHandWithTheDaysList) {
  execute("UPDATE summary SET amount_won = 12 WHERE hand_id = '500000000001' AND player = 'Hero'");
  SessionHandsWindow window("2024-03-01", nullptr, fixed_hero("Hero", {"Hero"}));
  QTableWidget& table = *window.table();
  table.sortByColumn(SessionHandsWindow::RESULT, Qt::DescendingOrder);
  // 10, 6, 2, -1 by number ("€10.00" would come after "€6.00" as text).
  EXPECT_EQ(table.item(0, SessionHandsWindow::HAND_ID)->text(), HU_AKS);
  EXPECT_EQ(table.item(1, SessionHandsWindow::HAND_ID)->text(), KK_SIX);
  EXPECT_EQ(table.item(3, SessionHandsWindow::HAND_ID)->text(), TWO_ALIASES);
  emit table.cellDoubleClicked(1, SessionHandsWindow::TIME);
  HandReplayWindow* replay = window.last_replay_window();
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(replay->presenter()->hand_id(), KK_SIX);
  EXPECT_EQ(replay->hand_ids(), QStringList({HU_AKS, AKO_WALK, TWO_ALIASES, KK_SIX}));
  // The chart keeps the query order.
  EXPECT_EQ(ys(*window.total_series()), QList<double>({10, 12, 11, 17}));
  close_replay(replay);

  // Without a hero for the hand nothing opens.
  MessageRecorder boxes;
  HeroContext none;
  none.dynamic_hero = [](const std::optional<QString>& id) -> std::optional<QString> {
    if (!id) return QString("Hero");
    return std::nullopt;
  };
  none.players_for_alias = [](const QString&) { return QStringList{"Hero"}; };
  SessionHandsWindow no_hero("2024-03-01", nullptr, none);
  no_hero.open_hand_replay(HU_AKS);
  EXPECT_EQ(no_hero.last_replay_window(), nullptr);
  EXPECT_EQ(boxes.messages, QStringList{"Attenzione: Impossibile determinare il giocatore HERO."});
}

TEST_F(SessionHandsTest, SavingAHandTwiceKeepsOneBookmark) {
  MessageRecorder boxes;
  SessionHandsWindow window("2024-03-01", nullptr, fixed_hero("Hero", {"Hero"}));
  window.save_hand(KK_SIX);
  EXPECT_TRUE(boxes.messages.isEmpty());
  window.save_hand(KK_SIX);
  EXPECT_EQ(boxes.messages, QStringList{"Mano già salvata: Questa mano è già stata salvata."});
  auto conn = get_postgres_connection();
  EXPECT_EQ(conn->exec("SELECT COUNT(*) FROM saved_hands").scalar<long long>(), 1);
}

TEST_F(SessionHandsTest, AnUnreadableDateIsReported) {
  MessageRecorder boxes;
  SessionHandsWindow window("2024-13-45", nullptr, fixed_hero("Hero", {"Hero"}));
  EXPECT_EQ(window.table()->rowCount(), 0);
  ASSERT_EQ(boxes.messages.size(), 1);
  EXPECT_TRUE(boxes.messages[0].startsWith(
      "Errore: Errore durante il caricamento delle mani della sessione: "));
}

TEST_F(SessionHandsTest, TheChartHasRoomForItsLabelsAtTheOpeningSize) {
  // At the least size a stretched chart gets its minimum height; QtCharts
  // then shortens every label that lacks room to "...".
  SessionHandsWindow window("2024-03-01", nullptr, fixed_hero("Hero", {"Hero"}));
  window.resize(window.minimumSize());
  window.show();
  QApplication::processEvents();
  const QStringList texts = chart_texts(*window.chart());
  EXPECT_TRUE(texts.contains("Mano")) << texts.join(" | ").toStdString();
  for (const QString& text : texts) EXPECT_FALSE(text.endsWith("...")) << text.toStdString();
}

}  // namespace
}  // namespace velmarn::testing
