/*
 * Tests the grid of starting hands from its plain helper functions up to the painted pixels. Small
 * charts built here are passed to the widget by pointer, and the tests read back tooltips, cell
 * text, colours and emitted signals. Passing a null chart must return the grid to its unfilled
 * state.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "preflop_analyzer/ui/hand_matrix_widget.h"
#include "ui_widgets/qt_printers.h"

namespace velmarn {
namespace {

// Every known action gets an entry, zero where not given, and the cell's hand count is the sum of
// the given counts.
RangeMatrix chart_with(const std::string& combo, std::map<std::string, int, std::less<>> counts) {
  RangeMatrix matrix;
  RangeCell cell;
  cell.combo = combo;
  for (std::string_view id : OBSERVED_ACTIONS) cell.action_counts.emplace(std::string(id), 0);
  for (const auto& [id, count] : counts) {
    cell.action_counts[id] = count;
    cell.denominatore += count;
  }
  cell.numeratore = cell.denominatore;
  matrix.total_hands_with_cards += cell.denominatore;
  matrix.cells.emplace(combo, cell);
  return matrix;
}

TEST(HandMatrix, GridCombosAndBandWidths) {
  // Rows and columns run A, K, Q, J, T, 9, 8, 7, 6. Above the diagonal a combo is suited, below it
  // offsuit, with the higher rank first either way.
  EXPECT_EQ(combo_at(0, 0), "AA");
  EXPECT_EQ(combo_at(0, 1), "AKs");
  EXPECT_EQ(combo_at(1, 0), "AKo");
  EXPECT_EQ(combo_at(8, 8), "66");
  EXPECT_EQ(combo_at(4, 8), "T6s");
  EXPECT_EQ(combo_at(8, 4), "T6o");

  // Halves round to the even pixel, and the last band takes what is left: 50 - 25 - 12 = 13.
  EXPECT_EQ(band_widths({2, 1, 1}, 50), (std::vector<int>{25, 12, 13}));  // 12.5 rounds to 12
  // 300 of 302 is 49.67 pixels, rounded to 50, so nothing remains for the one-pixel minimum of the
  // others.
  EXPECT_EQ(band_widths({300, 1, 1}, 50), (std::vector<int>{50, 0, 0}));
  EXPECT_EQ(band_widths({1, 1}, 3), (std::vector<int>{2, 1}));  // 1.5 rounds to 2
  EXPECT_EQ(band_widths({5}, 40), (std::vector<int>{40}));
  EXPECT_EQ(band_widths({1, 1000}, 10), (std::vector<int>{1, 9}));  // at least 1 pixel

  EXPECT_EQ(action_color("other"), "#607d8b");
  EXPECT_EQ(action_color("not_an_action"), "#3a3a3a");
}

TEST(HandMatrix, ClicksEmitTheCellsComboWithoutSelecting) {
  HandMatrixWidget grid;
  grid.resize(450, 450);
  grid.show();
  QSignalSpy spy(&grid, &HandMatrixWidget::comboClicked);
  const auto click = [&](int row, int column) {
    // Item views take mouse input on their viewport, and visualRect is in viewport coordinates, so
    // the click must be sent there.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.model()->index(row, column)).center());
  };
  click(1, 0);
  click(0, 1);
  click(8, 8);
  ASSERT_EQ(spy.count(), 3);
  EXPECT_EQ(spy[0][0].toString(), "AKo");
  EXPECT_EQ(spy[1][0].toString(), "AKs");
  EXPECT_EQ(spy[2][0].toString(), "66");
  EXPECT_TRUE(grid.selectedItems().isEmpty());
}

TEST(HandMatrix, TooltipsAndTheUnfilledGrid) {
  HandMatrixWidget grid;
  EXPECT_EQ(grid.item(1, 0)->toolTip(), "AKo");
  const RangeMatrix chart = chart_with("AKs", {{"limp_call", 3}, {"other", 5}});
  grid.update_matrix(&chart);
  // Shares are of the cell's 8 hands, 5 / 8 and 3 / 8, with the larger count listed first.
  EXPECT_EQ(grid.item(0, 1)->toolTip(),
            "Totale: 8\nAzioni:\n  Altro: 5 (62.5%)\n  Limp/Call: 3 (37.5%)");
  EXPECT_EQ(grid.item(8, 0)->toolTip(), "A6o\nNessun dato");
  EXPECT_EQ(grid.item(0, 1)->text(), "AKs");

  RangeMatrix zero = chart_with("KK", {});
  // Raised after building, so the hand count no longer equals the sum of the action counts, which
  // is zero.
  zero.cells["KK"].denominatore = 2;  // hands, none classified
  grid.update_matrix(&zero);
  EXPECT_EQ(grid.item(1, 1)->toolTip(), "Totale: 2\nAzioni: nessuna classificata");
  EXPECT_EQ(grid.item(1, 1)->background().color(), QColor("#3a3a3a"));

  grid.update_matrix(nullptr);
  EXPECT_EQ(grid.item(1, 1)->toolTip(), "KK");
  EXPECT_FALSE(grid.item(1, 1)->data(OBSERVED_SEGMENTS_ROLE).isValid());
}

// The painted pixels at a few points of the cell's rectangle, away from its
// centred text.
class PaintedGrid {
 public:
  explicit PaintedGrid(HandMatrixWidget& grid) : m_grid(grid) {
    // The picture is taken once, on construction; after a chart change a new object is needed to
    // see the new pixels.
    m_image = grid.viewport()->grab().toImage();
  }
  QColor at(int row, int column, double x_fraction) const {
    const QRect rect = m_grid.visualRect(m_grid.model()->index(row, column));
    const int x = rect.left() + static_cast<int>(rect.width() * x_fraction);
    // Four pixels below the top edge keeps the sample above the vertically centred text.
    return m_image.pixelColor(x, rect.top() + 4);
  }

 private:
  HandMatrixWidget& m_grid;
  QImage m_image;
};

TEST(HandMatrix, PaintsTheBandsWhereTheChartSays) {
  HandMatrixWidget grid;
  grid.resize(540, 450);
  grid.show();
  // 2 open raises, 1 limp, 1 other: bands of 1/2, 1/4, 1/4, the largest first.
  RangeMatrix chart = chart_with("AKs", {{"open_raise", 2}, {"limp", 1}, {"other", 1}});
  // Only the cell is copied over; the chart's own hand total stays at 4.
  chart.cells.emplace("77", chart_with("77", {{"other", 4}}).cells.at("77"));
  grid.update_matrix(&chart);
  QApplication::processEvents();

  PaintedGrid painted(grid);
  // The bands end at 0.50, 0.75 and 1.00 of the width, so the four fractions fall well inside
  // them: two in the first, one in each of the others.
  EXPECT_EQ(painted.at(0, 1, 0.10), QColor("#ef6c00"));
  EXPECT_EQ(painted.at(0, 1, 0.40), QColor("#ef6c00"));
  EXPECT_EQ(painted.at(0, 1, 0.62), QColor("#6d4c41"));
  EXPECT_EQ(painted.at(0, 1, 0.88), QColor("#607d8b"));
  EXPECT_EQ(painted.at(7, 7, 0.15), QColor("#607d8b"));  // only "other": all of it
  EXPECT_EQ(painted.at(7, 7, 0.85), QColor("#607d8b"));
  EXPECT_EQ(painted.at(1, 0, 0.50), QColor("#2a2a2a"));  // AKo has no hands

  grid.update_matrix(nullptr);
  QApplication::processEvents();
  PaintedGrid cleared(grid);
  EXPECT_EQ(cleared.at(0, 1, 0.10), QColor("#2a2a2a"));
  EXPECT_EQ(cleared.at(7, 7, 0.85), QColor("#2a2a2a"));
}

}  // namespace
}  // namespace velmarn
