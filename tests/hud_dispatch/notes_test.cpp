// Player notes: the file's form, round trips of awkward text, unreadable
// files kept aside, failed writes that keep the editor open, the tag buttons.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "HUD/notes_editor.h"
#include "HUD/player_notes.h"
#include "config/paths.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the line ends and the end of the file as they are on disk, so tests can
// compare exact bytes. A file that cannot be opened gives an empty string.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// code under test reads them. Existing content is replaced, not extended.
void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Points the program root at a new temporary folder for each test, so each starts without a notes
// file. The folder goes when the fixture is destroyed, after TearDown has put the old root back.
class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // Must be read before set_program_root replaces it, or TearDown would have nothing to restore
    // for later tests in the same process.
    m_previous_root = program_root();
    set_program_root(m_dir.path().toStdString());
  }
  void TearDown() override { set_program_root(m_previous_root); }

  fs::path file() const { return player_notes_path(); }
  fs::path root() const { return m_dir.path().toStdString(); }

 private:
  QTemporaryDir m_dir;
  fs::path m_previous_root;
};

TEST_F(NotesTest, AwkwardTextAndNamesRoundTripAndTheFileKeepsItsForm) {
  // No text here begins or ends with whitespace, because saving trims it and the round trip would
  // then not be exact.
  const struct {
    std::string player;
    std::string text;
  } cases[] = {
      {"Quoter", "says \"always\" 'never' and \\ back\\slash"},
      {"Lines", "line one\nline two\r\n\tindented\n\nlast"},
      {"Emoji 🐟", "fish 🐟🔥 — calls light, è €"},
      {"Json", "{\"vpip\": 40} [1,2] </script> %s {0}"},
      {"../../etc/passwd", "a name that looks like a path"},
      {"Ünïcødé \"quoted\"", "ok"},
  };
  // All notes are saved before any is read back, so a later save that damaged an earlier entry
  // would show.
  for (const auto& c : cases) {
    const PlayerNotesSave saved = save_player_note(c.player, c.text);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_FALSE(saved.kept_aside);
  }
  for (const auto& c : cases) EXPECT_EQ(load_player_note(c.player), c.text) << c.player;

  const std::string bytes = read_bytes(file());
  EXPECT_EQ(bytes.substr(0, 4), "{\n  ");                             // two-space indent
  EXPECT_EQ(bytes.back(), '}');                                       // no newline at the end
  EXPECT_NE(bytes.find("🐟🔥 — calls light, è €"), std::string::npos);  // not escaped
  // Looks for a backslash followed by "u", the start of a JSON escape for a character. The
  // backslashes in the first text are followed by other characters, so they cannot match by
  // accident.
  EXPECT_EQ(bytes.find("\\u"), std::string::npos);
  const auto parsed = nlohmann::ordered_json::parse(bytes);
  ASSERT_EQ(parsed.size(), std::size(cases));
  std::size_t i = 0;
  // ordered_json keeps the keys in file order, so comparing by index proves that players stand in
  // the order they were first saved.
  for (const auto& [key, _] : parsed.items()) EXPECT_EQ(key, cases[i++].player);
  // += appends to the file name itself, where / would name a child. A finished save must leave no
  // temporary file behind.
  EXPECT_FALSE(fs::exists(fs::path(file()) += ".tmp"));
}

TEST_F(NotesTest, TextIsTrimmedEmptyTextRemovesTheKeyAndKeysKeepTheirPlace) {
  ASSERT_TRUE(save_player_note("A", "  fish, calls light  ").ok);
  ASSERT_TRUE(save_player_note("B", "nit").ok);
  ASSERT_TRUE(save_player_note("A", "\n maniac \t").ok);  // A stays first
  EXPECT_EQ(read_bytes(file()), "{\n  \"A\": \"maniac\",\n  \"B\": \"nit\"\n}");
  EXPECT_EQ(load_player_note("A"), "maniac");
  // A player without an entry reads as empty text, just like one whose note was removed.
  EXPECT_EQ(load_player_note("C"), "");

  ASSERT_TRUE(save_player_note("A", " \n\n  ").ok);
  EXPECT_EQ(load_player_note("A"), "");
  ASSERT_TRUE(save_player_note("B", "").ok);
  // Removing the last key leaves an empty object in the file; the file itself is not deleted.
  EXPECT_EQ(read_bytes(file()), "{}");

  // A value that is not text reads as its JSON text.
  write_bytes(file(), R"({"N": 42, "L": [1, "x"]})");
  EXPECT_EQ(load_player_note("N"), "42");
  // The JSON text is the compact form: the blank after the comma in the file is gone.
  EXPECT_EQ(load_player_note("L"), "[1,\"x\"]");
}

