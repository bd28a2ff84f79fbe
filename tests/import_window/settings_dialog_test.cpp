// The settings dialog: its pages filled from the stores, Save writing seats,
// HUD settings and folders, the folder map's order, and a failed save that
// keeps the dialog open with the user's edits.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

#include "GUI/dialogs/settings_dialog.h"
#include "GUI/hand_replay.h"
#include "config/hud_settings.h"
#include "database/preferences_storage.h"
#include "import_window/import_window_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::ChosenFolder;
using testing::RecordedBoxes;

// Drives a real SettingsDialog against a test database and a private program folder, then checks
// what the pages show and what a save leaves in the preference store and in settings.json. Stored
// values are seeded before a dialog is built, because the constructor fills the pages from them.
// Edits go through the dialog's own widgets, _save_and_accept commits them, and the results are
// read back through the preference functions, the file or the static loaders. An outage lasts as
// long as an UnreachableServer object lives, so its scope decides which step meets a dead server.
class SettingsDialogTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    m_root.emplace();
    // The calibration key of another part of the program must survive a save.
    testing::write_file(m_root->path() / "config" / "settings.json",
                        R"({"hud_board_region": {"x": 0.3}, "hud_opacity": 0.58})");
    // HUD settings are held in memory, so the file just written counts only after this reload,
    // which must come before a dialog is built.
    reload_hud_settings();
  }
  void TearDown() override {
    // The root goes before the reload, so that this test's settings.json does not linger in memory
    // for the next test.
    m_root.reset();
    reload_hud_settings();
    DatabaseTest::TearDown();
  }
  // Parses the file afresh on each call, so callers see what is on disk and not the settings in
  // memory. A missing or malformed file makes the parse throw, which fails the test.
  ordered_json settings_file() const {
    std::ifstream in(m_root->path() / "config" / "settings.json");
    return ordered_json::parse(in);
  }
  // The order matters: the folder is added under the network current at the click, and the
  // picker's answer must be in place before the button asks for it.
  static void add_folder(SettingsDialog& dialog, ChosenFolder& chosen, const QString& network,
                         const QString& folder) {
    dialog.network_combo()->setCurrentText(network);
    chosen.set(folder);
    dialog.add_folder_button()->click();
  }

  // Optional so that SetUp and TearDown decide when the private folder begins and ends, instead of
  // the fixture's constructor and destructor.
  std::optional<testing::PrivateProgramRoot> m_root;
};

TEST_F(SettingsDialogTest, PagesShowTheStoredValuesAndSaveWritesThemBack) {
  // One seat is stored as a number and one as a string, so the dialog has to read both forms.
  // Sizes 3, 5 and 6 are left out to show the default.
  set_preference(PREFERRED_SEAT_KEY, ordered_json{{"2", 6}, {"4", "3"}});
  // Tables and seats are given out of order on purpose. Sorted as text, "10" would come before
  // "2"; the page must sort them as numbers.
  set_preference(REPLAY_HUD_POSITIONS_KEY,
                 ordered_json::parse(R"({"10": {"1": [0.5, 0.25]}, "2": {"2": [1, 0], "1": [0.1, 0.9]}})"));
  SettingsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Impostazioni");
  QStringList pages;
  for (int i = 0; i < dialog.page_list()->count(); ++i) pages << dialog.page_list()->item(i)->text();
  EXPECT_EQ(pages, QStringList({"Posizione Preferita", "HUD", "Posizioni HUD", "Auto Import",
                                "Alias Giocatori"}));
  EXPECT_EQ(dialog.page_list()->currentRow(), 0);
  // Tab index i stands for table size i + 2: index 0 is heads-up and index 4 is six players.
  EXPECT_EQ(dialog.seat_tabs()->tabText(0), "HU");
  EXPECT_EQ(dialog.seat_tabs()->tabText(4), "6w");

  // A stored seat beyond its table size highlights nothing and is kept.
  EXPECT_EQ(dialog.seat_widget(2)->selected_seat(), 6);
  EXPECT_EQ(dialog.seat_widget(4)->selected_seat(), 3);
  EXPECT_EQ(dialog.seat_widget(5)->selected_seat(), 1);
  // Buttons count from 0 and seats from 1, so index 3 picks seat 4.
  dialog.seat_widget(5)->buttons()[3]->click();

  // The slider works in whole percent: the file's 0.58 becomes 58, and the save divides it back.
  EXPECT_EQ(dialog.opacity_slider()->value(), 58);
  EXPECT_EQ(dialog.opacity_label()->text(), "0.58");
  EXPECT_EQ(dialog.font_size_spin()->value(), 11);
  dialog.min_sample_spin()->setValue(35);
  dialog.autostart_check()->setChecked(true);

  EXPECT_EQ(dialog.positions_text()->toPlainText(),
            "[HU]\n  Seat 1: (0.1, 0.9)\n  Seat 2: (1, 0)\n\n[10w]\n  Seat 1: (0.5, 0.25)\n");

  dialog.show();
  dialog._save_and_accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Size 2 keeps its 6, size 4 turns from the string "3" into a number, size 5 has the clicked
  // seat 4, and sizes 3 and 6, never stored, are written with the default 1.
  EXPECT_EQ(get_preference(PREFERRED_SEAT_KEY),
            ordered_json::parse(R"({"2": 6, "3": 1, "4": 3, "5": 4, "6": 1})"));
  const ordered_json file = settings_file();
  EXPECT_EQ(file["hud_board_region"], ordered_json::parse(R"({"x": 0.3})"));
  EXPECT_DOUBLE_EQ(file["hud_opacity"].get<double>(), 0.58);
  EXPECT_EQ(file["hud_min_sample"], 35);
  EXPECT_EQ(file["hud_autostart_on_import"], true);
  // The settings in memory follow the save without a reload by the test.
  EXPECT_EQ(get_hud_settings()->hud_min_sample, 35);
  // With no folders added, the save still writes the map, as an empty object.
  EXPECT_EQ(get_preference(AUTO_IMPORT_NETWORKS_KEY), ordered_json::object());
}

