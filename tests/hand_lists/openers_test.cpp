// The main window opens each hand-list window: "Mani Salvate", a double
// click in the sessions list, "Cerca mano", and bookmarking from the hands
// list through the same rule as the other windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QTableWidget>

#include "GUI/dialogs/hand_search_detailed.h"
#include "GUI/dialogs/saved_hands.h"
#include "GUI/dialogs/session_hands_window.h"
#include "database/connection_pool.h"
#include "hand_lists_fixtures.h"
#include "main_window/main_window_test_support.h"

namespace velmarn::testing {
namespace {

class OpenersTest : public HandListsTest {
 protected:
  void TearDown() override {
    window.reset();
    // The window's rebuild and session workers may outlive it; the database
    // goes only once they are done.
    finish_detached_workers();
    HandListsTest::TearDown();
  }
  std::unique_ptr<RecordingWindow> window;
};

TEST_F(OpenersTest, MainWindowOpensEachHandList) {
  window = open_loaded_window();
  Ui_MainWindow& ui = *window->ui();
  run_refresh(*window, [&] { ui.dateComboBox->setCurrentText("Overall"); });
  ui.playerComboBox->setCurrentText("Hero");
  ASSERT_EQ(ui.playerComboBox->currentText(), "Hero");

  // Bookmarking from the hands list, twice.
  window->save_hand(HU_AKS);
  window->save_hand(HU_AKS);
  EXPECT_EQ(window->messages, QStringList{"Mano già salvata: Questa mano è già stata salvata."});

  ui.actionMani_Salvate->trigger();
  const auto saved = window->findChildren<SavedHandsDialog*>();
  ASSERT_EQ(saved.size(), 1);
  EXPECT_TRUE(saved[0]->isVisible());
  EXPECT_EQ(saved[0]->hand_ids(), QStringList{HU_AKS});
  EXPECT_EQ(saved[0]->rows()[0].position, "BTN");
  saved[0]->close();

  QTableWidget* sessions = ui.sessionsTableWidget;
  ASSERT_GT(sessions->rowCount(), 0);
  const QString day = sessions->item(0, 0)->text();
  emit sessions->cellDoubleClicked(0, 2);
  auto* hands = qobject_cast<SessionHandsWindow*>(window->session_hands_window());
  ASSERT_NE(hands, nullptr) << window->messages.join("; ").toStdString();
  EXPECT_EQ(hands->session_date(), day);
  EXPECT_EQ(hands->parent(), window.get());
  EXPECT_EQ(hands->hero_names(), QStringList{"Hero"});
  EXPECT_GT(hands->table()->rowCount(), 0);
  hands->close();

  std::optional<QStringList> heroes;
  on_next_modal([&](QWidget* modal) {
    auto* search = qobject_cast<HandSearchDetailedDialog*>(modal);
    ASSERT_NE(search, nullptr);
    heroes = search->hero_names();
  });
  ui.actionCerca_mano->trigger();
  EXPECT_EQ(heroes, QStringList{"Hero"});
}

}  // namespace
}  // namespace velmarn::testing
