// The HUD layout editor: profiles, the row and statistic forms, the live
// preview with its drops and clicks, saving, and the menu that opens it.

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "GUI/GUI_principale.h"
#include "GUI/dialogs/hud_layout_dialog.h"
#include "GUI/dialogs/main_window.h"
#include "GUI/dialogs/multi_template_editor.h"
#include "GUI/dialogs/popup_template_editor.h"
#include "GUI/widgets/searchable_stat_combo.h"
#include "HUD/_layout_preview_widgets.h"
#include "HUD/hud_layout_schema.h"
#include "HUD/player_panel.h"
#include "admin_windows/admin_test_support.h"
#include "database/connection_pool.h"
#include "database/hud_layout_storage.h"
#include "database/multi_template_storage.h"
#include "database/popup_template_storage.h"
#include "hud_editors/editor_test_support.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using ordered_json = nlohmann::ordered_json;
using testing::button;
using testing::drop_on;
using testing::texts;

void sql(const std::string& statement) {
  auto conn = get_postgres_connection();
  conn->exec(statement);
  conn->commit();
}

// The first button of that text inside the group of that title.
QPushButton* group_button(QWidget* parent, const QString& group, const QString& text) {
  for (auto* g : parent->findChildren<QGroupBox*>()) {
    if (g->title() == group) return button(g, text);
  }
  ADD_FAILURE() << "no group " << group.toStdString();
  return nullptr;
}

void choose_popup(HUDLayoutDialog& dialog, const char* value) {
  dialog.popup_combo()->setCurrentIndex(dialog.popup_combo()->findData(QString(value)));
}

// The drop target of row `row` in the preview panel.
QWidget* preview_row(HUDLayoutDialog& dialog, int row) {
  return dialog.preview_panel()->row_widgets().at(static_cast<std::size_t>(row)).first;
}

std::string stat_ids(const ordered_json& row) {
  std::string out;
  for (const auto& s : row["stats"]) out += s["stat_id"].get<std::string>() + " ";
  return out;
}

class LayoutDialogTest : public testing::DatabaseTest {
 protected:
  testing::RecordedMessages boxes;
  testing::RecordedPrompts prompts;
};

TEST_F(LayoutDialogTest, OpensOnTheActiveProfileWithItsRowsFormsAndPreview) {
  save_layout("Alt", get_default_rows());
  HUDLayoutDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Layout HUD");
  EXPECT_EQ(texts(dialog.profile_combo()), QStringList({"★ Default", "Alt"}));
  EXPECT_EQ(dialog.current_profile(), "Default");
  EXPECT_TRUE(dialog.current_profile_is_builtin());
  EXPECT_EQ(texts(dialog.rows_list()),
            QStringList({"Preflop  [Sempre, 10 stat]", "Limp  [Preflop, 5 stat]",
                         "Flop  [Flop, 6 stat]", "Turn  [Turn, 6 stat]", "River  [River, 6 stat]",
                         "Showdown  [Sempre, 2 stat]"}));
  EXPECT_EQ(dialog.rows_list()->currentRow(), 0);
  EXPECT_EQ(dialog.row_label_edit()->text(), "Preflop");
  EXPECT_EQ(dialog.stats_list()->currentItem()->text(), "VPIP → vpip");
  EXPECT_EQ(dialog.stat_label_edit()->text(), "VPIP");
  EXPECT_EQ(dialog.stat_choice()->currentData().toString(), "vpip");
  EXPECT_EQ(dialog.popup_combo()->currentText(), "Singolo (StatPopup)");
  EXPECT_FALSE(dialog.sub_stats_edit()->isEnabled());

  // The preview: an editable panel of every row, filled with sample values.
  ASSERT_NE(dialog.preview_panel(), nullptr);
  EXPECT_TRUE(dialog.preview_panel()->editable());
  EXPECT_EQ(dialog.preview_panel()->row_widgets().size(), 6u);
  EXPECT_EQ(dialog.preview_panel()->hands_label()->text(), "1234h");
  EXPECT_EQ(dialog.preview_panel()->stat_label("vpip")->text(), "VPIP: 28");

  // A multi statistic without template keeps its sub statistics; its
  // template choice lists the stored templates with none chosen.
  dialog.stats_list()->setCurrentRow(1);
  EXPECT_EQ(dialog.popup_combo()->currentText(), "Multiplo (MultiStatPopup)");
  EXPECT_EQ(dialog.sub_stats_edit()->text(), "pfr,open_raise,open_jam,three_bet");
  EXPECT_TRUE(dialog.sub_stats_edit()->isEnabled());
  EXPECT_EQ(texts(dialog.multi_template_combo()),
            QStringList({"3-Bet defense", "Cbet defense flop"}));
  EXPECT_EQ(dialog.multi_template_combo()->currentIndex(), -1);
  // An id outside the registry is shown by its fallback label and kept.
  dialog.stats_list()->setCurrentRow(4);
  EXPECT_EQ(dialog.stat_choice()->currentIndex(), -1);
  EXPECT_EQ(dialog.stat_choice()->currentText(), "Fold To 3Bet (fold_to_3bet)");
  dialog.stats_list()->setCurrentRow(5);
  dialog.stats_list()->setCurrentRow(4);
  dialog.stats_list()->setCurrentRow(0);
  EXPECT_EQ(dialog.rows(), get_default_rows());  // moving through the forms changes nothing

  // Another row leaves the third statistic of "Preflop" and every one of
  // "Flop" as they were.
  dialog.stats_list()->setCurrentRow(2);
  dialog.rows_list()->setCurrentRow(2);
  EXPECT_EQ(dialog.stats_list()->count(), 6);
  dialog.stats_list()->setCurrentRow(3);
  EXPECT_EQ(dialog.rows(), get_default_rows());
  EXPECT_TRUE(boxes.messages.isEmpty());
}

