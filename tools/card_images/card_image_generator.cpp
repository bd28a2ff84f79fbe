// Draws the card images the tables show: one 30 x 45 face per card token
// ("Ah_30x45.png": rank and suit in the suit's colour) and "back_card.png".
// Glyphs are drawn from fixed strokes, not from a font, so the images are the
// same on every machine.
//   card_image_generator <output folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include "shared/cards_text.h"

namespace {

// Pixel size of a card image. The "_30x45" in the file names is written out separately in main, so
// the two must change together.
constexpr int WIDTH = 30;
constexpr int HEIGHT = 45;

// A rank glyph as strokes in a box 6 wide and 10 high (y downwards).
QPainterPath rank_glyph(char rank) {
  // The path holds open strokes meant for a pen without a brush; filling it would close them into
  // solid shapes. draw_path scales the 6 x 10 box to its place on the card.
  QPainterPath p;
  switch (rank) {
    case 'A':
      p.moveTo(0, 10);
      p.lineTo(3, 0);
      p.lineTo(6, 10);
      // The crossbar ends on the legs: at y = 6.5 the left leg is at x = 1.05 and the right one at
      // 4.95.
      p.moveTo(1.1, 6.5);
      p.lineTo(4.9, 6.5);
      break;
    case 'K':
      p.moveTo(0, 0);
      p.lineTo(0, 10);
      p.moveTo(6, 0);
      p.lineTo(0, 6.5);
      p.moveTo(2.2, 4.2);
      p.lineTo(6, 10);
      break;
    case 'Q':
      p.addEllipse(QRectF(0, 0, 6, 10));
      // The tail of the Q runs slightly outside the box, to (6.2, 10.4), so the target box needs a
      // little room around it.
      p.moveTo(3.6, 7.2);
      p.lineTo(6.2, 10.4);
      break;
    case 'J':
      p.moveTo(2, 0);
      p.lineTo(6, 0);
      p.moveTo(5, 0);
      p.lineTo(5, 7);
      p.cubicTo(5, 10.6, 0, 10.6, 0, 7.4);
      break;
    case 'T':  // shown as "10"
      p.moveTo(0, 2);
      p.lineTo(1.6, 0);
      p.lineTo(1.6, 10);
      p.addEllipse(QRectF(3, 0, 3, 10));
      break;
    case '9':
      p.addEllipse(QRectF(0, 0, 6, 5.6));
      p.moveTo(6, 2.8);
      p.lineTo(6, 7);
      p.cubicTo(6, 10.6, 1, 10.6, 0.3, 8.2);
      break;
    case '8':
      p.addEllipse(QRectF(0.5, 0, 5, 4.6));
      p.addEllipse(QRectF(0, 4.6, 6, 5.4));
      break;
    case '7':
      p.moveTo(0, 0);
      p.lineTo(6, 0);
      p.lineTo(2, 10);
      break;
    case '6':
      p.addEllipse(QRectF(0, 4.4, 6, 5.6));
      p.moveTo(0, 7.2);
      p.lineTo(0, 3);
      p.cubicTo(0, -0.6, 5, -0.6, 5.7, 1.8);
      break;
    case '5':
      p.moveTo(6, 0);
      p.lineTo(0.6, 0);
      p.lineTo(0.2, 4.6);
      p.cubicTo(2, 3.4, 6, 3.5, 6, 6.8);
      p.cubicTo(6, 10.6, 1, 10.8, 0, 8.6);
      break;
    case '4':
      p.moveTo(4.5, 10);
      p.lineTo(4.5, 0);
      p.lineTo(0, 7);
      p.lineTo(6, 7);
      break;
    case '3':
      p.moveTo(0.3, 1.5);
      p.cubicTo(1, -0.5, 6, -0.5, 5.5, 2.5);
      p.cubicTo(5.2, 4.6, 3, 4.8, 2.3, 4.8);
      p.cubicTo(6.2, 4.8, 6.5, 10.3, 3, 10);
      p.cubicTo(1, 10, 0.2, 9, 0, 8);
      break;
    case '2':
      p.moveTo(0.3, 2);
      p.cubicTo(1, -0.6, 6, -0.6, 5.8, 2.8);
      p.cubicTo(5.6, 5, 1, 7.5, 0, 10);
      p.lineTo(6, 10);
      break;
    // An unknown rank gives an empty path, so nothing is drawn for it.
    default:
      break;
  }
  return p;
}

// A filled suit symbol in the unit square.
QPainterPath suit_symbol(char suit) {
  QPainterPath p;
  switch (suit) {
    case 'h':
      // The outline starts at the notch between the lobes, runs down the left side to the tip at
      // (0.5, 1) and returns up the right side.
      p.moveTo(0.5, 0.28);
      p.cubicTo(0.5, -0.02, 0.0, -0.02, 0.0, 0.33);
      p.cubicTo(0.0, 0.6, 0.3, 0.75, 0.5, 1.0);
      p.cubicTo(0.7, 0.75, 1.0, 0.6, 1.0, 0.33);
      p.cubicTo(1.0, -0.02, 0.5, -0.02, 0.5, 0.28);
      break;
    case 'd':
      p.moveTo(0.5, 0);
      p.lineTo(0.92, 0.5);
      p.lineTo(0.5, 1);
      p.lineTo(0.08, 0.5);
      p.closeSubpath();
      break;
    case 's':
      p.moveTo(0.5, 0);
      p.cubicTo(0.3, 0.25, 0, 0.4, 0, 0.62);
      p.cubicTo(0, 0.9, 0.35, 0.9, 0.46, 0.76);
      p.lineTo(0.38, 1);
      p.lineTo(0.62, 1);
      p.lineTo(0.54, 0.76);
      p.cubicTo(0.65, 0.9, 1, 0.9, 1, 0.62);
      p.cubicTo(1, 0.4, 0.7, 0.25, 0.5, 0);
      break;
    case 'c':
      // The upper circle overlaps the lower two: centres about 0.41 apart, radii adding up to
      // 0.46.
      p.addEllipse(QPointF(0.5, 0.25), 0.23, 0.23);
      p.addEllipse(QPointF(0.26, 0.58), 0.23, 0.23);
      p.addEllipse(QPointF(0.74, 0.58), 0.23, 0.23);
      p.moveTo(0.46, 0.55);
      p.lineTo(0.38, 1);
      p.lineTo(0.62, 1);
      p.lineTo(0.54, 0.55);
      p.closeSubpath();
      break;
    default:
      break;
  }
  // The default odd-even rule would leave holes where the club's circles overlap; with winding
  // fill they merge into one shape.
  p.setFillRule(Qt::WindingFill);
  return p;
}

// Fits a glyph drawn in a unit_w x unit_h box into the given box. Points are scaled first, then
// moved: with a 6 x 10 glyph and the box (4, 4, 10, 16), the corner (6, 10) lands on (14, 20). The
// path is transformed rather than the painter, so the pen keeps its width in pixels and is not
// stretched with the glyph.
void draw_path(QPainter& painter, const QPainterPath& path, const QRectF& box, double unit_w,
               double unit_h) {
  QTransform t;
  t.translate(box.x(), box.y());
  t.scale(box.width() / unit_w, box.height() / unit_h);
  painter.drawPath(t.map(path));
}

// A new QImage has undefined pixels, so it must be filled. Transparency remains visible outside
// the rounded corners.
QImage blank() {
  QImage image(WIDTH, HEIGHT, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// Paints in layers: the white card with its border, then the rank as strokes, then two filled suit
// symbols. The suit must be a key of SUIT_COLORS.
QImage card_face(char rank, char suit) {
  QImage image = blank();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor("#9e9e9e"), 1));
  painter.setBrush(Qt::white);
  // The half-pixel inset centres the 1 pixel border on the outermost pixels, so it is neither
  // blurred over two nor cut off at the edge.
  painter.drawRoundedRect(QRectF(0.5, 0.5, WIDTH - 1, HEIGHT - 1), 3, 3);

  const char key[2] = {suit, 0};
  // The lookup takes a one-character string, and only the first 7 characters of the entry, the
  // length of "#rrggbb", are used as the colour.
  const QColor color(QString::fromLatin1(velmarn::SUIT_COLORS.at(key).data(), 7));
  // Rank, top left: "10" needs a wider box.
  const QRectF rank_box = rank == 'T' ? QRectF(3, 4, 13, 16) : QRectF(4, 4, 10, 16);
  // A pen this wide reaches 1.2 pixels beyond the rank box on each side, so a box starting at x =
  // 4 is inked from about 2.8.
  QPen stroke(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(stroke);
  painter.setBrush(Qt::NoBrush);
  draw_path(painter, rank_glyph(rank), rank_box, 6, 10);
  // Suit: small beside the rank, large below it.
  painter.setPen(Qt::NoPen);
  // The symbols are filled without an outline; the rank's thick pen would swell them.
  painter.setBrush(color);
  draw_path(painter, suit_symbol(suit), QRectF(18, 5, 8.5, 9), 1, 1);
  // The rank box ends at y = 20 and this one spans 23 to 40, which leaves room for the stroke
  // width above and the border below.
  draw_path(painter, suit_symbol(suit), QRectF(7, 23, 16, 17), 1, 1);
  return image;
}

QImage card_back() {
  QImage image = blank();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor("#9e9e9e"), 1));
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(0.5, 0.5, WIDTH - 1, HEIGHT - 1), 3, 3);
  const QRectF inner(3, 3, WIDTH - 6, HEIGHT - 6);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor("#1a3d7c"));
  painter.drawRoundedRect(inner, 2, 2);
  // The hatching lines run across the full card height, so the clip must be set first to keep them
  // off the white margin.
  painter.setClipRect(inner);
  painter.setPen(QPen(QColor("#5d7fbf"), 1));
  // Draws a lattice from lines in both diagonal directions, 5 pixels apart. Starting at -45
  // matters because a line moves 45 pixels sideways on its way down: the one from x = -20 crosses
  // the left edge at y = 20.
  for (int d = -HEIGHT; d < WIDTH + HEIGHT; d += 5) {
    painter.drawLine(QPointF(d, 0), QPointF(d + HEIGHT, HEIGHT));
    painter.drawLine(QPointF(d, HEIGHT), QPointF(d + HEIGHT, 0));
  }
  return image;
}

// Reports a failed write with its path and returns false, leaving main to decide whether to go on.
bool save(const QImage& image, const std::filesystem::path& path) {
  if (image.save(QString::fromStdString(path.string()), "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

// Exit code 2 means wrong usage and 1 a folder or file that could not be written. Existing images
// are overwritten.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  // With an error_code the call reports failure instead of throwing. A folder that already exists
  // is not an error.
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  bool ok = true;
  for (char rank : velmarn::RANK_ORDER) {
    for (char suit : std::string("cdhs")) {
      const std::string name = std::string{rank, suit} + "_30x45.png";
      // save comes before "&& ok" so that it still runs after an earlier failure: one bad file
      // does not stop the others, but the exit code remembers it.
      ok = save(card_face(rank, suit), out / name) && ok;
    }
  }
  ok = save(card_back(), out / "back_card.png") && ok;
  return ok ? 0 : 1;
}
