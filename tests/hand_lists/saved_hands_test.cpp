// Saved hands: bookmarking (once per hand, also over a table of an older
// version that held duplicates), the window's rows, notes, hero lookup
// through the alias store, removal and the replayer's list.
#include <gtest/gtest.h>

#include <QTableWidget>

#include "GUI/dialogs/saved_hands.h"
#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "database/saved_hands_store.h"
#include "hand_lists_fixtures.h"
#include "shared/alias_resolver.h"

namespace velmarn::testing {
namespace {

long long count(const std::string& sql) {
  auto conn = get_postgres_connection();
  return conn->exec(sql).scalar<long long>();
}

QStringList row_texts(const QTableWidget& table, int row) {
  QStringList texts;
  for (int c = 0; c < table.columnCount(); ++c) texts << table.item(row, c)->text();
  return texts;
}

class SavedHandsTest : public HandListsTest {
 protected:
  // Bookmarks in this order, the last one newest.
  void save_in_order(const QStringList& ids) {
    int minute = 0;
    for (const QString& id : ids) {
      ASSERT_FALSE(bookmark_hand(id));
      execute("UPDATE saved_hands SET saved_at = timestamp '2024-05-01' + interval '" +
              std::to_string(++minute) + " minutes' WHERE hand_id = '" + id.toStdString() + "'");
    }
  }
};

TEST_F(SavedHandsTest, BookmarkingTwiceKeepsOneRow) {
  EXPECT_FALSE(bookmark_hand(HU_AKS));
  const auto second = bookmark_hand(HU_AKS);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->is_error);
  EXPECT_EQ(second->title + ": " + second->text,
            "Mano già salvata: Questa mano è già stata salvata.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_hands"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_hands WHERE note IS NULL AND saved_at IS NOT NULL"), 1);
}

TEST_F(SavedHandsTest, OlderTableWithDuplicatesGetsOneRowPerHand) {
  execute(R"sql(
DROP TABLE saved_hands;
CREATE TABLE saved_hands (hand_id TEXT, note TEXT, saved_at TIMESTAMP DEFAULT NOW());
INSERT INTO saved_hands VALUES
  ('1', NULL, '2024-01-01'), ('1', 'bluff', '2024-01-02'), ('1', 'bluff', '2024-01-03'),
  ('1', 'river', '2024-01-04'), ('2', NULL, '2024-01-05'), ('2', NULL, '2024-01-06'),
  ('3', '', '2024-01-07'), ('3', NULL, '2024-01-08'), ('4', 'solo', '2024-01-09');
)sql");
  {
    auto conn = get_postgres_connection();
    ensure_saved_hands_unique(*conn);
    ensure_saved_hands_unique(*conn);  // a second run finds the key and does nothing
    conn->commit();
  }
  auto conn = get_postgres_connection();
  QStringList rows;
  for (const auto& row : conn->exec(
           "SELECT hand_id, COALESCE(note, '<null>'), saved_at::date::text FROM saved_hands"
           " ORDER BY hand_id")) {
    rows << QString::fromStdString(row[0].as<std::string>() + "|" + row[1].as<std::string>() +
                                   "|" + row[2].as<std::string>());
  }
  conn->rollback();
  // Distinct notes kept, in the order they were written; the first bookmark's time.
  EXPECT_EQ(rows, QStringList({"1|bluff\nriver|2024-01-01", "2|<null>|2024-01-05",
                               "3||2024-01-07", "4|solo|2024-01-09"}));
  EXPECT_TRUE(bookmark_hand("2"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_hands WHERE hand_id = '2'"), 1);
}

TEST_F(SavedHandsTest, ListsBookmarksNewestFirstWithTheHerosData) {
  // 999 is no longer stored.
  save_in_order({HU_AKS, "999", NO_HERO_CARDS, TWO_ALIASES});
  execute("UPDATE saved_hands SET note = 'rivedere' WHERE hand_id = '500000000001'");
  SavedHandsDialog dialog(nullptr, fixed_hero("Hero", {"Hero"}));
  EXPECT_EQ(dialog.windowTitle(), "Mani Salvate");
  const QTableWidget& table = *dialog.table();
  ASSERT_EQ(table.rowCount(), 4);
  EXPECT_EQ(dialog.hand_ids(), QStringList({TWO_ALIASES, NO_HERO_CARDS, "999", HU_AKS}));
  EXPECT_EQ(row_texts(table, 0), QStringList({TWO_ALIASES, "UTG", "Qh Qd", "N/A", ""}));
  // Seated without known cards.
  EXPECT_EQ(row_texts(table, 1), QStringList({NO_HERO_CARDS, "CO", "N/A", "N/A", ""}));
  EXPECT_EQ(row_texts(table, 2), QStringList({"999", "N/A", "N/A", "N/A", ""}));
  EXPECT_EQ(row_texts(table, 3), QStringList({HU_AKS, "BTN", "Ah Kh", "Ks Qs As 7d 6c", "rivedere"}));
  EXPECT_EQ(table.rowHeight(0), 36);
  EXPECT_FALSE(table.item(0, SavedHandsDialog::HAND_ID)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(table.item(0, SavedHandsDialog::NOTE)->flags() & Qt::ItemIsEditable);

  // A note edited in place is stored; an empty one stays an empty text.
  dialog.table()->item(3, SavedHandsDialog::NOTE)->setText("");
  dialog.table()->item(0, SavedHandsDialog::NOTE)->setText("call leggero");
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_hands WHERE hand_id = '500000000001' AND note = ''"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_hands WHERE hand_id = '500000000006'"
                  " AND note = 'call leggero'"),
            1);
  // Reloading writes nothing back.
  dialog.load_saved_hands();
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_hands WHERE note IS NULL"), 2);

  // A note the database refuses: the error, then the stored note again.
  {
    MessageRecorder boxes;
    execute("ALTER TABLE saved_hands ADD CONSTRAINT short_notes CHECK (length(note) < 20)");
    dialog.table()->item(0, SavedHandsDialog::NOTE)->setText("una nota troppo lunga per il vincolo");
    ASSERT_EQ(boxes.messages.size(), 1);
    EXPECT_TRUE(boxes.messages[0].startsWith("Errore: Errore durante l'aggiornamento della nota: "));
    EXPECT_TRUE(run_until([&] {
      return dialog.table()->item(0, SavedHandsDialog::NOTE)->text() == "call leggero";
    }));
  }

  // The replayer pages through the saved hands, newest first.
  dialog.table()->sortByColumn(SavedHandsDialog::HAND_ID, Qt::DescendingOrder);
  ASSERT_EQ(dialog.table()->item(0, 0)->text(), "999");
  emit dialog.table()->cellDoubleClicked(1, SavedHandsDialog::BOARD);
  HandReplayWindow* replay = dialog.last_replay_window();
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(replay->presenter()->hand_id(), TWO_ALIASES);
  EXPECT_EQ(replay->presenter()->hero_name(), QString("Hero"));
  EXPECT_EQ(replay->hand_ids(), dialog.hand_ids());
  close_replay(replay);
}

// The hero of a saved hand comes from the alias store, as every player
// selector resolves a selection: the first member, in the order the user
// gave, who sits in the hand.
TEST_F(SavedHandsTest, HeroOfAnAliasComesFromTheAliasStore) {
  save_in_order({HU_AKS, TWO_ALIASES});
  // No alias stored: the alphabetically first player of the hand.
  SavedHandsDialog no_alias(nullptr, fixed_hero("[Alias] Io", {}));
  EXPECT_EQ(no_alias.get_hero_for_hand(TWO_ALIASES), QString("Hero"));
  EXPECT_EQ(no_alias.get_hero_for_hand(NO_HERO_CARDS), QString("Anna"));

  AliasManager store;
  ASSERT_TRUE(store.save_alias("Io", {"Nessuno", "Hero2", "Hero"}));
  ASSERT_TRUE(store.save_alias("Altro", {"Zed", "Yuri"}));
  invalidate_cache();
  SavedHandsDialog dialog(nullptr, fixed_hero("[Alias] Io", {}));
  EXPECT_EQ(dialog.get_hero_for_hand(TWO_ALIASES), QString("Hero2"));
  EXPECT_EQ(dialog.get_hero_for_hand(HU_AKS), QString("Hero"));
  EXPECT_EQ(row_texts(*dialog.table(), 0), QStringList({TWO_ALIASES, "CO", "N/A", "N/A", ""}));
  // A member who does not sit there stands for the whole alias.
  SavedHandsDialog member(nullptr, fixed_hero("Nessuno", {}));
  EXPECT_EQ(member.get_hero_for_hand(TWO_ALIASES), QString("Hero2"));
  // No member seated: the first player by name; no players: no hero.
  SavedHandsDialog other(nullptr, fixed_hero("[Alias] Altro", {}));
  EXPECT_EQ(other.get_hero_for_hand(NO_HERO_CARDS), QString("Anna"));
  EXPECT_FALSE(other.get_hero_for_hand("999"));
}

TEST_F(SavedHandsTest, RemovalAsksFirst) {
  save_in_order({HU_AKS, AKO_WALK});
  SavedHandsDialog dialog(nullptr, fixed_hero("Hero", {"Hero"}));
  {
    MessageRecorder no(false);
    dialog.remove_saved_hand(HU_AKS);
    EXPECT_EQ(no.messages, QStringList{"Conferma rimozione: Sei sicuro di voler rimuovere la mano "
                                       "500000000001 dai salvati?"});
  }
  EXPECT_EQ(dialog.table()->rowCount(), 2);
  MessageRecorder yes(true);
  dialog.remove_saved_hand(HU_AKS);
  EXPECT_EQ(yes.messages.last(), "Mano rimossa: Mano 500000000001 rimossa dai salvati.");
  EXPECT_EQ(dialog.hand_ids(), QStringList{AKO_WALK});
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_hands"), 1);
}

}  // namespace
}  // namespace velmarn::testing
