// The tile popup over a real test database: templates stored or missing,
// the grid, values with the panel's colours and formats, the player-count
// filter and what it reads.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <cmath>
#include <limits>

#include "HUD/player_panel.h"
#include "HUD/hud_layout_schema.h"
#include "HUD/notes_editor.h"
#include "HUD/stat_popup.h"
#include "HUD/tile_popup.h"
#include "cache_fixture.h"
#include "database/popup_template_storage.h"
#include "support/log_capture.h"
#include "support/test_database.h"

namespace velmarn {
namespace {

using nlohmann::ordered_json;

// Builds the tile list that save_template takes. It is an array rather than a map by id, so a
// statistic can stand in several places of the grid.
ordered_json tiles(std::initializer_list<std::tuple<const char*, int, int>> cells) {
  ordered_json out = ordered_json::array();
  for (const auto& [id, row, col] : cells)
    out.push_back({{"stat_id", id}, {"row", row}, {"col", col}});
  return out;
}

class TilePopupTest : public testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    m_conn = std::make_unique<pg::Connection>(database().connect());
  }
  pg::Connection& conn() { return *m_conn; }
  // Stores one cell for "Villain". Without pc it is the cell read under the "All" filter. The
  // value is given separately from the fraction, so a test chooses the exact figure to be
  // formatted.
  void put(const std::string& stat, std::optional<int> pc, std::int64_t num, std::int64_t den,
           double value) {
    testing::put_cell(conn(), "Villain", stat, std::nullopt, std::nullopt, pc, num, den, value);
  }
  static QString text(TileCellWidget* cell) { return cell->value_label()->text(); }
  // Searches the style sheet for the colour only, so other properties in it may change without
  // breaking the tests.
  static bool styled(TileCellWidget* cell, const char* color) {
    return cell->value_label()->styleSheet().contains(color);
  }

 private:
  std::unique_ptr<pg::Connection> m_conn;
};

TEST_F(TilePopupTest, AMissingOrInvalidTemplateShowsTheNoticeAndReadsNothing) {
  // Must exist before the popups are built, since the constructor already looks up the template
  // and logs the problem.
  testing::LogCapture logs("HUD.tile_popup");
  TilePopup missing("Villain", "No such template");
  EXPECT_FALSE(missing.notice_label()->isHidden());
  EXPECT_EQ(missing.notice_label()->text(), "Nessuna statistica in questo template.");
  EXPECT_EQ(missing.value_reads(), 0);
  EXPECT_EQ(missing.popup_template().columns, 4);
  EXPECT_TRUE(logs.contains("Template popup 'No such template' non trovato; TilePopup vuoto."));

  save_template("Broken", 3, tiles({{"vpip", 0, 0}}));
  // Overwrites the stored tiles directly in the table: column 9 lies outside a grid of three
  // columns, which run from 0 to 2.
  conn().exec(
      "UPDATE hud_popup_templates SET tiles = '[{\"stat_id\": \"vpip\", \"row\": 0, \"col\": 9}]'"
      " WHERE template_name = 'Broken'");
  // The popup is not given this connection, so it can see the change only once it is committed.
  conn().commit();
  TilePopup broken("Villain", "Broken");
  EXPECT_FALSE(broken.notice_label()->isHidden());
  EXPECT_EQ(broken.value_reads(), 0);
  EXPECT_TRUE(logs.contains("Template popup 'Broken' non valido ("));

  // Three is a count the filter accepts, but a popup without tiles must not go to the database for
  // it.
  broken.set_default_player_count(3);  // nothing to read
  EXPECT_EQ(broken.value_reads(), 0);
}