TEST_F(NotesTest, WithoutAFileTheEditorOpensEmptyAndTheFirstSaveCreatesIt) {
  ASSERT_FALSE(fs::exists(file()));
  PlayerNotesEditor editor("Villain");
  EXPECT_EQ(editor.windowTitle(), QString::fromUtf8("Note — Villain"));
  EXPECT_TRUE(editor.text_edit()->toPlainText().isEmpty());
  EXPECT_TRUE(editor.status_text().isEmpty());
  EXPECT_GE(editor.minimumWidth(), 320);
  EXPECT_EQ(editor.size(), QSize(360, 240));

  // show_near takes the point as it is. The ten pixels beside the cursor in the dispatch tests are
  // added before this call.
  editor.show_near(QPoint(40, 50));
  EXPECT_EQ(editor.pos(), QPoint(40, 50));
  editor.text_edit()->setPlainText("  limps a lot 🐟 ");
  editor.save_button()->click();
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  EXPECT_FALSE(editor.isVisible());
  EXPECT_EQ(load_player_note("Villain"), "limps a lot 🐟");
  // Compares the whole set of permission bits, so any right for group or others fails the test.
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // The next editor shows it; "Annulla" stores nothing.
  PlayerNotesEditor again("Villain");
  EXPECT_EQ(again.text_edit()->toPlainText(), QString::fromUtf8("limps a lot 🐟"));
  again.show();
  again.text_edit()->setPlainText("changed");
  again.cancel_button()->click();
  EXPECT_EQ(again.result(), QDialog::Rejected);
  EXPECT_EQ(load_player_note("Villain"), "limps a lot 🐟");
}

TEST_F(NotesTest, AnUnreadableFileIsKeptAsideBeforeANewOneIsWritten) {
  // Broken JSON, bytes that are not UTF-8, and JSON that holds no object.
  const std::string contents[] = {"{\"Old\": \"precious note\"", "{\"Old\": \"\xff\xfe\"}",
                                  "[\"a\", \"list\"]"};
  const fs::path backups[] = {root() / "player_notes.json.bak", root() / "player_notes.json.bak.1",
                              root() / "player_notes.json.bak.2"};
  // The rounds share one folder, so earlier backups are still there: the first file goes to .bak,
  // the second to .bak.1, the third to .bak.2. No backup may overwrite another.
  for (std::size_t i = 0; i < std::size(contents); ++i) {
    SCOPED_TRACE(i);
    write_bytes(file(), contents[i]);
    EXPECT_EQ(load_player_note("Old"), "");

    PlayerNotesEditor editor("Fish");
    editor.show();
    // The warning is there before anything is saved, so the user knows that the empty text does
    // not mean there was no note.
    EXPECT_TRUE(editor.status_text().contains("player_notes.json"))
        << editor.status_text().toStdString();
    editor.text_edit()->setPlainText("new note");
    editor.save();
    // Saved, and the window says where the old file went.
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(
        editor.status_text().contains(QString::fromStdString(backups[i].filename().string())))
        << editor.status_text().toStdString();
    EXPECT_EQ(editor.cancel_button()->text(), "Chiudi");

    EXPECT_EQ(read_bytes(backups[i]), contents[i]);
    // Only the new note is in the new file; nothing is salvaged from the unreadable one.
    EXPECT_EQ(read_bytes(file()), "{\n  \"Fish\": \"new note\"\n}");
  }

  // A readable file is never backed up.
  ASSERT_TRUE(save_player_note("Fish", "again").ok);
  // After the third round the file is a valid object again, so the save above had no reason to
  // make a fourth backup.
  EXPECT_FALSE(fs::exists(root() / "player_notes.json.bak.3"));
}

