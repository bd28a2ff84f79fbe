// The custom filter dialog on the offscreen platform against a test
// database: the editor's cards and drawer, the Hand Strength tab, saving,
// loading and deleting filters (store, folder, files), and the search.

#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "GUI/detached_workers.h"
#include "GUI/dialogs/_custom_filter_board_texture_panel.h"
#include "GUI/dialogs/_custom_filter_hand_value_panel.h"
#include "GUI/dialogs/_custom_filter_logic_panel.h"
#include "GUI/dialogs/custom_filter_dialog.h"
#include "GUI/dialogs/custom_filter_widgets.h"
#include "database/connection_pool.h"
#include "database/filter_storage.h"
#include "filter_fixtures.h"
#include "import/import_test_support.h"
#include "reports/report_test_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

// The dialog with the file chooser answered by the test.
class TestFilterDialog : public CustomFilterDialog {
 public:
  using CustomFilterDialog::CustomFilterDialog;
  std::optional<QString> next_file;

 protected:
  std::optional<QString> choose_filter_file() override { return next_file; }
};

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// "OK", then the event loop until the search's answer has arrived.
void search(CustomFilterDialog& dialog) {
  dialog._on_ok();
  EXPECT_TRUE(dialog.search_running());
  EXPECT_FALSE(dialog.ok_button()->isEnabled());
  EXPECT_TRUE(dialog.search_progress()->isVisibleTo(&dialog));  // the search's progress
  for (int i = 0; i < 2000 && dialog.search_running(); ++i) QTest::qWait(5);
  EXPECT_FALSE(dialog.search_running());
  EXPECT_TRUE(dialog.ok_button()->isEnabled());
  EXPECT_FALSE(dialog.search_progress()->isVisibleTo(&dialog));
}

class CustomFilterDialogTest : public testing::DatabaseTest {
 protected:
  testing::PrivateRoot root;
  testing::RecordedMessages boxes;
};

TEST_F(CustomFilterDialogTest, FreshEditorWritesTheFreshDocument) {
  TestFilterDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Custom Filter");
  EXPECT_EQ(dialog.minimumSize(), QSize(1100, 700));
  EXPECT_TRUE(fs::is_directory(root.folder()));
  EXPECT_FALSE(dialog.hero_players());
  EXPECT_EQ(dialog._serialize().to_json(), CustomFilterState().to_json());
  EXPECT_EQ(dialog.load_combo()->count(), 1);
  EXPECT_EQ(dialog.load_combo()->itemText(0), "— Carica rapido —");
  EXPECT_TRUE(boxes.messages.isEmpty());
}

