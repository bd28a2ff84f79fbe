/*
 * Drives the player alias dialog through its widgets and slots against a real PostgreSQL test
 * database, and checks that the dialog and the alias table agree at the right moments. The fixture
 * seeds players, points the program root at a private directory and records message boxes. Tests
 * build a dialog, which loads players and aliases as it is constructed, edit it in memory, then
 * save or reject and read the table back through a separate AliasManager. Failures are provoked by
 * renaming a column or table, or by writing a broken legacy JSON file. The last two groups of
 * checks, on text direction and button width, measure real Qt layout.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QApplication>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTextLayout>

#include "GUI/dialogs/player_alias.h"
#include "GUI/dialogs/settings_dialog.h"
#include "GUI/widgets/bidi_text.h"
#include "config/paths.h"
#include "database/alias_manager.h"
#include "database/connection_pool.h"
#include "reports/report_test_support.h"
#include "shared/alias_resolver.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Shared state is the test database, the process-wide program root and the recorded boxes. A test
// that expects a confirmation must fill boxes.answers before the step that asks.
class PlayerAliasDialogTest : public testing::DatabaseTest {
 protected:
  // The base SetUp runs first, since the directory name uses database_name() and the inserts need
  // the database. The old root is saved before it is replaced, so TearDown can put it back. A
  // private root keeps a player_aliases.json written by one test out of the others.
  void SetUp() override {
    DatabaseTest::SetUp();
    m_root = program_root();
    m_private_root = fs::temp_directory_path() / ("velmarn_alias_dialog_" + database_name());
    fs::create_directories(m_private_root);
    set_program_root(m_private_root);
    invalidate_cache();
    auto conn = get_postgres_connection();
    // Hand counts: bob 4, Carl 3, anna 2, dan 1.
    const char* rows[][2] = {{"1", "bob"},  {"2", "bob"},  {"3", "bob"},  {"4", "bob"},
                             {"1", "Carl"}, {"2", "Carl"}, {"3", "Carl"}, {"1", "anna"},
                             {"2", "anna"}, {"2", "dan"}};
    // One row is one player in one hand, so a player's count is the number of rows with that name:
    // bob appears under hands 1 to 4 and is listed with 4.
    for (const auto& r : rows) {
      conn->exec("INSERT INTO players (hand_id, name) VALUES ($1, $2)", std::string(r[0]),
                 std::string(r[1]));
    }
    // Other connections see the inserted rows only after this commit.
    conn->commit();
  }
  // The root is restored before its directory is deleted, so the program root does not point at a
  // removed path.
  void TearDown() override {
    set_program_root(m_root);
    fs::remove_all(m_private_root);
    DatabaseTest::TearDown();
  }

  // Makes the selection exactly the given names, hidden rows included. Matching uses the raw name
  // in Qt::UserRole because the visible text also carries isolation characters and the hand count.
  // A name that is not listed is skipped silently, and the order of names has no effect.
  static void select(PlayerAliasDialog& d, const Names& names) {
    d.player_list()->clearSelection();
    for (int i = 0; i < d.player_list()->count(); ++i) {
      auto* item = d.player_list()->item(i);
      const auto name = item->data(Qt::UserRole).toString().toStdString();
      if (std::find(names.begin(), names.end(), name) != names.end()) item->setSelected(true);
    }
  }
  // Makes the alias with exactly this name the current row, case included. Without a match the
  // current row stays as it was, so a misspelt name would act on the previous choice.
  static void choose_alias(PlayerAliasDialog& d, const QString& name) {
    for (int i = 0; i < d.alias_list()->count(); ++i) {
      if (d.alias_list()->item(i)->data(Qt::UserRole).toString() == name)
        d.alias_list()->setCurrentRow(i);
    }
  }

  // Messages are kept as "title: text" in the order shown, so back() is the latest box.
  testing::RecordedMessages boxes;
  fs::path m_root;
  fs::path m_private_root;
};

TEST_F(PlayerAliasDialogTest, EditsStayInTheDialogUntilSave) {
  AliasManager store;
  store.save_alias("Old", {"dan"});
  PlayerAliasDialog d;
  EXPECT_EQ(d.windowTitle(), "Gestione Alias Giocatori");
  ASSERT_EQ(d.player_list()->count(), 4);
  QStringList entries;
  for (int i = 0; i < 4; ++i) entries << d.player_list()->item(i)->text();
  EXPECT_EQ(entries, (QStringList{bidi_isolated("bob") + " (4 mani)", bidi_isolated("Carl") + " (3 mani)",
                                  bidi_isolated("anna") + " (2 mani)",
                                  bidi_isolated("dan") + " (1 mani)"}));
  ASSERT_EQ(d.alias_list()->count(), 1);
  EXPECT_EQ(d.alias_list()->item(0)->text(), bidi_isolated("Old") + " (1 giocatori)");
  EXPECT_TRUE(d.save_button()->isEnabled());

  // Selected players stay selected while the search hides them.
  select(d, {"anna", "bob"});
  // The search trims blanks and ignores case: "  CAR " becomes a match for Carl and hides bob,
  // while bob and anna remain selected for the create below.
  d.search_edit()->setText("  CAR ");
  EXPECT_TRUE(d.player_list()->item(0)->isHidden());
  EXPECT_FALSE(d.player_list()->item(1)->isHidden());
  d.name_edit()->setText(" Me ");
  d.create_alias();
  EXPECT_EQ(boxes.messages.back(), "Successo: Alias 'Me' creato con 2 giocatori.");
  EXPECT_EQ(d.aliases().value("Me"), (Names{"bob", "anna"}));
  EXPECT_TRUE(d.name_edit()->text().isEmpty());

  // Overwrite refused: name and selection stay.
  d.name_edit()->setText("Me");
  // dan stays selected after the refusal, so the alias "me" created further down holds dan without
  // another selection.
  select(d, {"dan"});
  boxes.answers = {false};
  d.create_alias();
  EXPECT_EQ(boxes.messages.back(), "Conferma: L'alias 'Me' esiste gia'. Vuoi sovrascriverlo?");
  EXPECT_EQ(d.aliases().value("Me"), (Names{"bob", "anna"}));
  EXPECT_EQ(d.name_edit()->text(), "Me");

  // Case makes another alias; the edit path loads the members.
  d.name_edit()->setText("me");
  d.create_alias();
  EXPECT_EQ(d.aliases().keys(), (Names{"Old", "Me", "me"}));
  choose_alias(d, "Me");
  // Loading the members replaces the selection: dan, still selected from the previous step, must
  // drop out, or he would turn up in the overwritten alias below.
  d.edit_alias();
  EXPECT_EQ(d.name_edit()->text(), "Me");
  EXPECT_TRUE(d.details_label()->text().startsWith("<b>Modalita' modifica:</b> Me"));
  EXPECT_TRUE(d.player_list()->item(0)->isSelected());   // bob
  EXPECT_FALSE(d.player_list()->item(1)->isSelected());  // Carl
  // Carl is selected last yet is expected between bob and anna, so members follow the order of the
  // player list and not the order of clicking.
  d.player_list()->item(1)->setSelected(true);
  boxes.answers = {true};
  d.create_alias();
  EXPECT_EQ(d.aliases().value("Me"), (Names{"bob", "Carl", "anna"}));
  EXPECT_EQ(d.aliases().keys(), (Names{"Old", "Me", "me"}));  // a replaced alias keeps its place

  choose_alias(d, "Old");
  boxes.answers = {true};
  d.delete_alias();
  EXPECT_EQ(boxes.messages.back(), "Successo: Alias 'Old' eliminato.");
  EXPECT_EQ(d.details_label()->text(), "Seleziona un alias per vedere i dettagli");

  // Nothing has reached the store yet.
  EXPECT_EQ(store.get_all_aliases().keys(), Names{"Old"});
  // Connected just before saving, so the flag can only be set by the save itself.
  bool changed = false;
  QObject::connect(&d, &PlayerAliasDialog::aliases_changed, [&] { changed = true; });
  d.save_and_close();
  EXPECT_TRUE(changed);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  const AliasMap stored = store.get_all_aliases();
  EXPECT_EQ(stored.keys(), (Names{"Me", "me"}));
  EXPECT_EQ(stored.value("Me"), (Names{"bob", "Carl", "anna"}));
  // Resolving one member yields the whole group: Carl belongs to Me, so bob and anna come back
  // with him.
  EXPECT_EQ(resolve_player_selection("Carl").player_names, (Names{"bob", "Carl", "anna"}));
}

// A name holding a right-to-left override reorders itself only: the hand
// count after it still reads left to right.
TEST_F(PlayerAliasDialogTest, ANameWithARightToLeftOverrideLeavesTheRestOfItsLine) {
  // U+202E forces the characters after it to run right to left until it is closed or the paragraph
  // ends, so without isolation it would also turn the count around.
  const QString name = QString::fromUtf8("\u202E") + "evil";
  {
    auto conn = get_postgres_connection();
    conn->exec("INSERT INTO players (hand_id, name) VALUES ('9', $1)", name.toStdString());
    conn->commit();
  }
  PlayerAliasDialog d;
  QListWidgetItem* item = nullptr;
  for (int i = 0; i < d.player_list()->count(); ++i) {
    // The item is found by its raw name, since the player's position in the list is not what is
    // being tested.
    if (d.player_list()->item(i)->data(Qt::UserRole).toString() == name) item = d.player_list()->item(i);
  }
  ASSERT_NE(item, nullptr);
  const QString text = item->text();
  const QString suffix = " (1 mani)";
  ASSERT_TRUE(text.endsWith(suffix));
  // Lays the item text out as the only line of a paragraph in the list's own font. createLine() is
  // valid only between beginLayout() and endLayout().
  QTextLayout layout(text, d.player_list()->font());
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  // Each character of the count stands to the right of the one before it.
  const int start = static_cast<int>(text.size() - suffix.size());
  // The suffix has 9 characters, so 8 neighbouring pairs are compared. In a reversed run the x
  // position would fall from one character to the next.
  for (int i = start + 1; i < text.size(); ++i) {
    EXPECT_GT(line.cursorToX(i), line.cursorToX(i - 1)) << "character " << i;
  }
}

TEST_F(PlayerAliasDialogTest, InputWarningsAndCancel) {
  AliasManager store;
  store.save_alias("Keep", {"bob", "anna"});
  PlayerAliasDialog d;
  // The name is checked before the players: here both are missing and only the name is reported.
  // With "X" entered, the next call gets as far as the empty selection.
  d.create_alias();
  d.name_edit()->setText("X");
  d.create_alias();
  // Row -1 means no current item, so both edit and delete have to warn. The full list is compared
  // afterwards, which also proves that each of the four calls raised just one box.
  d.alias_list()->setCurrentRow(-1);
  d.edit_alias();
  d.delete_alias();
  EXPECT_EQ(boxes.messages, (QStringList{"Avviso: Inserisci un nome per l'alias.",
                                         "Avviso: Seleziona almeno un giocatore.",
                                         "Avviso: Seleziona un alias dalla lista per modificarlo.",
                                         "Avviso: Seleziona un alias da eliminare."}));
  choose_alias(d, "Keep");
  d.on_alias_selected();
  EXPECT_EQ(d.details_label()->text(),
            "<b>Alias:</b> Keep<br><br><b>Giocatori inclusi (2):</b><br>"
            "\u2022 bob<br>\u2022 anna<br>");
  boxes.answers = {true};
  d.delete_alias();
  // The deletion was confirmed but lived only in the dialog, so rejecting leaves Keep in the
  // table.
  d.reject();
  EXPECT_EQ(store.get_all_aliases().keys(), Names{"Keep"});
}

TEST_F(PlayerAliasDialogTest, UnreadableAliasesDisableSaveAndKeepTheStore) {
  AliasManager store;
  store.save_alias("Keep", {"bob", "anna"});
  {
    auto conn = get_postgres_connection();
    // Renaming the column makes reading the aliases fail while the rows stay intact, so the test
    // can rename it back and look at them.
    conn->exec("ALTER TABLE player_aliases RENAME COLUMN player_names TO names_moved");
    conn->commit();
  }
  PlayerAliasDialog d;
  ASSERT_EQ(boxes.messages.size(), 1);
  EXPECT_TRUE(boxes.messages[0].startsWith("Avviso: Errore nel caricamento degli alias: "));
  EXPECT_FALSE(d.aliases_readable());
  EXPECT_FALSE(d.save_button()->isEnabled());
  EXPECT_EQ(d.alias_list()->count(), 0);
  EXPECT_EQ(d.player_list()->count(), 4);  // the players still load
  // Called directly because a disabled button stops only clicks; the method itself must also
  // refuse to save when the aliases could not be read.
  d.save_and_close();
  EXPECT_NE(d.result(), QDialog::Accepted);
  {
    auto conn = get_postgres_connection();
    conn->exec("ALTER TABLE player_aliases RENAME COLUMN names_moved TO player_names");
    conn->commit();
  }
  EXPECT_EQ(store.get_all_aliases().value("Keep"), (Names{"bob", "anna"}));
}

TEST_F(PlayerAliasDialogTest, AnUnreadableLegacyFileIsSaidWhereTheAliasesAreListed) {
  {
    PlayerAliasDialog d;
    EXPECT_TRUE(d.legacy_warning()->isHidden());  // no file, nothing to say
  }
  // The text stops after a comma with its brace unclosed, so it is not valid JSON. The temporary
  // stream is flushed and closed at the end of this statement, before the dialog looks for the
  // file.
  std::ofstream(m_private_root / "player_aliases.json") << R"({"Legacy": ["bob", "dan"],)";
  PlayerAliasDialog d;
  // isVisible() is true only once the parent window is shown too, whereas the isHidden() check
  // above works without showing anything.
  d.show();
  EXPECT_TRUE(d.aliases().empty());
  EXPECT_TRUE(d.legacy_warning()->isVisible());
  EXPECT_EQ(d.legacy_warning()->text(),
            "⚠ player_aliases.json non è leggibile (non è un JSON valido): i suoi alias non sono "
            "stati importati.");
  EXPECT_TRUE(d.save_button()->isEnabled());  // the table itself was read
}

TEST_F(PlayerAliasDialogTest, SaveDeletesOnlyWhatTheUserRemoved) {
  // "E" has no members and is left out of the import, so only Legacy arrives.
  std::ofstream(m_private_root / "player_aliases.json") << R"({"Legacy": ["bob", "dan"], "E": []})";
  PlayerAliasDialog d;
  EXPECT_EQ(d.aliases().keys(), Names{"Legacy"});  // imported into the empty table
  AliasManager store;
  store.save_alias("Elsewhere", {"Carl"});  // written by someone else while the dialog is open
  choose_alias(d, "Legacy");
  boxes.answers = {true};
  d.delete_alias();
  d.save_and_close();
  // Legacy goes because it was deleted in the dialog. Elsewhere survives although the dialog never
  // listed it: being absent from the dialog's map is not taken as a deletion.
  EXPECT_EQ(store.get_all_aliases().keys(), Names{"Elsewhere"});

  // A failed write is reported and the dialog stays open with its edits.
  {
    auto conn = get_postgres_connection();
    conn->exec("DROP TABLE player_aliases");
    conn->commit();
  }
  PlayerAliasDialog again;
  // Drops any box raised while the dialog was being built, so the checks below see only the later
  // ones.
  boxes.messages.clear();
  {
    auto conn = get_postgres_connection();
    // The table is moved away after the dialog has loaded, so it is the save that meets the
    // failure.
    conn->exec("ALTER TABLE player_aliases RENAME TO player_aliases_moved");
    conn->commit();
  }
  select(again, {"anna"});
  again.name_edit()->setText("New");
  again.create_alias();
  again.save_and_close();
  EXPECT_TRUE(boxes.messages.back().startsWith("Errore: Errore nel salvataggio degli alias: "));
  EXPECT_NE(again.result(), QDialog::Accepted);
  EXPECT_EQ(again.aliases().keys(), Names{"New"});
}

// Opened from the settings dialog, whose style sheet pads every button, at
// its own size and larger: every button shows its whole caption.
TEST_F(PlayerAliasDialogTest, ButtonsShowTheirWholeCaptions) {
  SettingsDialog settings;
  // A default QSize is invalid, so the first round skips the resize and measures the dialog at its
  // own size. Each round builds a new dialog, so no size carries over to the next.
  for (const QSize size : {QSize(), QSize(1200, 800), QSize(1920, 1040)}) {
    PlayerAliasDialog dialog(&settings);
    if (size.isValid()) dialog.resize(size);
    dialog.show();
    // Lets pending layout and style events run first; the button widths measured below depend on
    // them.
    QApplication::processEvents();
    int checked = 0;
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
      const QString caption = button->text();
      // The room the style leaves for the caption inside the button.
      QStyleOptionButton option;
      // initFrom() copies the general widget state such as rectangle and font metrics, but not the
      // caption, which is set separately.
      option.initFrom(button);
      option.text = caption;
      const QRect contents =
          button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      EXPECT_GE(contents.width(), button->fontMetrics().horizontalAdvance(caption))
          << caption.toStdString() << " at " << size.width();
      ++checked;
    }
    // Without a minimum, a search that found no buttons would pass with nothing measured.
    EXPECT_GE(checked, 5);
  }
}

}  // namespace
}  // namespace velmarn
