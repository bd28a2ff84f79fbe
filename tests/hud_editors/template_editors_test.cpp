// The tile and multi popup template editors: loading, the grid's drops,
// moves and removals, the column count, the previews, saving and restoring.

#include <gtest/gtest.h>

#include <QDrag>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "GUI/dialogs/multi_template_editor.h"
#include "GUI/dialogs/popup_template_editor.h"
#include "GUI/widgets/searchable_stat_combo.h"
#include "HUD/player_panel.h"
#include "HUD/tile_popup.h"
#include "admin_windows/admin_test_support.h"
#include "database/multi_template_storage.h"
#include "database/popup_template_storage.h"
#include "hud_editors/editor_test_support.h"
#include "stats_builder/stats_registry.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using ordered_json = nlohmann::ordered_json;
using testing::button;
using testing::drop_on;
using testing::texts;

void select(TemplateEditorBase& editor, const char* name) {
  editor.template_combo()->setCurrentIndex(editor.template_combo()->findData(QString(name)));
}

// "stat@row,col" of every filled cell, row by row.
QStringList filled_cells(const PopupTemplateEditor& editor) {
  QStringList out;
  for (int r = 0; r < _GRID_ROWS; ++r) {
    for (int c = 0; editor.cell(r, c); ++c) {
      if (const auto& id = editor.cell(r, c)->stat_id()) {
        out << QStringLiteral("%1@%2,%3").arg(QString::fromStdString(*id)).arg(r).arg(c);
      }
    }
  }
  return out;
}

// The tiles of the current preview (earlier previews are deleted later).
std::vector<TileCellWidget*> preview_tiles(const PopupTemplateEditor& editor) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto tiles = editor.preview_area()->findChildren<TileCellWidget*>();
  return {tiles.begin(), tiles.end()};
}

TileCellWidget* preview_tile(const PopupTemplateEditor& editor, const QString& stat_id) {
  for (auto* tile : preview_tiles(editor)) {
    if (tile->stat_id() == stat_id) return tile;
  }
  return nullptr;
}