TEST_F(SettingsDialogTest, TheFolderMapKeepsTheUsersOrderOfNetworksAndFolders) {
  ChosenFolder chosen("");
  {
    // The inner scope destroys the dialog before the loaders run, so what they return can only
    // come from the store.
    SettingsDialog dialog;
    add_folder(dialog, chosen, "PokerStars Network", "/hh/stars/b");
    add_folder(dialog, chosen, "PokerStars Network", "/hh/stars/a");
    add_folder(dialog, chosen, "PokerStars Network", "/hh/stars/b");  // kept once
    add_folder(dialog, chosen, "ACR", "/hh/acr");
    add_folder(dialog, chosen, "ACR", "/hh/stars/a");  // a folder may stand under two networks
    add_folder(dialog, chosen, "Altro", "/hh/other");
    // The list shows the current network's folders, and that is still "Altro" after the last add,
    // so row 0 is its only folder.
    dialog.folder_list()->setCurrentRow(0);
    dialog.remove_folder_button()->click();  // the last folder of "Altro": the network goes
    EXPECT_EQ(dialog.folder_list()->count(), 0);
    dialog.network_combo()->setCurrentText("PokerStars Network");
    EXPECT_EQ(dialog.folder_list()->count(), 2);
    EXPECT_EQ(chosen.titles.front(), "Seleziona cartella Hand History");
    dialog._save_and_accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  // Networks and folders come back in the user's order, though the store
  // sorts the map's keys ("ACR" before "PokerStars Network"): the HUD's
  // first folder is the user's first.
  const AutoImportNetworks networks = SettingsDialog::_load_auto_import_networks();
  ASSERT_EQ(networks.size(), 2u);
  EXPECT_EQ(networks[0],
            (std::pair<QString, QStringList>{"PokerStars Network", {"/hh/stars/b", "/hh/stars/a"}}));
  EXPECT_EQ(networks[1], (std::pair<QString, QStringList>{"ACR", {"/hh/acr", "/hh/stars/a"}}));
  // The flat list walks the networks in order and keeps a folder's first appearance: b and a from
  // PokerStars, then /hh/acr, while the second /hh/stars/a under ACR is dropped.
  EXPECT_EQ(SettingsDialog::_load_auto_import_paths(),
            QStringList({"/hh/stars/b", "/hh/stars/a", "/hh/acr"}));
  EXPECT_EQ(SettingsDialog::_load_auto_import_paths_checked(),
            SettingsDialog::_load_auto_import_paths());

  // Opened again, the dialog shows what was saved.
  SettingsDialog again;
  again.network_combo()->setCurrentText("PokerStars Network");
  ASSERT_EQ(again.folder_list()->count(), 2);
  EXPECT_EQ(again.folder_list()->item(0)->text(), "/hh/stars/b");
}

// A map stored without the order (an older store) reads in its key order;
// an order naming networks the map lacks, or missing some, keeps the rest.
TEST(AutoImportFolderOrder, TheUsersOrderFirstThenTheRest) {
  const AutoImportNetworks stored = {{"ACR", {"/a"}}, {"Altro", {"/b"}}, {"iPoker Network", {"/c"}}};
  auto names = [](const AutoImportNetworks& networks) {
    QStringList out;
    for (const auto& entry : networks) out << entry.first;
    return out;
  };
  EXPECT_EQ(names(SettingsDialog::in_user_order(stored, nullptr)),
            QStringList({"ACR", "Altro", "iPoker Network"}));
  // "iPoker Network" and "ACR" are taken in the order given, "Gone" is skipped as absent from the
  // map and 7 as no string, then "Altro", which the order does not mention, is appended.
  EXPECT_EQ(names(SettingsDialog::in_user_order(
                stored, ordered_json::array({"iPoker Network", "Gone", 7, "ACR"}))),
            QStringList({"iPoker Network", "ACR", "Altro"}));
}

// A ticked check box shows its tick: white marks on the blue box, which an
// unticked box lacks.
TEST_F(SettingsDialogTest, ATickedCheckBoxShowsItsTick) {
  SettingsDialog dialog;
  dialog.page_list()->setCurrentRow(1);
  dialog.show();
  QCheckBox* box = dialog.autostart_check();
  struct Count {
    int blue = 0, white = 0;
  };
  auto count = [&] {
    QStyleOptionButton option;
    option.initFrom(box);
    // Counting is limited to the indicator, so that the caption's pixels beside it cannot pass for
    // a tick.
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QImage image = box->grab().toImage();
    Count c;
    // Leaves out a two-pixel frame, the box's border. As bottom() is the last row inside the
    // rectangle, a 16-pixel box starting at 0 is scanned from 2 to 13.
    for (int y = indicator.top() + 2; y < indicator.bottom() - 1; ++y) {
      for (int x = indicator.left() + 2; x < indicator.right() - 1; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // No pixel counts twice: with red below 60, lightness, the mean of the largest and
        // smallest channel, is at most 157, well under 200.
        if (pixel.blue() > 150 && pixel.red() < 60) ++c.blue;
        if (pixel.lightness() > 200) ++c.white;
      }
    }
    return c;
  };
  box->setChecked(false);
  const Count unticked = count();
  EXPECT_EQ(unticked.blue, 0);
  box->setChecked(true);
  const Count ticked = count();
  EXPECT_GT(ticked.blue, 10);
  EXPECT_GT(ticked.white, 3);
}

TEST_F(SettingsDialogTest, AFailedSaveShowsTheErrorAndKeepsTheDialogOpenWithTheEdits) {
  RecordedBoxes boxes;
  ChosenFolder chosen("/hh/new");
  SettingsDialog dialog;
  dialog.show();
  add_folder(dialog, chosen, "iPoker Network", "/hh/new");
  dialog.seat_widget(3)->buttons()[2]->click();
  {
    // Only the save meets the outage; the dialog was filled while the server still answered.
    testing::UnreachableServer down;
    dialog._save_and_accept();
  }
  // Two pages fail, yet the user gets one box that lists both.
  ASSERT_EQ(boxes.messages.size(), 1);
  EXPECT_TRUE(boxes.messages[0].startsWith("Errore: Impostazioni non salvate:\n\nPosizione Preferita: "))
      << boxes.messages[0].toStdString();
  EXPECT_TRUE(boxes.messages[0].contains("\nAuto Import: "));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.seat_widget(3)->selected_seat(), 3);
  EXPECT_EQ(dialog.folder_list()->count(), 1);

  // The same edits saved once the server is back.
  dialog._save_and_accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(get_preference(PREFERRED_SEAT_KEY)["3"], 3);
  EXPECT_EQ(SettingsDialog::_load_auto_import_paths(), QStringList{"/hh/new"});
}

