// The replay window: its opening contract, keys, side list, the preferred
// seat of each table size and the HUD buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "GUI/_poker_table.h"
#include "GUI/hand_replay.h"
#include "HUD/hand_history_popup.h"
#include "database/preferences_storage.h"
#include "replay_fixtures.h"

namespace velmarn::testing {
namespace {

class ReplayWindowTest : public ReplayDbTest {
 protected:
  void SetUp() override {
    ReplayDbTest::SetUp();
    import_replay_fixtures();
  }
  void TearDown() override {
    window.reset();
    ReplayDbTest::TearDown();
  }
  void open(const char* hand, std::optional<QString> hero = std::nullopt,
            std::optional<QStringList> ids = std::nullopt) {
    window = std::make_unique<HandReplayWindow>(QString::fromLatin1(hand), hero, ids);
  }
  void key(int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &press);
  }
  QStringList listed_ids() const {
    QStringList ids;
    for (int i = 0; i < window->hand_list()->count(); ++i) {
      ids << window->hand_list()->item(i)->data(Qt::UserRole).toString();
    }
    return ids;
  }

  std::unique_ptr<HandReplayWindow> window;
};

TEST_F(ReplayWindowTest, OpensOnTheHandWithTheHerosHands) {
  open(SIDE_POTS_HAND, QStringLiteral("Hero"));
  EXPECT_EQ(window->parent(), nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Hand Replay - %1").arg(SIDE_POTS_HAND));
  EXPECT_GE(window->minimumWidth(), 1000);
  EXPECT_EQ(window->table_widget()->players().size(), 4u);  // loaded before returning
  EXPECT_EQ(listed_ids(), QStringList({RUN_TWICE_HAND, SIDE_POTS_HAND, SHOWDOWN_HAND}));
  ASSERT_TRUE(window->hand_list()->currentItem());
  EXPECT_EQ(window->hand_list()->currentItem()->data(Qt::UserRole).toString(), SIDE_POTS_HAND);
  // Hero lost the hand (€50 after his uncalled €10, at €0.25 a unit).
  EXPECT_EQ(window->hand_list()->item(1)->text(), "-200bb");
  EXPECT_EQ(window->hand_list()->item(1)->foreground().color(), QColor("#ef5350"));
  EXPECT_TRUE(qApp->styleSheet().contains("QToolTip"));

  // Keys: Right and Left step, Down and Up change the hand, Escape closes.
  key(Qt::Key_Right);
  EXPECT_EQ(window->presenter()->event_index(), 1);
  key(Qt::Key_Left);
  EXPECT_EQ(window->presenter()->event_index(), 0);
  key(Qt::Key_Down);
  EXPECT_EQ(window->presenter()->hand_id(), PREFLOP_ALLIN_HAND);  // every stored hand
  key(Qt::Key_Up);
  EXPECT_EQ(window->presenter()->hand_id(), SIDE_POTS_HAND);
  window->step_forward_button()->click();
  window->step_forward_button()->click();
  EXPECT_EQ(window->presenter()->event_index(), 2);
  window->show();
  key(Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(ReplayWindowTest, ClickingTheSideListChangesTheHand) {
  QStringList ids = {WALK_HAND, "123", PREFLOP_ALLIN_HAND};
  open(WALK_HAND, QStringLiteral("Anna"), ids);
  EXPECT_EQ(listed_ids(), ids);  // the opener's list, in its order
  EXPECT_EQ(window->hand_list()->item(1)->text(), "---");
  emit window->hand_list()->itemClicked(window->hand_list()->item(2));
  EXPECT_EQ(window->presenter()->hand_id(), PREFLOP_ALLIN_HAND);
  // A listed id that is not stored: the hand shown stays, title and row too.
  emit window->hand_list()->itemClicked(window->hand_list()->item(1));
  EXPECT_EQ(window->presenter()->hand_id(), PREFLOP_ALLIN_HAND);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Hand Replay - %1").arg(PREFLOP_ALLIN_HAND));
  EXPECT_EQ(window->hand_list()->currentItem()->data(Qt::UserRole).toString(),
            PREFLOP_ALLIN_HAND);
  EXPECT_EQ(window->table_widget()->players().size(), 3u);
  // The buttons move over every stored hand, not the list.
  window->next_hand_button()->click();
  EXPECT_EQ(window->presenter()->hand_id(), WALK_HAND);
}

TEST_F(ReplayWindowTest, UnknownHandOpensEmpty) {
  open("999", QStringLiteral("Hero"));
  EXPECT_EQ(window->windowTitle(), "Hand Replay - 999");
  EXPECT_TRUE(window->table_widget()->players().empty());
  EXPECT_FALSE(window->table_widget()->empty_message().isEmpty());
  EXPECT_EQ(window->hand_list()->count(), 0);
  window->previous_hand_button()->click();  // "5213378290" < "999" as text
  EXPECT_EQ(window->presenter()->hand_id(), RUN_TWICE_HAND);
  EXPECT_EQ(window->table_widget()->players().size(), 3u);
  EXPECT_TRUE(window->table_widget()->empty_message().isEmpty());
}

TEST_F(ReplayWindowTest, PreferredSeatOfEachTableSize) {
  set_preference(PREFERRED_SEAT_KEY, {{"4", 2}, {"3", 3}});
  open(SIDE_POTS_HAND, QStringLiteral("Hero"));
  // Hero in seat 1 of seats 1, 2, 4, 6 (rank 0): display seat 2.
  EXPECT_EQ(window->preferred_hero_seat(), 2);
  EXPECT_EQ(window->table_widget()->seat_offset(), 1);
  // Three-handed, Hero in seat 2 of 1, 2, 4 (rank 1): display seat 3, the
  // seat stored for three players.
  window->presenter()->go_to_hand_id(RUN_TWICE_HAND);
  EXPECT_EQ(window->preferred_hero_seat(), 3);
  EXPECT_EQ(window->table_widget()->seat_offset(), 1);
  const QPointF hero = window->table_widget()->get_player_position("Hero");
  const QPointF seat3 = PokerTableWidget::seat_layouts().at(3)[2];
  EXPECT_DOUBLE_EQ(hero.x(), seat3.x() * window->table_widget()->width());

  set_preference(PREFERRED_SEAT_KEY, "not an object");
  EXPECT_EQ(_load_preferred_seat(4), 1);
  set_preference(PREFERRED_SEAT_KEY, {{"5", "4"}});
  EXPECT_EQ(_load_preferred_seat(5), 4);
  EXPECT_EQ(_load_preferred_seat(0), 1);
}

TEST_F(ReplayWindowTest, HudButtons) {
  open(SIDE_POTS_HAND, QStringLiteral("Hero"));
  window->hero_hud_button()->click();
  EXPECT_TRUE(window->table_widget()->show_hero_hud());
  window->lock_hud_button()->click();
  EXPECT_TRUE(window->table_widget()->hud_locked());
  EXPECT_EQ(window->lock_hud_button()->text(), "🔒 Sblocca HUD");
  window->lock_hud_button()->click();
  EXPECT_EQ(window->lock_hud_button()->text(), "🔓 Blocca HUD");
  EXPECT_EQ(window->save_hud_button()->toolTip(), "Salva posizioni HUD per questo table size");
}

// After a click on a button the arrow keys still step the hand: no button
// takes the focus (they moved it along the row instead), and every key
// reaches the window whatever had the focus before.
TEST_F(ReplayWindowTest, KeysStepTheHandAfterAButtonClick) {
  open(SIDE_POTS_HAND, QStringLiteral("Hero"));
  window->resize(1200, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->activateWindow();
  for (int i = 0; i < 5; ++i) QTest::mouseClick(window->step_forward_button(), Qt::LeftButton);
  ASSERT_EQ(window->presenter()->event_index(), 5);
  for (QPushButton* b : window->findChildren<QPushButton*>()) {
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->text().toStdString();
  }
  EXPECT_EQ(window->hand_list()->focusPolicy(), Qt::NoFocus);
  const auto press = [&](Qt::Key k) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(target, k);
  };
  for (int i = 0; i < 3; ++i) press(Qt::Key_Left);
  EXPECT_EQ(window->presenter()->event_index(), 2);
  press(Qt::Key_Right);
  EXPECT_EQ(window->presenter()->event_index(), 3);
  // A click in the side list leaves the keys to the window too.
  QTest::mouseClick(window->hand_list()->viewport(), Qt::LeftButton, {},
                    window->hand_list()->visualItemRect(window->hand_list()->item(0)).center());
  EXPECT_EQ(window->presenter()->hand_id(), RUN_TWICE_HAND);
  press(Qt::Key_Right);
  EXPECT_EQ(window->presenter()->event_index(), 1);
}

// The frame of the player who acted last belongs to his hand: the next hand
// starts without it.
TEST_F(ReplayWindowTest, TheActivePlayersFrameStaysWithItsHand) {
  open(SIDE_POTS_HAND, QStringLiteral("Hero"));
  window->step_forward_button()->click();
  ASSERT_TRUE(window->table_widget()->active_player().has_value());
  window->next_hand_button()->click();
  EXPECT_NE(window->presenter()->hand_id(), SIDE_POTS_HAND);
  EXPECT_FALSE(window->table_widget()->active_player().has_value());
  window->step_forward_button()->click();
  EXPECT_TRUE(window->table_widget()->active_player().has_value());
  window->previous_hand_button()->click();
  EXPECT_FALSE(window->table_widget()->active_player().has_value());
}

// A hand beyond the side list's first page is listed and selected.
TEST_F(ReplayWindowTest, AHandBeyondTheFirstPageIsSelected) {
  insert_hero_hands("PagerHero", 230, 1000000);
  open("1000015", QStringLiteral("PagerHero"));
  ASSERT_EQ(window->hand_list()->count(), 230);
  ASSERT_NE(window->hand_list()->currentItem(), nullptr);
  EXPECT_EQ(window->hand_list()->currentItem()->data(Qt::UserRole).toString(), "1000015");
  // A click on a row of the third page keeps it listed and selected.
  emit window->hand_list()->itemClicked(window->hand_list()->item(220));
  ASSERT_NE(window->hand_list()->currentItem(), nullptr);
  EXPECT_EQ(window->hand_list()->currentItem()->data(Qt::UserRole).toString(), "1000009");
}

TEST_F(ReplayWindowTest, SampleHandsWindowOpensTheReplayer) {
  install_replay_window_opener();
  HandHistoryListDialog list(QStringLiteral("Bruno"), "vpip", "BTN", {PREFLOP_ALLIN_HAND});
  ASSERT_EQ(list.table()->rowCount(), 1);
  list.table()->selectRow(0);
  list.open_replay();
  auto* replay = qobject_cast<HandReplayWindow*>(list.replay_window());
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(replay->parent(), nullptr);
  EXPECT_EQ(replay->presenter()->hand_id(), PREFLOP_ALLIN_HAND);
  EXPECT_EQ(replay->presenter()->hero_name(), "Bruno");
  EXPECT_TRUE(replay->isVisible());
  replay->close();  // frees itself
  EXPECT_TRUE(run_until([&] { return list.replay_window() == nullptr; }));
  set_replay_window_opener({});
}

}  // namespace
}  // namespace velmarn::testing