TEST_F(NotesTest, AFailedWriteKeepsTheEditorOpenWithTheTextAndTheOldFile) {
  ASSERT_TRUE(save_player_note("Reg", "old note").ok);
  const std::string before = read_bytes(file());
  // The temporary file cannot be created where a folder of its name stands.
  fs::create_directory(fs::path(file()) += ".tmp");

  PlayerNotesEditor editor("Reg");
  editor.show();
  editor.text_edit()->setPlainText("a long note the user typed\nwith two lines");
  editor.save_button()->click();
  EXPECT_TRUE(editor.isVisible());
  EXPECT_NE(editor.result(), QDialog::Accepted);
  EXPECT_TRUE(editor.status_text().startsWith("Salvataggio non riuscito"))
      << editor.status_text().toStdString();
  EXPECT_EQ(editor.text_edit()->toPlainText(), "a long note the user typed\nwith two lines");
  // The text goes to the temporary file first, so a failure there leaves the real file byte for
  // byte as it was.
  EXPECT_EQ(read_bytes(file()), before);

  // The same failure seen without the window: the result carries a message, which the editor needs
  // for its status line.
  const PlayerNotesSave direct = save_player_note("Reg", "x");
  EXPECT_FALSE(direct.ok);
  EXPECT_FALSE(direct.error.empty());

  // Once the obstacle is gone the same window saves and closes.
  fs::remove(fs::path(file()) += ".tmp");
  // Nothing is typed again here, so the stored note can only be the text the window kept after the
  // failure.
  editor.save_button()->click();
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  EXPECT_EQ(load_player_note("Reg"), "a long note the user typed\nwith two lines");
}

TEST_F(NotesTest, AFolderInPlaceOfTheFileIsMovedAsideNotLost) {
  fs::create_directory(file());
  write_bytes(file() / "inside.txt", "keep me");
  const PlayerNotesSave saved = save_player_note("P", "note");
  ASSERT_TRUE(saved.ok) << saved.error;
  ASSERT_TRUE(saved.kept_aside);
  // kept_aside holds a path that can be used directly, and the folder is moved with its contents.
  EXPECT_EQ(read_bytes(*saved.kept_aside / "inside.txt"), "keep me");
  EXPECT_EQ(load_player_note("P"), "note");
}

TEST_F(NotesTest, TagButtonsInsertTheirTokenOnce) {
  // The token gets a blank in front unless it starts the text or follows whitespace, and a blank
  // after it. At position 3, "middle" becomes "mid", " [PREFLOP] " and "dle".
  const struct {
    const char* before;
    int cursor;  // -1: at the end
    const char* tag;
    const char* after;
  } cases[] = {
      {"abc", -1, "FLOP", "abc [FLOP] "},
      {"", -1, "FLOP", "[FLOP] "},
      {"abc [FLOP] x", -1, "FLOP", "abc [FLOP] x"},          // already there
      {"typed [flop]", -1, "FLOP", "typed [flop] [FLOP] "},  // other letters do not count
      {"ends with blank ", -1, "TURN", "ends with blank [TURN] "},
      {"line\n", -1, "RIVER", "line\n[RIVER] "},
      {"middle", 3, "PREFLOP", "mid [PREFLOP] dle"},
  };
  for (const auto& c : cases) {
    PlayerNotesEditor editor("T");
    editor.text_edit()->setPlainText(QString::fromUtf8(c.before));
    // textCursor() returns a copy, so the moved cursor has to be set back on the editor. The
    // position is set in every case because setPlainText leaves the cursor at the start.
    QTextCursor cursor = editor.text_edit()->textCursor();
    cursor.setPosition(c.cursor < 0 ? editor.text_edit()->toPlainText().size() : c.cursor);
    editor.text_edit()->setTextCursor(cursor);
    editor.tag_button(c.tag)->click();
    EXPECT_EQ(editor.text_edit()->toPlainText().toStdString(), c.after) << c.before;
  }
  PlayerNotesEditor editor("T");
  editor.tag_button("FLOP")->click();
  // The token has six characters and the blank one, so typing goes on behind both.
  EXPECT_EQ(editor.text_edit()->textCursor().position(), 7);  // after "[FLOP] "
}

}  // namespace
}  // namespace velmarn