TEST_F(LayoutDialogTest, CancelStoresNothing) {
  const auto before = get_layout("Default");
  const auto listed = list_layouts();
  HUDLayoutDialog dialog;
  dialog.show();
  dialog.row_label_edit()->setText("Changed");
  dialog.stat_label_edit()->setText("X");
  group_button(&dialog, "Statistiche della riga selezionata", "+ Stat")->click();
  drop_on(preview_row(dialog, 5), STAT_DRAG_MIME, "0:0");
  group_button(&dialog, "Righe", "− Rig")->click();
  EXPECT_NE(dialog.rows(), before->rows);
  button(&dialog, "Annulla")->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  const auto after = get_layout("Default");
  EXPECT_EQ(after->rows, before->rows);
  EXPECT_EQ(list_layouts().size(), listed.size());
  EXPECT_TRUE(boxes.messages.isEmpty());
}

TEST_F(LayoutDialogTest, SavedRowsEqualTheEdit) {
  HUDLayoutDialog dialog;
  dialog.show();
  prompts.answers = {QString("  Mio  ")};
  button(&dialog, "Nuovo")->click();
  EXPECT_EQ(prompts.titles, QStringList({"Nuovo profilo"}));
  EXPECT_EQ(dialog.current_profile(), "Mio");
  EXPECT_EQ(dialog.profile_combo()->currentText(), "  Mio");
  EXPECT_FALSE(dialog.current_profile_is_builtin());

  ordered_json expected = get_default_rows();
  // A blank row label becomes "Riga" when another row is selected.
  dialog.row_label_edit()->setText("   ");
  dialog.rows_list()->setCurrentRow(1);
  expected[0]["label"] = "Riga";
  // A cleared statistic label becomes the statistic's id.
  dialog.stats_list()->setCurrentRow(1);
  dialog.stat_label_edit()->clear();
  dialog.stats_list()->setCurrentRow(0);
  expected[1]["stats"][1]["label"] = "limp_fold";
  // "Limp" opens the "Preflop" tile template, "LC" the first multi template.
  choose_popup(dialog, "tile");
  EXPECT_EQ(texts(dialog.tile_template_combo()), QStringList({"Postflop", "Preflop"}));
  EXPECT_TRUE(dialog.tile_template_combo()->isEnabled());
  dialog.tile_template_combo()->setCurrentIndex(1);
  dialog.stats_list()->setCurrentRow(2);
  expected[1]["stats"][0]["popup"] = "tile";
  expected[1]["stats"][0]["popup_config"] = {{"template_name", "Preflop"}};
  choose_popup(dialog, "multi");
  EXPECT_EQ(dialog.multi_template_combo()->currentText(), "3-Bet defense");
  expected[1]["stats"][2]["popup"] = "multi";
  expected[1]["stats"][2]["popup_config"] = {{"template_name", "3-Bet defense"}};
  // Another statistic picked for "LJ".
  dialog.stats_list()->setCurrentRow(3);
  dialog.stat_choice()->setCurrentIndex(dialog.stat_choice()->findData(QString("open_jam")));
  expected[1]["stats"][3]["stat_id"] = "open_jam";
  // VPIP dragged onto "Showdown" goes to its end.
  ASSERT_TRUE(drop_on(preview_row(dialog, 5), STAT_DRAG_MIME, "0:0"));
  expected[5]["stats"].push_back(expected[0]["stats"][0]);
  expected[0]["stats"].erase(0);
  EXPECT_EQ(dialog.rows(), expected);

  button(&dialog, "Salva profilo")->click();
  EXPECT_EQ(boxes.messages, QStringList({"Salvato: Profilo 'Mio' salvato.\nLe modifiche saranno "
                                         "visibili al prossimo avvio dell'HUD."}));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const auto stored = get_layout("Mio");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->rows, validate_layout(expected));
  EXPECT_FALSE(stored->is_active);  // saving does not activate
  EXPECT_FALSE(stored->is_builtin);
  EXPECT_EQ(get_active_layout()->profile_name, "Default");

  // Opened again, the profile reads back as saved; "Nuovo" with its name
  // and a save replace its rows without a question.
  HUDLayoutDialog again;
  again.profile_combo()->setCurrentIndex(again.profile_combo()->findData(QString("Mio")));
  EXPECT_EQ(again.rows(), stored->rows);
  EXPECT_EQ(texts(again.rows_list()).front(), "Riga  [Sempre, 9 stat]");
  prompts.answers = {QString("Mio")};
  button(&again, "Nuovo")->click();
  button(&again, "Salva profilo")->click();
  EXPECT_EQ(get_layout("Mio")->rows, validate_layout(get_default_rows()));
}