TEST_F(CustomFilterDialogTest, CardsColumnsAndDrawer) {
  TestFilterDialog dialog;
  ActionsTab* tab = dialog.actions_tab();
  ActionPropertiesDrawer* drawer = tab->drawer();
  EXPECT_EQ(tab->active_street(), 0u);
  tab->palette()->button("Hero Raises")->click();
  // The flop column becomes the active street when it is clicked.
  QTest::mouseClick(tab->column(1), Qt::LeftButton);
  EXPECT_EQ(tab->active_street(), 1u);
  EXPECT_TRUE(tab->column(1)->is_active() && !tab->column(0)->is_active());
  tab->palette()->button("Villain Bets")->click();
  ASSERT_EQ(tab->column(0)->card_ids().size(), 1);
  ASSERT_EQ(tab->column(1)->card_ids().size(), 1);
  EXPECT_TRUE(tab->column(1)->empty_slot()->isHidden());
  const QString flop_card = tab->column(1)->card_ids()[0];
  const QString preflop_card = tab->column(0)->card_ids()[0];

  // Opening a card: its values shown, nothing written until an edit.
  tab->select_card(0, preflop_card);
  EXPECT_EQ(drawer->title_label()->text(), "Preflop — Hero Raises Properties");
  EXPECT_EQ(drawer->postflop_combo()->currentText(), "Qualsiasi");
  EXPECT_EQ(drawer->init_player_max()->value(), 6);
  EXPECT_TRUE(drawer->section("position")->isVisibleTo(drawer));
  tab->select_card(1, flop_card);
  auto props = tab->card(preflop_card)->json()["properties"];
  EXPECT_EQ(props["postflop_position"], "Any");
  EXPECT_EQ(props["init_player_max"], 10);
  // One edit rewrites all eleven keys with the drawer's values.
  drawer->position_box("UTG")->setChecked(true);
  props = tab->card(flop_card)->json()["properties"];
  EXPECT_EQ(props["positions"], ordered_json::array({"UTG"}));
  EXPECT_EQ(props["postflop_position"], "Qualsiasi");
  EXPECT_EQ(props["init_player_max"], 6);
  EXPECT_EQ(props.size(), 11u);
  drawer->postflop_combo()->setCurrentText("IP");
  // A new card added while a card is shown: at the end of the active street,
  // and the drawer stays on the card it shows.
  tab->palette()->button("Hero Checks")->click();
  EXPECT_EQ(tab->column(1)->card_ids().size(), 2);
  EXPECT_EQ(drawer->card_id(), flop_card);
  tab->select_card(1, tab->column(1)->card_ids()[1]);
  EXPECT_EQ(drawer->postflop_combo()->currentText(), "Qualsiasi");

  // The filter's own default ranges stay apart from the cards' ranges.
  tab->close_context_drawer();
  EXPECT_FALSE(drawer->section("position")->isVisibleTo(drawer));
  EXPECT_TRUE(drawer->section("init_players")->isVisibleTo(drawer));
  EXPECT_EQ(drawer->title_label()->text(), "Proprietà");
  drawer->init_player_max()->setValue(4);
  tab->select_card(1, flop_card);
  EXPECT_EQ(drawer->init_player_max()->value(), 6);
  tab->close_context_drawer();
  EXPECT_EQ(drawer->init_player_max()->value(), 4);
  EXPECT_EQ(dialog._serialize().to_json()["default_properties"]["init_player_max"], 4);
  drawer->init_player_max()->setValue(99);
  EXPECT_EQ(drawer->init_player_max()->value(), 6);

  // Removing the shown card sends the drawer back to its default mode; the
  // last card's removal brings back the "+" slot.
  tab->select_card(1, flop_card);
  tab->column(1)->card(flop_card)->close_button()->click();
  EXPECT_FALSE(drawer->in_action_mode());
  EXPECT_FALSE(tab->selected_card());
  EXPECT_FALSE(tab->card(flop_card));
  tab->column(0)->card(preflop_card)->close_button()->click();
  EXPECT_FALSE(tab->column(0)->empty_slot()->isHidden());

  // Changing tab closes the card context and keeps every card.
  tab->select_card(1, tab->column(1)->card_ids()[0]);
  dialog.tabs()->setCurrentIndex(1);
  dialog.tabs()->setCurrentIndex(0);
  EXPECT_FALSE(tab->selected_card());
  const auto doc = dialog._serialize().to_json();
  EXPECT_EQ(doc["actions"]["flop"].size(), 1u);
  EXPECT_EQ(doc["actions"]["flop"][0]["action"], "Hero Checks");
  EXPECT_TRUE(doc["actions"]["preflop"].empty());
}

// At 1200 x 800 every hand value box shows its whole caption: the side
// panels give way rather than the middle one cutting its texts.
TEST_F(CustomFilterDialogTest, HandValueCaptionsFitAtTwelveHundred) {
  TestFilterDialog dialog;
  dialog.resize(1200, 800);
  dialog.tabs()->setCurrentIndex(1);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  HandValuePanel* panel = dialog.hand_strength_tab()->hand_value_panel();
  for (const auto& category : hand_value_categories()) {
    for (const auto& caption : category.captions) {
      QCheckBox* box = panel->box(0, QString::fromUtf8(category.name), QString::fromUtf8(caption));
      ASSERT_TRUE(box) << caption;
      EXPECT_GE(box->width(), box->sizeHint().width()) << caption;
      EXPECT_LE(box->mapTo(panel, QPoint(box->width(), 0)).x(), panel->width()) << caption;
    }
  }
}

