// The main window's hands list opens the replayer: a double click on a row,
// and the row's context menu entry, which needs a hero.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTableWidget>

#include "GUI/_poker_table.h"
#include "GUI/hand_replay.h"
#include "main_window/main_window_test_support.h"
#include "replay_fixtures.h"

namespace velmarn::testing {
namespace {

class MainWindowOpenerTest : public ReplayDbTest {
 protected:
  void TearDown() override {
    window.reset();
    ReplayDbTest::TearDown();
  }
  std::unique_ptr<RecordingWindow> window;
};

TEST_F(MainWindowOpenerTest, DoubleClickOnAHandOpensTheReplayerOnIt) {
  import_replay_fixtures();
  window = open_loaded_window();
  QTableWidget* hands = window->ui()->handsTableWidget;
  run_refresh(*window, [&] { window->ui()->dateComboBox->setCurrentText("Overall"); });
  int row = -1;
  for (int r = 0; r < hands->rowCount(); ++r) {
    if (hands->item(r, 0) && hands->item(r, 0)->text() == SIDE_POTS_HAND) row = r;
  }
  ASSERT_GE(row, 0) << hands->rowCount() << " rows";
  QTableWidgetItem* cell = hands->item(row, hands->columnCount() - 1);
  emit hands->itemDoubleClicked(cell);
  auto* replay = qobject_cast<HandReplayWindow*>(window->replay_window());
  ASSERT_NE(replay, nullptr) << window->messages.join("; ").toStdString();
  EXPECT_EQ(replay->presenter()->hand_id(), SIDE_POTS_HAND);
  EXPECT_EQ(replay->presenter()->hero_name(), window->get_dynamic_hero(QString(SIDE_POTS_HAND)));
  EXPECT_TRUE(replay->isVisible());
  EXPECT_EQ(replay->parent(), nullptr);

  // Stepping to the end: the board, the pot and the winners of the history.
  while (replay->presenter()->event_index() <
         static_cast<int>(replay->presenter()->event_list().size())) {
    replay->presenter()->next_action();
  }
  replay->presenter()->next_action();
  const PokerTableWidget& table = *replay->table_widget();
  EXPECT_EQ(table.visible_board_cards(), QStringList({"Kc", "9d", "6s", "Th", "7c"}));
  EXPECT_DOUBLE_EQ(table.current_pot(), 140.0);  // "Total pot €140"
  EXPECT_EQ(table.winners(), (std::set<QString>{"Lupo Bianco", "kaiser_s"}));
  replay->close();
  EXPECT_TRUE(run_until([&] { return window->replay_window() == nullptr; }));

  // The context menu's entry opens it as well.
  window->show_hand_replay(WALK_HAND);
  replay = qobject_cast<HandReplayWindow*>(window->replay_window());
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(replay->presenter()->hand_id(), WALK_HAND);
  replay->close();
}

TEST_F(MainWindowOpenerTest, ContextMenuWithoutAHeroOpensNothing) {
  window = open_loaded_window();  // no hands at all: no hero to find
  window->show_hand_replay("1");
  EXPECT_EQ(window->replay_window(), nullptr);
  EXPECT_EQ(window->messages,
            QStringList{"Attenzione: Impossibile determinare il giocatore HERO."});
}

}  // namespace
}  // namespace velmarn::testing