TEST_F(LayoutDialogTest, DropsAndClicksOnThePreviewEditTheRowsInMemory) {
  HUDLayoutDialog dialog;
  dialog.show();
  const ordered_json stored = get_layout("Default")->rows;
  QPointer<PlayerPanel> first = dialog.preview_panel();

  // A drop on "Showdown" appends VPIP after WSD; a new preview shows it.
  ASSERT_TRUE(drop_on(preview_row(dialog, 5), STAT_DRAG_MIME, "0:0"));
  EXPECT_EQ(stat_ids(dialog.rows()[5]), "wtsd_general wsd_general vpip ");
  EXPECT_EQ(dialog.rows()[0]["stats"].size(), 9u);
  ASSERT_NE(dialog.preview_panel(), first.data());
  EXPECT_TRUE(first.isNull() || first->isHidden());
  EXPECT_EQ(dialog.preview_panel()->stat_label("vpip")->parentWidget(), preview_row(dialog, 5));
  EXPECT_EQ(dialog.rows_list()->currentRow(), 0);
  EXPECT_EQ(texts(dialog.rows_list()).back(), "Showdown  [Sempre, 3 stat]");
  // Dropped on its own row it moves to that row's end; bad data moves nothing.
  ASSERT_TRUE(drop_on(preview_row(dialog, 0), STAT_DRAG_MIME, "0:0"));
  EXPECT_EQ(dialog.rows()[0]["stats"].back()["stat_id"], "pfr");
  const ordered_json moved = dialog.rows();
  EXPECT_FALSE(drop_on(preview_row(dialog, 1), STAT_DRAG_MIME, "0:a"));
  dialog._on_stat_relocated_in_preview(0, 42, 1, -1);
  dialog._on_stat_relocated_in_preview(0, 0, 9, -1);
  EXPECT_EQ(dialog.rows(), moved);

  // A click on a preview value selects its row and statistic in the forms.
  QTest::mouseClick(dialog.preview_panel()->stat_label("donk_bet_flop"), Qt::LeftButton);
  EXPECT_EQ(dialog.rows_list()->currentRow(), 2);
  EXPECT_EQ(dialog.stats_list()->currentRow(), 2);
  EXPECT_EQ(dialog.stat_label_edit()->text(), "Donkf");

  // With every row deleted the preview shows the built-in rows; clicks and
  // drops on it change nothing, and an empty layout is what gets saved.
  for (int i = 0; i < 6; ++i) group_button(&dialog, "Righe", "− Rig")->click();
  EXPECT_EQ(dialog.rows(), ordered_json::array());
  EXPECT_EQ(dialog.stats_list()->count(), 0);
  EXPECT_EQ(dialog.preview_panel()->row_widgets().size(), 6u);
  drop_on(preview_row(dialog, 5), STAT_DRAG_MIME, "0:0");
  QTest::mouseClick(dialog.preview_panel()->stat_label("vpip"), Qt::LeftButton);
  EXPECT_EQ(dialog.rows(), ordered_json::array());
  EXPECT_EQ(get_layout("Default")->rows, stored);  // nothing stored until saved
  button(&dialog, "Salva profilo")->click();
  EXPECT_EQ(get_layout("Default")->rows, ordered_json::array());
  EXPECT_TRUE(get_layout("Default")->is_builtin);  // the built-in flag goes back as read
}