// A draw needs a card to come: the River sub-tab offers none, nor a
// backdoor the Turn; such boxes are off and say why.
TEST_F(CustomFilterDialogTest, DrawsAreOfferedOnlyWhereACardIsToCome) {
  TestFilterDialog dialog;
  HandValuePanel* hv = dialog.hand_strength_tab()->hand_value_panel();
  for (const char* caption : {"Flush draw", "Gutshot", "Backdoor flush draw"}) {
    EXPECT_TRUE(hv->box(0, "Draw", caption)->isEnabled()) << caption;
  }
  EXPECT_TRUE(hv->box(1, "Draw", "Flush draw")->isEnabled());
  EXPECT_FALSE(hv->box(1, "Draw", "Backdoor flush draw")->isEnabled());
  for (const char* caption : {"Flush draw", "Gutshot", "Combo draw con pair"}) {
    EXPECT_FALSE(hv->box(2, "Draw", caption)->isEnabled()) << caption;
    EXPECT_FALSE(hv->box(2, "Draw", caption)->toolTip().isEmpty()) << caption;
  }
  EXPECT_FALSE(hv->box(2, "Nuts", "Nut draw")->isEnabled());
  EXPECT_TRUE(hv->box(2, "Nuts", "Nuts")->isEnabled());
  EXPECT_TRUE(hv->box(2, "Pair", "Top pair")->isEnabled());
}

TEST_F(CustomFilterDialogTest, HandStrengthChipsGroupsAndRestoredSubTabs) {
  TestFilterDialog dialog;
  HandStrengthTab* hs = dialog.hand_strength_tab();
  HandValuePanel* hv = hs->hand_value_panel();
  BoardTexturePanel* board = hs->board_panel();
  LogicPanel* logic = hs->logic_panel();
  EXPECT_FALSE(logic->placeholder()->isHidden());
  hv->box(0, "Pair", "Top pair")->setChecked(true);
  hv->box(1, "Pair", "Overpair")->setChecked(true);
  board->box(1, "high_card", "A")->setChecked(true);
  board->box(2, "river_card_rank", "A")->setChecked(true);
  EXPECT_EQ(logic->chip_texts(), (QStringList{"  Pair.Top pair", "  Pair.Overpair",
                                              "  high_card: A", "  A"}));
  EXPECT_TRUE(logic->placeholder()->isHidden());
  // One selected chip: only "Not".
  logic->toggle_item(0);
  EXPECT_TRUE(logic->not_button()->isEnabled());
  EXPECT_FALSE(logic->and_button()->isEnabled() || logic->or_button()->isEnabled());
  EXPECT_FALSE(logic->ungroup_button()->isEnabled());
  EXPECT_EQ(logic->chip_texts()[0], "* Pair.Top pair");
  logic->not_button()->click();
  EXPECT_EQ(logic->chip_texts()[0], "  (NOT) Pair.Top pair");
  EXPECT_EQ(logic->items().size(), 3u);
  // A tick rebuilds the items; the group stays above them.
  board->box(0, "pairness", "Three on board")->setChecked(true);
  EXPECT_EQ(logic->chip_texts().size(), 6);
  EXPECT_EQ(logic->chip_texts()[0], "  (NOT) Pair.Top pair");

  hv->tabs()->setCurrentIndex(2);
  board->tabs()->setCurrentIndex(1);
  hs->villain_button()->click();
  dialog.name_edit()->setText("HS");
  dialog._save_filter();
  const auto stored = get_filter_by_name("HS");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["hand_strength"]["hand_value"]["active_tab"], "river");
  EXPECT_EQ(nlohmann::json::parse((*stored)["hand_strength"]["logic"].dump()),
            nlohmann::json::parse(R"({"operator":"and","items":[]})"));

  // Loading restores the boxes (each hand value on its own sub-tab), the
  // sub-tabs on show and the actor, and ends with the restored chips.
  hv->tabs()->setCurrentIndex(0);
  board->tabs()->setCurrentIndex(0);
  hs->hero_button()->click();
  hv->box(0, "Air", "Asso alto")->setChecked(true);
  dialog.load_combo()->setCurrentIndex(dialog.load_combo()->findText("HS"));
  EXPECT_EQ(dialog.load_combo()->currentIndex(), 0);
  EXPECT_EQ(hv->tabs()->currentIndex(), 2);
  EXPECT_EQ(board->tabs()->currentIndex(), 1);
  EXPECT_TRUE(hs->villain_button()->isChecked());
  EXPECT_TRUE(hv->box(0, "Pair", "Top pair")->isChecked());
  EXPECT_FALSE(hv->box(0, "Pair", "Overpair")->isChecked());
  EXPECT_TRUE(hv->box(1, "Pair", "Overpair")->isChecked());
  EXPECT_FALSE(hv->box(0, "Air", "Asso alto")->isChecked());
  EXPECT_EQ(logic->items().size(), 5u);
  EXPECT_EQ(dialog.current_filter_name(), "HS");
  // A document written before the sub-tabs were kept: every hand value on
  // the Flop sub-tab, where the search then looks for it.
  {
    ordered_json old = *stored;
    old["hand_strength"]["hand_value"].erase("by_street");
    CustomFilterState state = CustomFilterState::from_json(old);
    dialog._deserialize(state);
    EXPECT_TRUE(hv->box(0, "Pair", "Overpair")->isChecked());
    EXPECT_FALSE(hv->box(1, "Pair", "Overpair")->isChecked());
    dialog._deserialize(CustomFilterState::from_json(*stored));
  }

  // A document without a river object keeps the River boxes; "Any" is Hero.
  board->box(2, "suitness", "5-flush")->setChecked(true);
  ordered_json doc = *stored;
  doc["hand_strength"]["board"].erase("river");
  doc["hand_strength"]["actor"] = "Any";
  dialog._deserialize(CustomFilterState::from_json(doc));
  EXPECT_TRUE(board->box(2, "suitness", "5-flush")->isChecked());
  EXPECT_TRUE(hs->hero_button()->isChecked());
  EXPECT_TRUE(boxes.messages.filter("Errore").isEmpty()) << boxes.messages.join("\n").toStdString();
}