TEST_F(TilePopupTest, TilesShowValuesWithThePanelsColoursAndFormats) {
  put("vpip", std::nullopt, 3, 10, 30.0);
  put("af_general", std::nullopt, 24, 10, 2.4);
  put("fold_to_three_bet", std::nullopt, 7, 12, 58.33);
  put("call_vs_3bet", std::nullopt, 1, 8, 12.5);
  // A cell with a zero denominator, unlike three_bet below, which gets no cell at all. The two
  // must look different: "0" against a dash.
  put("pfr", std::nullopt, 0, 0, 0.0);
  save_template("Mine", 3,
                tiles({{"vpip", 0, 0},
                       {"vpip", 0, 2},
                       {"AF", 1, 0},
                       {"fold_to_3bet", 1, 1},
                       {"call_vs_3bet", 1, 2},
                       {"pfr", 2, 0},
                       {"three_bet", 2, 1}}));

  TilePopup popup("Villain", "Mine");
  popup.show();
  EXPECT_TRUE(popup.notice_label()->isHidden());
  EXPECT_EQ(popup.title_label()->text(), QString::fromUtf8("Mine  —  Villain"));
  EXPECT_EQ(popup.filter_combo()->currentText(), "All");
  // One read serves all seven tiles; it is not one per tile or per statistic.
  EXPECT_EQ(popup.value_reads(), 1);

  const auto vpip = popup.tiles("vpip");
  ASSERT_EQ(vpip.size(), 2u);
  for (TileCellWidget* cell : vpip) {
    EXPECT_EQ(text(cell), "30");
    EXPECT_TRUE(styled(cell, _color_vpip(30.0)));
    // The sample is the denominator, 10 from 3/10, not the count of hits.
    EXPECT_EQ(cell->sample_label()->text(), "n=10");
  }
  // Panel keys read their registry ids; AF has one decimal and no rule.
  TileCellWidget* af = popup.tiles("AF").at(0);
  EXPECT_EQ(text(af), "2.4");
  EXPECT_TRUE(styled(af, _CLR_NEUTRAL));
  TileCellWidget* f3b = popup.tiles("fold_to_3bet").at(0);
  EXPECT_EQ(text(f3b), "58");
  EXPECT_TRUE(styled(f3b, _color_fold_to_3bet(58.33)));
  // Rounding halves up would give 13 here.
  EXPECT_EQ(text(popup.tiles("call_vs_3bet").at(0)), "12");  // 12.5 ties to even
  EXPECT_TRUE(styled(popup.tiles("call_vs_3bet").at(0), _CLR_NEUTRAL));
  // No opportunity: grey, no sample text. No cell at all: the dash.
  TileCellWidget* pfr = popup.tiles("pfr").at(0);
  EXPECT_EQ(text(pfr), "0");
  EXPECT_TRUE(styled(pfr, _CLR_GREY));
  EXPECT_TRUE(pfr->sample_label()->text().isEmpty());
  EXPECT_EQ(text(popup.tiles("three_bet").at(0)), QString::fromUtf8("–"));
  EXPECT_TRUE(styled(popup.tiles("three_bet").at(0), _CLR_GREY));
  // Every label fits its text.
  for (const auto& id : {"vpip", "AF", "fold_to_3bet", "call_vs_3bet"}) {
    TileCellWidget* cell = popup.tiles(id).at(0);
    // The size hint is the width the text needs, so a narrower label would cut it off. The popup
    // has to be shown first for the layout to set real widths.
    EXPECT_GE(cell->label()->width(), cell->label()->sizeHint().width()) << id;
  }

  // Grid columns without any tile take no room.
  {
    save_template("Gap", 3, tiles({{"vpip", 0, 0}, {"pfr", 0, 2}}));
    TilePopup popup("Villain", "Gap");
    popup.show();
    TileCellWidget* left = popup.tiles("vpip").at(0);
    TileCellWidget* right = popup.tiles("pfr").at(0);
    EXPECT_EQ(left->y(), right->y());
    // Column 1 is empty, so the right tile starts one gap of 3 pixels after the left one. A second
    // gap for the empty column would push it further.
    EXPECT_EQ(right->x(), left->x() + left->width() + 3);
  }
}

TEST_F(TilePopupTest, ThePlayerCountFilterReadsItsOwnCellsOnly) {
  put("vpip", std::nullopt, 3, 10, 30.0);
  put("vpip", 3, 1, 4, 25.0);
  put("pfr", std::nullopt, 2, 10, 20.0);
  save_template("Two", 2, tiles({{"vpip", 0, 0}, {"pfr", 0, 1}}));
  TilePopup popup("Villain", "Two");
  ASSERT_EQ(text(popup.tiles("pfr").at(0)), "20");

  // Seven, no count and one are not taken over: the filter stays on "All", and the count of reads
  // below shows that none of them caused a new read.
  for (std::optional<int> ignored :
       {std::optional<int>(7), std::optional<int>(), std::optional<int>(1)}) {
    popup.set_default_player_count(ignored);
    EXPECT_EQ(popup.filter_combo()->currentText(), "All");
  }
  EXPECT_EQ(popup.value_reads(), 1);

  popup.set_default_player_count(3);
  // Selecting a count reads again exactly once, although both the combo and the stored filter
  // change.
  EXPECT_EQ(popup.value_reads(), 2);
  EXPECT_EQ(popup.player_count_filter(), 3);
  EXPECT_EQ(text(popup.tiles("vpip").at(0)), "25");
  EXPECT_EQ(popup.tiles("vpip").at(0)->sample_label()->text(), "n=4");
  // No 3-handed pfr cell: the dash, never the figure of "All".
  EXPECT_EQ(text(popup.tiles("pfr").at(0)), QString::fromUtf8("–"));
  EXPECT_TRUE(popup.tiles("pfr").at(0)->sample_label()->text().isEmpty());

  // Changing the combo directly, as the user does, takes the same path: the filter is cleared and
  // the "All" figures return.
  popup.filter_combo()->setCurrentText("All");
  EXPECT_EQ(popup.player_count_filter(), std::nullopt);
  EXPECT_EQ(text(popup.tiles("pfr").at(0)), "20");

  // Low samples and values that are no numbers.
  {
    save_template("One", 2, tiles({{"vpip", 0, 0}, {"pfr", 0, 1}}));
    TilePopup popup("Nobody", "One");
    StatResult low;
    low.value = 40.0;
    low.numerator = 5;
    low.denominator = 12;
    // With a sample size of zero the label falls back to the denominator, 12.
    low.sample_size = 0;
    low.enough_sample = false;
    StatResult nan;
    // NaN cannot be shown as a figure, so the tile gets the dash but keeps its sample text, "n=3".
    nan.value = std::numeric_limits<double>::quiet_NaN();
    nan.denominator = 3;
    nan.sample_size = 3;
    nan.enough_sample = true;
    StatResultMap data;
    data.insert_or_assign("vpip", low);
    data.insert_or_assign("pfr", nan);
    popup.populate_data(data);
    TileCellWidget* vpip = popup.tiles("vpip").at(0);
    EXPECT_EQ(text(vpip), "40");
    EXPECT_TRUE(styled(vpip, _CLR_GREY));
    EXPECT_EQ(vpip->sample_label()->text(), "n=12 (low)");  // the denominator stands in
    EXPECT_EQ(text(popup.tiles("pfr").at(0)), QString::fromUtf8("–"));
    EXPECT_EQ(popup.tiles("pfr").at(0)->sample_label()->text(), "n=3");

    // An empty map clears the tiles; figures from the previous call must not stay on screen.
    popup.populate_data({});
    EXPECT_EQ(text(vpip), QString::fromUtf8("–"));
    EXPECT_TRUE(vpip->sample_label()->text().isEmpty());
  }
}