TEST_F(LayoutDialogTest, RowAndStatisticCommands) {
  HUDLayoutDialog dialog;
  dialog.show();
  // "+ Rig" appends a row and selects it; "↑" moves it up.
  group_button(&dialog, "Righe", "+ Rig")->click();
  EXPECT_EQ(texts(dialog.rows_list()).back(), "Nuova riga  [Sempre, 0 stat]");
  EXPECT_EQ(dialog.rows_list()->currentRow(), 6);
  group_button(&dialog, "Righe", "↑")->click();
  EXPECT_EQ(dialog.rows()[5]["label"], "Nuova riga");
  EXPECT_EQ(dialog.rows_list()->currentRow(), 5);
  // "+ Stat" adds what the statistic form holds to the selected row; the
  // label then edited is written into the new statistic, not the old one.
  dialog.stat_label_edit()->setText("Nuova");
  dialog.stat_choice()->setCurrentIndex(dialog.stat_choice()->findData(QString("limp")));
  choose_popup(dialog, "dimensional");
  group_button(&dialog, "Statistiche della riga selezionata", "+ Stat")->click();
  EXPECT_EQ(dialog.rows()[5]["stats"],
            ordered_json::parse(R"([{"label":"Nuova","stat_id":"limp","popup":"dimensional"}])"));
  EXPECT_EQ(dialog.stats_list()->currentRow(), 0);
  dialog.stat_label_edit()->setText("Ancora");
  group_button(&dialog, "Statistiche della riga selezionata", "+ Stat")->click();
  dialog.stat_label_edit()->setText("Seconda");
  dialog.stats_list()->setCurrentRow(0);
  EXPECT_EQ(stat_ids(dialog.rows()[5]), "limp limp ");
  EXPECT_EQ(dialog.rows()[5]["stats"][0]["label"], "Nuova");
  EXPECT_EQ(dialog.rows()[5]["stats"][1]["label"], "Seconda");  // written on selecting
  // "↓" swaps with the next one, "− Stat" removes the selected one.
  group_button(&dialog, "Statistiche della riga selezionata", "↓")->click();
  EXPECT_EQ(dialog.rows()[5]["stats"][1]["label"], "Nuova");
  EXPECT_EQ(dialog.stats_list()->currentRow(), 1);
  group_button(&dialog, "Statistiche della riga selezionata", "↓")->click();  // no neighbour
  EXPECT_EQ(dialog.rows()[5]["stats"][1]["label"], "Nuova");
  EXPECT_EQ(dialog.stats_list()->currentRow(), 1);
  group_button(&dialog, "Statistiche della riga selezionata", "− Stat")->click();
  EXPECT_EQ(dialog.rows()[5]["stats"].size(), 1u);
  // "Ripristina default" puts the built-in rows back, in memory only.
  button(dialog.button_box(), "Ripristina default")->click();
  EXPECT_EQ(dialog.rows(), get_default_rows());
  EXPECT_EQ(get_layout("Default")->rows, validate_layout(get_default_rows()));
}