TEST_F(CustomFilterDialogTest, SaveQuickLoadAndDelete) {
  TestFilterDialog dialog;
  dialog._save_filter();
  EXPECT_EQ(boxes.messages.takeLast(), "Errore: Inserisci un nome per il filtro.");

  dialog.name_edit()->setText(" Mio ");
  dialog.actions_tab()->palette()->button("Hero Bets")->click();
  dialog._save_filter();
  EXPECT_EQ(boxes.messages.takeLast(), "Salvato: Filtro 'Mio' salvato nel database.");
  EXPECT_EQ(dialog.current_filter_name(), "Mio");
  EXPECT_EQ((*get_filter_by_name("Mio"))["filter_name"], " Mio ");
  dialog.actions_tab()->palette()->button("Hero Calls")->click();
  dialog._save_filter();
  ASSERT_EQ(dialog.load_combo()->count(), 2);  // replaced, listed once
  EXPECT_EQ((*get_filter_by_name("Mio"))["actions"]["preflop"].size(), 2u);

  // Quick load replaces the editor and forgets any file.
  dialog.actions_tab()->clear_all();
  dialog.name_edit()->clear();
  dialog.load_combo()->setCurrentIndex(1);
  EXPECT_EQ(dialog.name_edit()->text(), " Mio ");
  EXPECT_EQ(dialog.actions_tab()->column(0)->card_ids().size(), 2);
  EXPECT_FALSE(dialog.current_filter_path());

  // A name deleted meanwhile.
  ASSERT_TRUE(delete_filter("Mio"));
  dialog.load_combo()->setCurrentIndex(1);
  EXPECT_EQ(boxes.messages.takeLast(), "Errore: Filtro 'Mio' non trovato.");
  EXPECT_EQ(dialog.load_combo()->currentIndex(), 0);

  // Delete: asked first; No keeps everything.
  save_filter("Mio", dialog._serialize().to_json());
  boxes.answers = {false};
  dialog._delete_filter();
  EXPECT_EQ(boxes.messages.takeLast(), "Conferma: Eliminare il filtro 'Mio'?");
  EXPECT_TRUE(get_filter_by_name("Mio"));
  boxes.answers = {true};
  dialog._delete_filter();
  EXPECT_EQ(boxes.messages.takeLast(), "Eliminato: Filtro eliminato.");
  EXPECT_FALSE(get_filter_by_name("Mio"));
  EXPECT_FALSE(dialog.current_filter_name());
  EXPECT_TRUE(dialog.name_edit()->text().isEmpty());
  EXPECT_EQ(dialog.actions_tab()->column(0)->card_ids().size(), 2);  // the editor keeps its cards
  dialog._delete_filter();
  EXPECT_EQ(boxes.messages.takeLast(), "Errore: Nessun filtro da eliminare.");
}