// The built-in "Preflop" template names its tiles by registry ids; they take
// the formats and colours the panel gives the same statistics.
TEST_F(TilePopupTest, BuiltInTemplateTilesTakeThePanelsFormatsAndColours) {
  TilePopup popup("Villain", QString::fromStdString(std::string(BUILTIN_TEMPLATE_PREFLOP)));
  StatResultMap data;
  StatResult af;
  af.value = 2.26;
  af.numerator = 113;
  af.denominator = 50;
  af.enough_sample = true;
  // Only the value is replaced; the fraction stays 113/50. The popup uses the value as given and
  // does not work it out from the fraction.
  StatResult f3b = af;
  f3b.value = 80.0;
  data.insert_or_assign("af_general", af);
  data.insert_or_assign("fold_to_three_bet", f3b);
  popup.populate_data(data);
  TileCellWidget* af_cell = popup.tiles("af_general").at(0);
  // 2.26 with one decimal is 2.3; a format found only under the panel key "AF" would give a whole
  // number here.
  EXPECT_EQ(text(af_cell), "2.3");
  TileCellWidget* f3b_cell = popup.tiles("fold_to_three_bet").at(0);
  EXPECT_TRUE(styled(f3b_cell, _color_fold_to_3bet(80.0)));
  // Guards against a rule found only under the panel key "fold_to_3bet": this tile would then fall
  // back to the neutral colour.
  EXPECT_FALSE(styled(f3b_cell, _CLR_NEUTRAL));
}

// A player's name is shown as written in every popup's title: an opponent
// cannot change what the HUD shows through his name.
TEST_F(TilePopupTest, NamesInPopupTitlesArePlainText) {
  // A QLabel left on automatic detection would treat this as rich text and render the tags.
  const QString name = "<b>x</b><img src=y>";
  TilePopup tile(name, QString::fromStdString(std::string(BUILTIN_TEMPLATE_PREFLOP)));
  StatPopup single(name, "vpip");
  for (QLabel* title : {tile.title_label(), single.title_label()}) {
    // text() returns the source string in either format, so the text check alone would pass even
    // if the label rendered the markup.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_TRUE(title->text().endsWith(name));
  }
  PlayerNotesEditor notes(name);
  // Without this flag the loop would pass without checking anything if no label had the expected
  // wording.
  bool found = false;
  for (QLabel* label : notes.findChildren<QLabel*>()) {
    if (label->text() != "Note per " + name) continue;
    found = true;
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  EXPECT_TRUE(found);
}

TEST(TileColorMap, HoldsThePanelsRulesOnly) {
  const auto map = _build_color_fn_map();
  EXPECT_EQ(map.size(), _STAT_COLOR_FNS.size());
  // Compares the functions themselves, so popup and panel share one rule and cannot drift apart.
  EXPECT_EQ(map.value("vpip"), _STAT_COLOR_FNS.value("vpip"));
  // AF has no colour rule and is drawn neutral, so it must be absent from the map rather than
  // stand there with an empty entry.
  EXPECT_FALSE(map.contains("AF"));
}

}  // namespace
}  // namespace velmarn