TEST_F(LayoutDialogTest, ValidationMessagesAndPopupFallbacks) {
  // No multi template stored: "multi" with an empty sub-statistic list falls
  // back to the statistic itself. No tile template: "tile" cannot be saved.
  sql("DELETE FROM hud_multi_templates");
  sql("DELETE FROM hud_popup_templates");
  HUDLayoutDialog dialog;
  dialog.show();
  choose_popup(dialog, "multi");
  EXPECT_FALSE(dialog.multi_template_combo()->isEnabled());
  dialog.sub_stats_edit()->clear();
  dialog.stats_list()->setCurrentRow(1);
  EXPECT_EQ(dialog.rows()[0]["stats"][0]["popup_config"],
            ordered_json::parse(R"({"sub_stat_ids":["vpip"]})"));
  dialog.sub_stats_edit()->setText(" pfr , ,three_bet,");
  choose_popup(dialog, "tile");
  EXPECT_FALSE(dialog.tile_template_combo()->isEnabled());
  const ordered_json before = get_layout("Default")->rows;
  button(&dialog, "Salva profilo")->click();
  EXPECT_EQ(boxes.messages,
            QStringList({"Layout non valido: Riga 0, stat 1: popup 'tile' richiede "
                         "'popup_config.template_name' non vuoto."}));
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(get_layout("Default")->rows, before);
  choose_popup(dialog, "multi");
  dialog.stats_list()->setCurrentRow(0);
  EXPECT_EQ(dialog.rows()[0]["stats"][1]["popup_config"],
            ordered_json::parse(R"({"sub_stat_ids":["pfr","three_bet"]})"));

  // Without a profile there is nothing to save.
  sql("DELETE FROM hud_layouts");
  HUDLayoutDialog empty;
  EXPECT_FALSE(empty.current_profile());
  EXPECT_EQ(empty.rows_list()->count(), 0);
  EXPECT_EQ(empty.preview_panel(), nullptr);
  boxes.messages.clear();
  button(&empty, "Salva profilo")->click();
  EXPECT_EQ(boxes.messages, QStringList({"Salva: Nessun profilo selezionato."}));
}