TEST_F(CustomFilterDialogTest, FolderImportCaricaAndTheFilesElimina) {
  // Files of the folder are imported at every opening, never over a stored filter.
  ensure_custom_filters_folder();
  save_filter("kept", ordered_json{{"version", 2}, {"filter_name", "kept"}, {"mine", true}});
  write_file(root.folder() / "legacy.json",
             R"({"selected_actions":[{"street":"flop","action":"Villain Folds"}],"positions":["BTN"]})");
  write_file(root.folder() / "kept.json", R"({"filter_name":"kept","selected_actions":[]})");
  write_file(root.folder() / "broken.json", "{not json");
  TestFilterDialog dialog;
  QStringList listed;
  for (int i = 1; i < dialog.load_combo()->count(); ++i) listed << dialog.load_combo()->itemText(i);
  EXPECT_EQ(listed, (QStringList{"kept", "legacy"}));
  EXPECT_EQ((*get_filter_by_name("kept"))["mine"], true);
  EXPECT_TRUE(fs::exists(root.folder() / "legacy.json"));

  // "Carica" of a folder file: read into the editor, named by the file.
  dialog.next_file = QString::fromStdString((root.folder() / "legacy.json").string());
  dialog._load_filter();
  EXPECT_EQ(boxes.messages.takeLast(), "Caricato: Filtro 'legacy' caricato.");
  ASSERT_EQ(dialog.actions_tab()->column(1)->card_ids().size(), 1);
  EXPECT_EQ(dialog.current_filter_name(), "legacy");
  EXPECT_EQ(dialog.current_filter_path(), dialog.next_file);
  // A file that is not JSON leaves the editor alone.
  dialog.next_file = QString::fromStdString((root.folder() / "broken.json").string());
  dialog._load_filter();
  EXPECT_TRUE(boxes.messages.takeLast().startsWith("Errore: Errore durante il caricamento: "));
  EXPECT_EQ(dialog.actions_tab()->column(1)->card_ids().size(), 1);
  EXPECT_EQ(dialog.current_filter_name(), "legacy");
  // Nothing chosen: nothing happens.
  dialog.next_file.reset();
  const int before = boxes.messages.size();
  dialog._load_filter();
  EXPECT_EQ(boxes.messages.size(), before);

  // Deleting the opened file's filter removes the row and the file.
  boxes.answers = {true};
  dialog._delete_filter();
  EXPECT_EQ(boxes.messages.takeLast(), "Eliminato: Filtro eliminato.");
  EXPECT_FALSE(fs::exists(root.folder() / "legacy.json"));
  EXPECT_FALSE(get_filter_by_name("legacy"));

  // A file only on disk: the file goes, the store says it has no such filter.
  write_file(root.folder() / "only_file.json", R"({"version":2})");
  dialog.next_file = QString::fromStdString((root.folder() / "only_file.json").string());
  dialog._load_filter();
  boxes.answers = {true};
  dialog._delete_filter();
  EXPECT_EQ(boxes.messages.takeLast(), "Errore: Filtro 'only_file' non trovato nel database.");
  EXPECT_FALSE(fs::exists(root.folder() / "only_file.json"));

  // Files outside the folder are never deleted, however the path is written.
  testing::TempDir outside("filter_outside");
  const std::vector<fs::path> paths = {outside.path() / "away.json",
                                       root.folder() / ".." / "beside.json"};
  for (const auto& path : paths) {
    write_file(path, R"({"filter_name":"away"})");
    save_filter("away", ordered_json{{"version", 2}});
    dialog.next_file = QString::fromStdString(path.string());
    dialog._load_filter();
    boxes.answers = {true};
    dialog._delete_filter();
    EXPECT_TRUE(fs::exists(path)) << path;
    ASSERT_GE(boxes.messages.size(), 2);
    EXPECT_TRUE(boxes.messages[boxes.messages.size() - 2].startsWith("Attenzione: Il file '"))
        << boxes.messages.join("\n").toStdString();
    EXPECT_EQ(boxes.messages.takeLast(), "Eliminato: Filtro eliminato.");
    EXPECT_FALSE(get_filter_by_name("away"));
    fs::remove(path);
  }
}

