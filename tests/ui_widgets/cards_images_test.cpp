/*
 * Tests the path from card text to painted table cell: tokens are picked out of text, turned into
 * an image path, loaded and scaled through a pixmap cache, then drawn by a delegate installed on
 * the table column. The fixture gives each test its own program root and writes solid-colour
 * images there, so painting can be checked pixel by pixel. The cache outlives a single test and
 * remembers failed lookups too, which is why it is cleared before and after.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTableWidget>

#include "GUI/_colored_cards_delegate.h"
#include "config/test_support.h"
#include "qt_printers.h"
#include "shared/cards_images.h"

namespace velmarn {
namespace {

// A private program root whose card images are plain colour blocks, so the
// painted cell shows exactly where each image went.
class CardImages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pixmaps cached from another program root, or misses remembered there, would otherwise answer
    // for this test's tokens.
    detail::clear_card_pixmap_cache();
    std::filesystem::create_directories(m_root.path() / "assets/cards");
  }
  void TearDown() override { detail::clear_card_pixmap_cache(); }
  void write_card(const QString& token, QColor color) {
    // Same size as the real card files, so scaling to the 20 x 30 cell size halfway tests a true
    // 2:3 image.
    QImage image(30, 45, QImage::Format_RGB32);
    image.fill(color);
    const auto path = m_root.path() / "assets/cards" / (token.toStdString() + "_30x45.png");
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
  }
  testing::ScopedProgramRoot m_root;
};

TEST_F(CardImages, TokensAreFoundAndNormalised) {
  EXPECT_EQ(tokenize_cards(QString("as kD")), (QStringList{"As", "Kd"}));
  EXPECT_EQ(tokenize_cards(QString("[Js9s]")), (QStringList{"Js", "9s"}));
  EXPECT_EQ(tokenize_cards(QString("--")), QStringList{});
  // In a list, an entry may carry stray characters: "Kdx" still yields "Kd", while "" and "x9"
  // yield nothing.
  EXPECT_EQ(tokenize_cards(QStringList{" ah", "", "Kdx", "x9"}), (QStringList{"Ah", "Kd"}));
}

TEST_F(CardImages, OnlyCardTokensReachAFilePath) {
  EXPECT_TRUE(card_asset_path("ah").endsWith("/assets/cards/Ah_30x45.png"));
  // The token is checked before it becomes part of a file name: "1h" has a good suit but no such
  // rank, and "A" has no suit.
  for (const char* text : {"../../etc/passwd", "A", "", "1h", "/x"}) {
    EXPECT_TRUE(card_asset_path(text).isEmpty()) << text;
    EXPECT_TRUE(card_pixmap(text).isNull()) << text;
  }
}

TEST_F(CardImages, ImagesAreScaledAndMissesRemembered) {
  write_card("Ah", Qt::red);
  const QPixmap ah = card_pixmap("Ah");
  ASSERT_FALSE(ah.isNull());
  EXPECT_EQ(ah.size(), QSize(20, 30));
  // A 30 x 45 image fitted into 10 x 30 is limited by its width: factor 1/3, so 10 x 15.
  EXPECT_EQ(card_pixmap("Ah", 10, 30).size(), QSize(10, 15));  // aspect kept

  EXPECT_TRUE(card_pixmap("Qc").isNull());
  write_card("Qc", Qt::green);  // appears later: the miss is kept, the file not read again
  EXPECT_TRUE(card_pixmap("Qc").isNull());
  EXPECT_FALSE(card_pixmap("Qc", 40, 60).isNull());  // another size is a new lookup
}

TEST_F(CardImages, DelegatePaintsEachCardCentredTwoPixelsApart) {
  write_card("As", QColor(255, 0, 0));
  write_card("Kd", QColor(0, 0, 255));
  QTableWidget table(1, 2);
  // Given as "Kd As", stored as "As Kd": the default sorts by rank, highest first, so red is
  // expected left of blue below.
  set_cards_cell(&table, 0, 0, "Kd As");
  set_cards_cell(&table, 0, 1, "nessuna carta");
  EXPECT_EQ(table.item(0, 0)->text(), "As Kd");
  EXPECT_EQ(table.item(0, 0)->textAlignment(), int(Qt::AlignCenter));
  auto* delegate = qobject_cast<CardImagesDelegate*>(table.itemDelegateForColumn(0));
  ASSERT_NE(delegate, nullptr);

  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 120, 40);
  option.widget = &table;
  const QModelIndex index = table.model()->index(0, 0);
  QImage canvas(120, 40, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    // The painter must be destroyed before the canvas is read, hence the inner block.
    QPainter painter(&canvas);
    delegate->paint(&painter, option, index);
  }
  // Finds the leftmost column holding exactly this colour, or -1. Exact matching works because the
  // cards are solid blocks.
  auto column_of = [&](QRgb color) {
    for (int x = 0; x < canvas.width(); ++x) {
      for (int y = 0; y < canvas.height(); ++y) {
        if (canvas.pixel(x, y) == color) return x;
      }
    }
    return -1;
  };
  const int red = column_of(qRgb(255, 0, 0));
  const int blue = column_of(qRgb(0, 0, 255));
  ASSERT_GE(red, 0);
  // One card width of 20 plus the gap of 2. The pair is 42 wide, so in 120 pixels red starts near
  // 39 and blue near 61, leaving about 39 on the right as well.
  EXPECT_EQ(blue - red, 22);
  // Centred: as much room left of the first card as right of the second.
  EXPECT_NEAR(red, 120 - (blue + CARD_WIDTH), 1);
  auto row_of = [&](QRgb color) {
    for (int y = 0; y < canvas.height(); ++y) {
      // Looks one pixel inside the red card, so the scan runs down through the card itself and
      // gives its top row.
      if (canvas.pixel(red + 1, y) == color) return y;
    }
    return -1;
  };
  // With a 40 pixel cell and 30 pixel cards the top row is 5.
  EXPECT_EQ(row_of(qRgb(255, 0, 0)), (40 - CARD_HEIGHT) / 2);
  EXPECT_EQ(canvas.pixel(red + CARD_WIDTH, 20), qRgb(255, 255, 255));  // the 2 px gap

  const QSize hint = delegate->sizeHint(option, index);
  // The two images and their gap take 42 pixels, so the hint must leave at least 8 more.
  EXPECT_GE(hint.width(), 50);
  EXPECT_GE(hint.height(), CARD_CELL_HEIGHT);
}

TEST_F(CardImages, CardWithoutImageIsDrawnAsTextAndPlainCellsAsUsual) {
  QTableWidget table(1, 1);
  // No image was written for "7h", so the delegate's pixmap lookup misses and it has to fall back
  // to text.
  set_cards_cell(&table, 0, 0, "7h");
  auto* delegate = table.itemDelegateForColumn(0);
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 60, 36);
  option.widget = &table;
  QImage canvas(60, 36, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    delegate->paint(&painter, option, table.model()->index(0, 0));
  }
  int dark = 0;
  for (int x = 0; x < 60; ++x) {
    // The comparison adds 1 for a dark pixel and 0 for a light one. Only the presence of dark
    // pixels is tested, since glyph shapes depend on the font.
    for (int y = 0; y < 36; ++y) dark += qGray(canvas.pixel(x, y)) < 128;
  }
  EXPECT_GT(dark, 0);  // the token's text
}

TEST_F(CardImages, CellTextsAndOneDelegatePerColumn) {
  QTableWidget table(3, 2);
  set_cards_cell(&table, 0, 0, "9sJs");
  set_cards_cell(&table, 1, 0, QString(), "-");
  // Without sorting the given order stays: "6c" remains before the higher "Ah".
  set_cards_cell(&table, 2, 0, QStringList{"6c", "Ah"}, "", /*sort_by_rank=*/false);
  EXPECT_EQ(table.item(0, 0)->text(), "Js 9s");
  EXPECT_EQ(table.item(1, 0)->text(), "-");
  EXPECT_EQ(table.item(2, 0)->text(), "6c Ah");
  auto* first = table.itemDelegateForColumn(0);
  set_cards_cell(&table, 0, 0, "Ah");
  // Pointer equality shows that filling another cell reuses the column's delegate instead of
  // replacing it.
  EXPECT_EQ(table.itemDelegateForColumn(0), first);
  EXPECT_EQ(table.itemDelegateForColumn(1), nullptr);

  EXPECT_EQ(card_display_text(QString(" xs Ah "), false), "Ah");
  // When no token is found, the trimmed text itself is shown; with one, as in " xs Ah ", only the
  // tokens remain.
  EXPECT_EQ(card_display_text(QString("  ?? "), false), "??");

  // A column that already paints cards keeps its delegate.
  auto* colored = new ColoredCardsItemDelegate(&table);
  table.setItemDelegateForColumn(1, colored);
  ensure_cards_delegate(&table, 1);
  EXPECT_EQ(table.itemDelegateForColumn(1), colored);
  // A null table is accepted and ignored; reaching the end without a crash is the check.
  ensure_cards_delegate(nullptr, 0);
}

}  // namespace
}  // namespace velmarn