TEST_F(LayoutDialogTest, ProfileCommandsActOnTheStoreAtOnce) {
  save_layout("Alt", get_default_rows());
  HUDLayoutDialog dialog;
  dialog.show();

  // A profile made with "Nuovo" is not stored: activating it does nothing.
  prompts.answers = {QString("Nuovo1")};
  button(&dialog, "Nuovo")->click();
  button(&dialog, "Imposta attivo")->click();
  EXPECT_TRUE(boxes.messages.isEmpty());
  EXPECT_EQ(get_active_layout()->profile_name, "Default");
  EXPECT_FALSE(get_layout("Nuovo1"));

  // "Duplica" proposes "{name} (copia)" and keeps the pending edits.
  dialog.profile_combo()->setCurrentIndex(dialog.profile_combo()->findData(QString("Alt")));
  dialog.row_label_edit()->setText("Edited");
  prompts.answers = {QString("Alt 2")};
  button(&dialog, "Duplica")->click();
  EXPECT_EQ(prompts.initials.back(), "Alt (copia)");
  EXPECT_EQ(dialog.current_profile(), "Alt 2");
  EXPECT_EQ(dialog.rows()[0]["label"], "Edited");

  // Activation: stored at once, the list reloaded on the active profile.
  dialog.profile_combo()->setCurrentIndex(dialog.profile_combo()->findData(QString("Alt")));
  button(&dialog, "Imposta attivo")->click();
  EXPECT_EQ(boxes.messages, QStringList({"Profilo attivo: Profilo 'Alt' impostato come attivo.\n"
                                         "Sarà applicato al prossimo avvio dell'HUD."}));
  EXPECT_EQ(get_active_layout()->profile_name, "Alt");
  EXPECT_EQ(texts(dialog.profile_combo()), QStringList({"★ Alt", "  Default"}));

  // Rename: prefilled with the name; a name taken changes nothing.
  boxes.messages.clear();
  save_layout("Other", get_default_rows());
  prompts.answers = {QString("Other"), QString(" Beta ")};
  button(&dialog, "Rinomina")->click();
  EXPECT_EQ(prompts.initials.back(), "Alt");
  EXPECT_TRUE(get_layout("Alt"));
  button(&dialog, "Rinomina")->click();
  EXPECT_FALSE(get_layout("Alt"));
  EXPECT_TRUE(get_layout("Beta")->is_active);
  EXPECT_EQ(dialog.current_profile(), "Beta");
  EXPECT_TRUE(boxes.messages.isEmpty());

  // Deleting the active profile: the store activates another one.
  boxes.answers = {false, true};
  button(&dialog, "Elimina")->click();  // answered No
  EXPECT_TRUE(get_layout("Beta"));
  button(&dialog, "Elimina")->click();
  EXPECT_EQ(boxes.messages, QStringList({"Elimina profilo: Eliminare il profilo 'Beta'?",
                                         "Elimina profilo: Eliminare il profilo 'Beta'?"}));
  EXPECT_FALSE(get_layout("Beta"));
  EXPECT_EQ(get_active_layout()->profile_name, "Default");
  EXPECT_EQ(texts(dialog.profile_combo()), QStringList({"★ Default", "Other"}));
  EXPECT_EQ(dialog.current_profile(), "Default");
}

// Rename and delete of a built-in row, and delete of the last row of its
// table, change nothing: the built-in case says why, the store's refusal
// shows nothing. In all three editors.
TEST_F(LayoutDialogTest, BuiltInAndLastRowsAreProtectedInEveryEditor) {
  HUDLayoutDialog dialog;
  dialog.show();
  PopupTemplateEditor& tiles = *dialog.popup_editor();
  MultiTemplateEditor& multi = *dialog.multi_editor();
  tiles.template_combo()->setCurrentIndex(tiles.template_combo()->findData(QString("Preflop")));

  const auto stored = [] {
    std::string out;
    for (const auto& l : list_layouts()) out += l.profile_name + (l.is_builtin ? "* " : " ");
    for (const auto& t : list_templates()) out += t.template_name + (t.is_builtin ? "* " : " ");
    for (const auto& t : list_multi_templates()) out += t.template_name + (t.is_builtin ? "* " : " ");
    return out;
  };
  const std::string before = stored();
  EXPECT_EQ(before, "Default* Postflop* Preflop* 3-Bet defense* Cbet defense flop* ");

  prompts.answers = {QString("X"), QString("X"), QString("X")};
  boxes.answers = {true, true, true};
  button(&dialog, "Rinomina")->click();
  button(&dialog, "Elimina")->click();
  button(&tiles, "Rinomina")->click();
  button(&tiles, "Elimina")->click();
  button(&multi, "Rinomina")->click();
  button(&multi, "Elimina")->click();
  EXPECT_EQ(boxes.messages,
            QStringList({"Rinomina: Il profilo di sistema non è rinominabile.",
                         "Elimina: Il profilo di sistema non è eliminabile.",
                         "Rinomina: Il template di sistema non è rinominabile.",
                         "Elimina: Il template di sistema non è eliminabile.",
                         "Rinomina: Il template di sistema non è rinominabile.",
                         "Elimina: Il template di sistema non è eliminabile."}));
  EXPECT_TRUE(prompts.titles.isEmpty());  // no name asked, no question
  EXPECT_EQ(stored(), before);

  // One row left in each table, not built-in: deleting it is refused.
  sql("DELETE FROM hud_popup_templates WHERE template_name = 'Postflop'");
  sql("DELETE FROM hud_multi_templates WHERE template_name = 'Cbet defense flop'");
  sql("UPDATE hud_layouts SET is_builtin = FALSE");
  sql("UPDATE hud_popup_templates SET is_builtin = FALSE");
  sql("UPDATE hud_multi_templates SET is_builtin = FALSE");
  HUDLayoutDialog last;
  last.show();
  boxes.messages.clear();
  button(&last, "Elimina")->click();
  button(last.popup_editor(), "Elimina")->click();
  button(last.multi_editor(), "Elimina")->click();
  EXPECT_EQ(boxes.messages, QStringList({"Elimina profilo: Eliminare il profilo 'Default'?",
                                         "Elimina template: Eliminare il template 'Preflop'?",
                                         "Elimina template: Eliminare il template '3-Bet defense'?"}));
  EXPECT_EQ(stored(), "Default Preflop 3-Bet defense ");
  EXPECT_EQ(last.current_profile(), "Default");
  EXPECT_EQ(last.popup_editor()->current_template(), "Preflop");
  EXPECT_EQ(last.multi_editor()->current_template(), "3-Bet defense");
}