// "OK" lists the found hands in the dialog's one results window: a later
// search refills it, one that finds nothing leaves it as it was, and a
// closed window comes back with the next search.
TEST_F(CustomFilterDialogTest, OkOpensTheFoundHandsInOneResultsWindow) {
  using A = testing::FixtureAction;
  testing::insert_fixture_hands(
      {{"R1", "2024-02-01 10:00:00", 1.0, {"P1", "P2"},
        {A{"preflop", "P1", "raise", 3}, A{"preflop", "P2", "fold"}}},
       {"R2", "2024-02-02 10:00:00", 1.0, {"P1", "P2"},
        {A{"preflop", "P1", "raise", 3}, A{"preflop", "P2", "call", 3},
         A{"flop", "P2", "bets", 4}, A{"flop", "P1", "folds"}}},
       {"R3", "2024-02-03 10:00:00", 2.0, {"P1", "P2", "P3"},
        {A{"preflop", "P1", "call", 2}, A{"preflop", "P2", "check"},
         A{"flop", "P2", "bets", 2}, A{"flop", "P1", "calls", 2}}}});
  auto state_of = [](const char* street, const char* caption) {
    CustomFilterState state;
    state.actions[*street_index(street)].push_back(FilterActionCard::create(street, caption));
    return state;
  };
  auto ids_of = [](const HandSearchResultsDialog& window) {
    std::vector<std::string> ids;
    for (const auto& r : window.results()) ids.push_back(r.hand_id.toStdString());
    return ids;
  };

  TestFilterDialog dialog;
  dialog._deserialize(state_of("preflop", "Hero Raises"));
  search(dialog);
  HandSearchResultsDialog* window = dialog.results_window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible() && !window->isModal());
  EXPECT_EQ(ids_of(*window), (std::vector<std::string>{"R2", "R1"}));
  EXPECT_EQ(window->table()->rowCount(), 2);
  EXPECT_EQ(window->results()[0].date, QDateTime(QDate(2024, 2, 2), QTime(10, 0)));
  EXPECT_EQ(window->results()[0].stake, 1.0);
  EXPECT_FALSE(window->hero_players());

  dialog._deserialize(state_of("flop", "Hero Bets"));
  search(dialog);
  EXPECT_EQ(dialog.results_window(), window);
  EXPECT_EQ(ids_of(*window), (std::vector<std::string>{"R3", "R2"}));

  window->close();
  dialog._deserialize(state_of("river", "Hero Folds"));
  search(dialog);
  EXPECT_EQ(boxes.messages.takeLast(),
            "Risultati filtro: Nessuna mano trovata con i filtri specificati.");
  EXPECT_EQ(dialog.results_window(), window);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(ids_of(*window), (std::vector<std::string>{"R3", "R2"}));

  dialog._deserialize(state_of("flop", "Hero Calls"));
  search(dialog);
  EXPECT_EQ(dialog.results_window(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(ids_of(*window), (std::vector<std::string>{"R3"}));
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join("\n").toStdString();
}

// A dialog closed while its search runs lets the worker go: it ends on its
// own and its answer reaches nobody.
TEST_F(CustomFilterDialogTest, ClosingDuringASearchDetachesIt) {
  auto* dialog = new TestFilterDialog;
  dialog->_on_ok();
  ASSERT_TRUE(dialog->search_running());
  delete dialog;
  for (int i = 0; i < 2000 && running_detached_workers() > 0; ++i) QTest::qWait(5);
  EXPECT_EQ(running_detached_workers(), 0);
  QTest::qWait(20);
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join("\n").toStdString();
}

TEST_F(CustomFilterDialogTest, OkWithoutHandsOrDatabaseSaysSo) {
  TestFilterDialog dialog;
  search(dialog);
  EXPECT_EQ(boxes.messages.takeLast(),
            "Risultati filtro: Nessuna mano trovata con i filtri specificati.");
  EXPECT_FALSE(dialog.results_window());
  // A failing query: the critical box, no window.
  {
    auto conn = get_postgres_connection();
    conn->exec("ALTER TABLE hands RENAME TO hands_gone");
    conn->commit();
  }
  search(dialog);
  EXPECT_TRUE(boxes.messages.takeLast().startsWith(
      "Errore filtro: Errore nell'esecuzione del filtro: "));
  EXPECT_FALSE(dialog.results_window());
}

}  // namespace
}  // namespace velmarn