QColor pixel(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

class TemplateEditorsTest : public testing::DatabaseTest {
 protected:
  testing::RecordedMessages boxes;
  testing::RecordedPrompts prompts;
};

TEST_F(TemplateEditorsTest, TileEditorShowsTheTemplateInItsGridAndPreview) {
  PopupTemplateEditor editor;
  editor.resize(1000, 600);
  editor.show();
  EXPECT_EQ(texts(editor.template_combo()), QStringList({"★ Postflop", "★ Preflop"}));
  EXPECT_EQ(editor.current_template(), "Postflop");
  select(editor, "Preflop");
  EXPECT_EQ(editor.status_label()->text(), "Template 'Preflop' caricato.");
  EXPECT_EQ(editor.columns(), 3);
  EXPECT_EQ(editor.columns_spin()->value(), 3);
  QStringList expected;
  const ordered_json defaults = get_default_popup_templates();
  for (const auto& tile : defaults[0]["tiles"]) {
    expected << QStringLiteral("%1@%2,%3")
                    .arg(QString::fromStdString(tile["stat_id"].get<std::string>()))
                    .arg(tile["row"].get<int>())
                    .arg(tile["col"].get<int>());
  }
  EXPECT_EQ(expected.size(), 9);
  EXPECT_EQ(filled_cells(editor), expected);
  EXPECT_NE(editor.cell(5, 2), nullptr);  // 6 rows of 3 columns
  EXPECT_EQ(editor.cell(0, 3), nullptr);
  EXPECT_EQ(editor.cell(6, 0), nullptr);
  // A cell shows the label and the id.
  EXPECT_EQ(editor.cell(0, 0)->findChildren<QLabel*>().at(0)->text(),
            QString::fromStdString(get_label("vpip")));
  EXPECT_EQ(editor.cell(0, 0)->findChildren<QLabel*>().at(1)->text(), "vpip");
  // Filled and empty cells by their colours.
  QApplication::processEvents();
  EXPECT_EQ(pixel(editor.cell(0, 0), {4, 26}), QColor("#2a3a2a"));
  EXPECT_EQ(pixel(editor.cell(4, 0), {4, 26}), QColor("#1e1e1e"));

  // The preview: the tile popup's cells with the sample values.
  ASSERT_EQ(preview_tiles(editor).size(), 9u);
  EXPECT_EQ(preview_tile(editor, "vpip")->value_label()->text(), "28");
  EXPECT_TRUE(preview_tile(editor, "vpip")->value_label()->styleSheet().contains(_CLR_GREEN));
  EXPECT_EQ(preview_tile(editor, "vpip")->sample_label()->text(), "n=150");
  // The panel keys: the fallback label, the sample value with its format.
  drop_on(editor.cell(3, 0), TILE_PALETTE_MIME, "AF");
  drop_on(editor.cell(3, 1), TILE_PALETTE_MIME, "fold_to_3bet");
  EXPECT_EQ(editor.cell(3, 0)->findChildren<QLabel*>().at(0)->text(), "Af");
  EXPECT_EQ(preview_tile(editor, "AF")->value_label()->text(), "2.4");
  EXPECT_TRUE(preview_tile(editor, "AF")->value_label()->styleSheet().contains(_CLR_NEUTRAL));
  EXPECT_EQ(preview_tile(editor, "fold_to_3bet")->value_label()->text(), "58");

  // The palette: every registered statistic, none of the panel keys, filtered.
  EXPECT_EQ(editor.palette().size(), STAT_REGISTRY.size());
  EXPECT_EQ(editor.palette().front()->item_text(),
            catalog_item_text(editor.palette().front()->stat_id().toStdString(),
                              get_label(editor.palette().front()->stat_id().toStdString())));
  editor.palette_search()->setText("  VPIP ");
  int shown = 0;
  for (auto* item : editor.palette()) {
    if (!item->isHidden()) {
      ++shown;
      EXPECT_TRUE(item->item_text().toLower().contains("vpip"));
    }
  }
  EXPECT_GE(shown, 1);
  EXPECT_LT(shown, 10);
  editor.palette_search()->clear();
  for (auto* item : editor.palette()) EXPECT_FALSE(item->isHidden());
}

TEST_F(TemplateEditorsTest, TileGridDropsMovesAndDoubleClicks) {
  PopupTemplateEditor editor;
  editor.show();
  select(editor, "Preflop");
  // A palette statistic on a filled cell replaces its tile.
  ASSERT_TRUE(drop_on(editor.cell(0, 0), TILE_PALETTE_MIME, "limp"));
  EXPECT_EQ(editor.tiles().size(), 9u);
  EXPECT_EQ(*editor.cell(0, 0)->stat_id(), "limp");
  EXPECT_EQ(editor.status_label()->text(), "Modifiche non salvate.");
  ASSERT_TRUE(drop_on(editor.cell(3, 0), TILE_PALETTE_MIME, "limp"));  // again, elsewhere
  EXPECT_EQ(preview_tiles(editor).size(), 10u);
  // A tile moved onto a filled cell replaces the tile there.
  ASSERT_TRUE(drop_on(editor.cell(1, 1), _CELL_MOVE_MIME, "0:0"));
  EXPECT_FALSE(editor.cell(0, 0)->stat_id());
  EXPECT_EQ(*editor.cell(1, 1)->stat_id(), "limp");
  EXPECT_EQ(editor.tiles().size(), 9u);
  EXPECT_EQ(editor.status_label()->text(), "Tile spostato. Modifiche non salvate.");
  // Onto its own cell it stays; from an empty cell or with bad data nothing.
  ASSERT_TRUE(drop_on(editor.cell(1, 1), _CELL_MOVE_MIME, "1:1"));
  EXPECT_EQ(*editor.cell(1, 1)->stat_id(), "limp");
  const auto before = editor.tiles().size();
  drop_on(editor.cell(5, 2), _CELL_MOVE_MIME, "0:0");
  EXPECT_FALSE(drop_on(editor.cell(5, 2), _CELL_MOVE_MIME, "0:x"));
  EXPECT_FALSE(drop_on(editor.cell(5, 2), "text/plain", "vpip"));
  EXPECT_FALSE(editor.cell(5, 2)->stat_id());
  EXPECT_EQ(editor.tiles().size(), before);
  // Double-click: an empty cell changes nothing, a filled one loses its tile.
  QTest::mouseDClick(editor.cell(5, 2), Qt::LeftButton);
  EXPECT_EQ(editor.tiles().size(), before);
  QTest::mouseDClick(editor.cell(1, 1), Qt::LeftButton);
  EXPECT_FALSE(editor.cell(1, 1)->stat_id());
  EXPECT_EQ(editor.tiles().size(), before - 1);
  EXPECT_EQ(preview_tiles(editor).size(), before - 1);
  EXPECT_FALSE(preview_tile(editor, "three_bet"));

  // A filled cell starts a move drag once the cursor has gone 4 pixels.
  auto* source = editor.cell(2, 0);
  QTest::mousePress(source, Qt::LeftButton, {}, {10, 10});
  QMouseEvent move(QEvent::MouseMove, QPointF(12, 12), source->mapToGlobal(QPointF(12, 12)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(source, &move);
  const auto drags = source->findChildren<QDrag*>();
  ASSERT_EQ(drags.size(), 1);
  EXPECT_EQ(drags.front()->mimeData()->data(_CELL_MOVE_MIME), "2:0");
  EXPECT_FALSE(drags.front()->mimeData()->hasText());
}

TEST_F(TemplateEditorsTest, TileColumnCountAsksBeforeDroppingTiles) {
  PopupTemplateEditor editor;
  prompts.answers = {QString(" Nuovo T ")};
  button(&editor, "Nuovo")->click();
  EXPECT_EQ(prompts.titles, QStringList({"Nuovo template"}));
  EXPECT_EQ(editor.current_template(), "Nuovo T");
  EXPECT_EQ(editor.template_combo()->currentText(), "Nuovo T");
  EXPECT_EQ(editor.status_label()->text(), "Nuovo template 'Nuovo T' (non salvato).");
  EXPECT_EQ(editor.columns(), 4);
  drop_on(editor.cell(0, 2), TILE_PALETTE_MIME, "vpip");
  drop_on(editor.cell(1, 3), TILE_PALETTE_MIME, "pfr");
  drop_on(editor.cell(0, 0), TILE_PALETTE_MIME, "limp");

  boxes.answers = {false, true};
  editor.columns_spin()->setValue(2);
  EXPECT_EQ(boxes.messages, QStringList({"Riduci colonne: Ridurre a 2 colonne rimuovera' 2 tile "
                                         "fuori dalla griglia. Continuare?"}));
  EXPECT_EQ(editor.columns_spin()->value(), 4);
  EXPECT_EQ(editor.tiles().size(), 3u);
  editor.columns_spin()->setValue(2);
  EXPECT_EQ(editor.columns(), 2);
  EXPECT_EQ(filled_cells(editor), QStringList({"limp@0,0"}));
  EXPECT_EQ(editor.cell(0, 2), nullptr);
  editor.columns_spin()->setValue(5);  // growing never asks
  EXPECT_EQ(boxes.messages.size(), 2);
  EXPECT_EQ(editor.cell(5, 4) != nullptr, true);
  EXPECT_EQ(editor.tiles().size(), 1u);

  // Saved under the new name; the list is read again from the store.
  button(&editor, "Salva template")->click();
  const auto stored = get_template("Nuovo T");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->columns, 5);
  EXPECT_EQ(stored->tiles, ordered_json::parse(R"([{"stat_id":"limp","row":0,"col":0}])"));
  EXPECT_EQ(texts(editor.template_combo()), QStringList({"★ Postflop", "★ Preflop", "Nuovo T"}));
}

TEST_F(TemplateEditorsTest, TileSaveRestoreAndTilesOutsideTheGrid) {
  save_template("Wide", 3, ordered_json::parse(R"([{"stat_id":"vpip","row":7,"col":0},
                                                  {"stat_id":"pfr","row":0,"col":1}])"));
  PopupTemplateEditor editor;
  select(editor, "Wide");
  // Row 7 has no cell but stays in the preview and in what is saved.
  EXPECT_EQ(filled_cells(editor), QStringList({"pfr@0,1"}));
  EXPECT_EQ(preview_tiles(editor).size(), 2u);
  drop_on(editor.cell(0, 0), TILE_PALETTE_MIME, "limp");
  button(&editor, "Salva template")->click();
  EXPECT_TRUE(boxes.messages.isEmpty());
  EXPECT_EQ(get_template("Wide")->tiles,
            ordered_json::parse(R"([{"stat_id":"vpip","row":7,"col":0},
                                    {"stat_id":"pfr","row":0,"col":1},
                                    {"stat_id":"limp","row":0,"col":0}])"));
  EXPECT_EQ(editor.current_template(), "Postflop");  // the list reloaded on its first entry

  // A built-in template saved after a change is stored as not built-in.
  select(editor, "Preflop");
  QTest::mouseDClick(editor.cell(0, 0), Qt::LeftButton);
  button(&editor, "Salva template")->click();
  const auto preflop = get_template("Preflop");
  EXPECT_FALSE(preflop->is_builtin);
  EXPECT_EQ(preflop->tiles.size(), 8u);
  EXPECT_EQ(texts(editor.template_combo()), QStringList({"★ Postflop", "Preflop", "Wide"}));

  // Without tiles there is nothing to save.
  boxes.messages.clear();
  prompts.answers = {QString("Vuoto")};
  button(&editor, "Nuovo")->click();
  button(&editor, "Salva template")->click();
  EXPECT_EQ(boxes.messages, QStringList({"Salva: Nessun template/tile da salvare."}));
  EXPECT_FALSE(get_template("Vuoto"));

  // "Ripristina default" only for the names of the built-in templates.
  select(editor, "Postflop");
  QTest::mouseDClick(editor.cell(0, 0), Qt::LeftButton);
  editor.columns_spin()->setValue(4);
  button(&editor, "Ripristina default")->click();
  EXPECT_EQ(editor.tiles().size(), 9u);
  EXPECT_EQ(editor.columns(), 3);
  EXPECT_EQ(editor.columns_spin()->value(), 3);
  EXPECT_EQ(editor.status_label()->text(), "Default ripristinato (salva per persistere).");
  EXPECT_EQ(get_template("Postflop")->tiles.size(), 9u);
  select(editor, "Wide");
  const auto wide = editor.tiles().size();
  button(&editor, "Ripristina default")->click();
  EXPECT_EQ(editor.tiles().size(), wide);
  EXPECT_EQ(editor.status_label()->text(), "Template 'Wide' caricato.");

  // "Duplica" proposes "{name} (copia)" and keeps the tiles, unsaved.
  prompts.answers = {QString("Wide 2")};
  button(&editor, "Duplica")->click();
  EXPECT_EQ(prompts.initials.back(), "Wide (copia)");
  EXPECT_EQ(editor.current_template(), "Wide 2");
  EXPECT_EQ(editor.tiles().size(), wide);
  EXPECT_EQ(editor.status_label()->text(), "Duplicato in 'Wide 2' (non salvato).");
  EXPECT_FALSE(get_template("Wide 2"));
}

TEST_F(TemplateEditorsTest, MultiEditorListsEditsAndSaves) {
  save_multi_template("Keys", ordered_json::parse(R"(["fold_to_3bet", "vpip"])"));
  MultiTemplateEditor editor;
  EXPECT_EQ(texts(editor.template_combo()),
            QStringList({"★ 3-Bet defense", "★ Cbet defense flop", "Keys"}));
  EXPECT_EQ(editor.current_template(), "3-Bet defense");
  const auto defense = get_default_multi_templates()[0]["stat_ids"].get<std::vector<std::string>>();
  ASSERT_EQ(defense.size(), 3u);
  EXPECT_EQ(editor.stat_ids(), defense);
  EXPECT_EQ(editor.stat_list()->item(0)->text(),
            catalog_item_text("three_bet", get_label("three_bet")));
  // A panel key is listed by its fallback label and cannot be chosen.
  select(editor, "Keys");
  EXPECT_EQ(editor.stat_list()->item(0)->text(), "Fold To 3Bet (fold_to_3bet)");
  EXPECT_EQ(editor.stat_choice()->findData(QString("fold_to_3bet")), -1);
  EXPECT_EQ(editor.stat_choice()->count(), static_cast<int>(STAT_REGISTRY.size()));
  select(editor, "3-Bet defense");

  // Adding one already listed and moving past the ends change nothing.
  editor.stat_choice()->setCurrentIndex(editor.stat_choice()->findData(QString("three_bet")));
  button(&editor, "+")->click();
  editor.stat_list()->setCurrentRow(0);
  button(&editor, "↑")->click();
  editor.stat_list()->setCurrentRow(2);
  button(&editor, "↓")->click();
  EXPECT_EQ(editor.stat_ids(), defense);
  EXPECT_EQ(editor.status_label()->text(), "Template '3-Bet defense' caricato.");

  // Reorder, remove, add; the preview follows.
  editor.stat_list()->setCurrentRow(2);
  button(&editor, "↑")->click();
  EXPECT_EQ(editor.stat_list()->currentRow(), 1);
  button(&editor, "− Rimuovi")->click();
  editor.stat_list()->setCurrentRow(1);
  button(&editor, "− Rimuovi")->click();
  EXPECT_EQ(editor.stat_ids(), (std::vector<std::string>{"three_bet"}));
  EXPECT_EQ(editor.preview_label()->text(),
            "Al click mostrera':\n  • " + catalog_item_text("three_bet", get_label("three_bet")) +
                "\n\nCiascuna con tabella posizione/percentuale/sample.");
  editor.stat_choice()->setCurrentIndex(editor.stat_choice()->findData(QString("limp")));
  button(&editor, "+")->click();
  EXPECT_EQ(editor.status_label()->text(), "Modifiche non salvate.");

  // The built-in template saved after a change is no longer built-in.
  button(&editor, "Salva template")->click();
  const auto stored = get_multi_template("3-Bet defense");
  EXPECT_EQ(stored->stat_ids, (std::vector<std::string>{"three_bet", "limp"}));
  EXPECT_FALSE(stored->is_builtin);
  EXPECT_EQ(texts(editor.template_combo()),
            QStringList({"★ Cbet defense flop", "3-Bet defense", "Keys"}));

  // Without ids there is nothing to save; the preview says what to do.
  select(editor, "3-Bet defense");
  for (int i = 0; i < 2; ++i) {
    editor.stat_list()->setCurrentRow(0);
    button(&editor, "− Rimuovi")->click();
  }
  EXPECT_TRUE(editor.preview_label()->text().startsWith("Aggiungi stat al template"));
  button(&editor, "Salva template")->click();
  EXPECT_EQ(boxes.messages, QStringList({"Salva: Nessun template/stat da salvare."}));
  EXPECT_EQ(get_multi_template("3-Bet defense")->stat_ids.size(), 2u);

  // "Ripristina default" on a built-in name, in memory only; else nothing.
  select(editor, "Cbet defense flop");
  editor.stat_list()->setCurrentRow(0);
  button(&editor, "− Rimuovi")->click();
  button(&editor, "Ripristina default")->click();
  EXPECT_EQ(editor.stat_ids().size(), 4u);
  EXPECT_EQ(editor.status_label()->text(), "Default ripristinato (salva per persistere).");
  prompts.answers = {QString("Mio multi")};
  button(&editor, "Nuovo")->click();
  EXPECT_EQ(prompts.titles.back(), "Nuovo template multi");
  EXPECT_TRUE(editor.stat_ids().empty());
  button(&editor, "Ripristina default")->click();
  EXPECT_TRUE(editor.stat_ids().empty());
  EXPECT_FALSE(get_multi_template("Mio multi"));
}

}  // namespace
}  // namespace velmarn