// The menu's "Layout HUD" opens the dialog; each editor edits and saves into
// its store, and the next opening reads the edits back.
TEST_F(LayoutDialogTest, MenuOpensTheEditorsWhichSaveAndReload) {
  VelmarnMainWindow window;
  window.show();
  QAction* action = window.ui()->actionLayout_HUD;
  const bool opened = testing::with_modal<HUDLayoutDialog>([&] { action->trigger(); },
                                                           [&](HUDLayoutDialog& dialog) {
    dialog.tabs()->setCurrentIndex(1);
    // Tile template: "Preflop" gets "limp" in an empty cell.
    PopupTemplateEditor& tiles = *dialog.popup_editor();
    tiles.template_combo()->setCurrentIndex(tiles.template_combo()->findData(QString("Preflop")));
    drop_on(tiles.cell(4, 1), TILE_PALETTE_MIME, "limp_call");
    button(&tiles, "Salva template")->click();
    // Multi template: "limp" appended to "3-Bet defense".
    MultiTemplateEditor& multi = *dialog.multi_editor();
    multi.stat_choice()->setCurrentIndex(multi.stat_choice()->findData(QString("limp")));
    button(&multi, "+")->click();
    button(&multi, "Salva template")->click();
    // The layout: the first row renamed, then saved (which closes the dialog).
    dialog.tabs()->setCurrentIndex(0);
    dialog.row_label_edit()->setText("Pre");
    button(&dialog, "Salva profilo")->click();
  });
  ASSERT_TRUE(opened);
  EXPECT_EQ(boxes.messages.size(), 1);  // "Salvato"
  EXPECT_EQ(get_layout("Default")->rows[0]["label"], "Pre");
  const auto tile = get_template("Preflop");
  EXPECT_EQ(tile->tiles.size(), 10u);
  EXPECT_EQ(tile->tiles.back(), ordered_json::parse(R"({"stat_id":"limp_call","row":4,"col":1})"));
  EXPECT_FALSE(tile->is_builtin);
  auto ids = get_default_multi_templates()[0]["stat_ids"].get<std::vector<std::string>>();
  ids.push_back("limp");
  EXPECT_EQ(get_multi_template("3-Bet defense")->stat_ids, ids);

  const bool reopened = testing::with_modal<HUDLayoutDialog>([&] { action->trigger(); },
                                                             [&](HUDLayoutDialog& dialog) {
    EXPECT_EQ(dialog.rows_list()->item(0)->text(), "Pre  [Sempre, 10 stat]");
    PopupTemplateEditor& tiles = *dialog.popup_editor();
    tiles.template_combo()->setCurrentIndex(tiles.template_combo()->findData(QString("Preflop")));
    ASSERT_TRUE(tiles.cell(4, 1)->stat_id());
    EXPECT_EQ(*tiles.cell(4, 1)->stat_id(), "limp_call");
    EXPECT_EQ(dialog.multi_editor()->stat_list()->count(), 4);
    dialog.reject();
  });
  EXPECT_TRUE(reopened);
  window.close();
}

}  // namespace
}  // namespace velmarn