TEST_F(SettingsDialogTest, StoredValuesThatCannotBeReadAreNotOverwritten) {
  RecordedBoxes boxes;
  set_preference(AUTO_IMPORT_NETWORKS_KEY, ordered_json{{"ACR", {"/hh/acr"}}});
  std::unique_ptr<SettingsDialog> dialog;
  {
    // Built during the outage so that its reads fail, and held by a pointer so that it outlives
    // this scope and is saved with the server back.
    testing::UnreachableServer down;
    dialog = std::make_unique<SettingsDialog>();
  }
  EXPECT_FALSE(dialog->add_folder_button()->isEnabled());
  EXPECT_EQ(dialog->positions_text()->toPlainText(), "Impossibile leggere le posizioni.");
  dialog->_save_and_accept();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // The save is accepted but leaves out what was never read: the stored folder survives, and no
  // default seats are written.
  EXPECT_EQ(SettingsDialog::_load_auto_import_paths(), QStringList{"/hh/acr"});
  EXPECT_FALSE(get_preference_checked(PREFERRED_SEAT_KEY).has_value());
}

TEST_F(SettingsDialogTest, AnUnreadableSettingsFileIsToldAtOpeningAndNothingOfItIsLost) {
  const fs::path file = m_root->path() / "config" / "settings.json";
  const std::string corrupt = R"({"db_default_password": "segreta", "hud_opacity": 0.5,)";
  for (const bool folder : {false, true}) {
    // Clears either kind of leftover, since remove_all takes a file, a folder or nothing at all.
    fs::remove_all(file);
    if (folder) {
      fs::create_directories(file);
    } else {
      testing::write_file(file, corrupt);
    }
    reload_hud_settings();
    RecordedBoxes boxes;
    SettingsDialog dialog;
    dialog.show();
    ASSERT_NE(dialog.settings_file_warning(), nullptr) << folder;
    const QString warning = dialog.settings_file_warning()->text();
    EXPECT_TRUE(warning.contains(folder ? "(è una cartella)" : "(non è un JSON valido)"))
        << warning.toStdString();
    // The 0.5 in the broken text is not picked up; 92 is the default 0.92 in percent.
    EXPECT_EQ(dialog.opacity_slider()->value(), 92);  // the defaults, and said so
    dialog._save_and_accept();
    ASSERT_EQ(boxes.messages.size(), 1) << folder;
    if (folder) {
      EXPECT_TRUE(boxes.messages[0].startsWith("Errore: Impostazioni non salvate:\n\nHUD: "));
      EXPECT_TRUE(boxes.messages[0].contains("è una cartella"));
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_TRUE(fs::is_directory(file));
    } else {
      const fs::path aside = file.parent_path() / "settings.json.bak";
      EXPECT_TRUE(boxes.messages[0].startsWith("Impostazioni: Il file config/settings.json non "
                                               "era leggibile"));
      EXPECT_TRUE(boxes.messages[0].contains(QString::fromStdString(aside.string())));
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      std::ifstream kept(aside, std::ios::binary);
      // Compared byte for byte, so the copy set aside must be exactly the file the user had.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), corrupt);
      EXPECT_EQ(settings_file()["hud_opacity"], 0.92);
    }
  }
  // A readable file says nothing.
  fs::remove_all(file);
  testing::write_file(file, "{}");
  // No reload comes before this dialog, so it has to look at the file itself on opening.
  SettingsDialog readable;
  EXPECT_EQ(readable.settings_file_warning(), nullptr);
}

TEST_F(SettingsDialogTest, ThePositionsResetDeletesAtOnceAfterTheQuestion) {
  set_preference(REPLAY_HUD_POSITIONS_KEY, ordered_json::parse(R"({"3": {"1": [0.2, 0.3]}})"));
  SettingsDialog dialog;
  {
    // The flag is the answer given to the question: false declines, true confirms.
    RecordedBoxes no(false);
    dialog.reset_positions_button()->click();
    EXPECT_EQ(no.messages, QStringList{"Conferma Reset: Cancellare tutte le posizioni HUD salvate "
                                       "per tutti i table size?"});
  }
  EXPECT_TRUE(get_preference_checked(REPLAY_HUD_POSITIONS_KEY).has_value());
  RecordedBoxes yes(true);
  dialog.reset_positions_button()->click();
  // The stored positions are gone without any call to _save_and_accept.
  EXPECT_FALSE(get_preference_checked(REPLAY_HUD_POSITIONS_KEY).has_value());
  EXPECT_EQ(dialog.positions_text()->toPlainText(), "Nessuna posizione salvata.");
}

}  // namespace
}  // namespace velmarn
