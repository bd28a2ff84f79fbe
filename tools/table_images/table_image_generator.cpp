// Draws the images of the replayer's painted table: the table background,
// the dealer button and one chip per action kind ("fiches_bet.png", ...).
// Only shapes and gradients, no font and no randomness, so the images are
// the same on every machine.
//   table_image_generator <output folder>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

namespace {

constexpr int TABLE_WIDTH = 1280;
constexpr int TABLE_HEIGHT = 800;
constexpr int TOKEN_SIZE = 64;

// A new QImage has undefined pixels, so the fill is needed to keep the corners around a round
// token transparent.
QImage blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// A dark room, a wooden rail and the green felt; the oval leaves the seat
// boxes (on the rail and outside it) readable.
QImage table_background() {
  // Needs no clearing first, because the room gradient below paints the whole rectangle.
  QImage image(TABLE_WIDTH, TABLE_HEIGHT, QImage::Format_ARGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The radius is 896 pixels and a corner lies about 755 from the centre, so the shade is still
  // darkening when it reaches the corners.
  QRadialGradient room(TABLE_WIDTH / 2.0, TABLE_HEIGHT / 2.0, TABLE_WIDTH * 0.7);
  room.setColorAt(0.0, QColor(44, 48, 54));
  room.setColorAt(1.0, QColor(18, 20, 24));
  p.fillRect(image.rect(), room);

  // The margins are equal on opposite sides (7% + 86% + 7% across, 11% + 78% + 11% down), which
  // centres the table. Felt and betting line are inset from this rectangle, so changing it moves
  // all three.
  const QRectF rail(TABLE_WIDTH * 0.07, TABLE_HEIGHT * 0.11, TABLE_WIDTH * 0.86,
                    TABLE_HEIGHT * 0.78);
  QLinearGradient wood(rail.topLeft(), rail.bottomLeft());
  wood.setColorAt(0.0, QColor(122, 74, 38));
  wood.setColorAt(0.5, QColor(92, 54, 26));
  wood.setColorAt(1.0, QColor(70, 40, 18));
  p.setPen(QPen(QColor(40, 22, 10), 4));
  p.setBrush(wood);
  // A corner radius of half the height turns each short side into a half circle, with straight
  // edges between.
  p.drawRoundedRect(rail, rail.height() / 2, rail.height() / 2);

  const QRectF felt = rail.adjusted(34, 34, -34, -34);
  QRadialGradient cloth(felt.center(), felt.width() * 0.55);
  cloth.setColorAt(0.0, QColor(30, 128, 78));
  cloth.setColorAt(0.7, QColor(18, 100, 60));
  cloth.setColorAt(1.0, QColor(10, 72, 42));
  p.setPen(QPen(QColor(8, 52, 30), 3));
  p.setBrush(cloth);
  p.drawRoundedRect(felt, felt.height() / 2, felt.height() / 2);

  // The betting line.
  const QRectF line = felt.adjusted(70, 60, -70, -60);
  // An alpha of 45 out of 255 lets the felt show through the white line.
  p.setPen(QPen(QColor(255, 255, 255, 45), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(line, line.height() / 2, line.height() / 2);
  return image;
}

// The letter D as two strokes in a unit box.
QPainterPath letter_d(const QRectF& box) {
  // The second moveTo starts a new stroke for the bowl at the top of the stem. The curve's control
  // points lie at 1.05 of the width, but the curve itself reaches only 0.9 of it. The path is
  // meant to be stroked without a brush.
  QPainterPath path;
  const double x = box.x(), y = box.y(), w = box.width(), h = box.height();
  path.moveTo(x, y);
  path.lineTo(x, y + h);
  path.moveTo(x, y);
  path.lineTo(x + w * 0.45, y);
  path.cubicTo(x + w * 1.05, y, x + w * 1.05, y + h, x + w * 0.45, y + h);
  path.lineTo(x, y + h);
  return path;
}

QImage dealer_button() {
  QImage image = blank(TOKEN_SIZE, TOKEN_SIZE);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The 2-pixel inset leaves room for the outline, half of whose width falls outside the ellipse.
  const QRectF disc(2, 2, TOKEN_SIZE - 4, TOKEN_SIZE - 4);
  // Moving the gradient's centre up and to the left puts the highlight there, as if lit from that
  // side.
  QRadialGradient face(disc.center() - QPointF(8, 8), TOKEN_SIZE * 0.7);
  face.setColorAt(0.0, QColor(255, 255, 255));
  face.setColorAt(1.0, QColor(206, 206, 200));
  p.setPen(QPen(QColor(90, 90, 90), 2));
  p.setBrush(face);
  p.drawEllipse(disc);
  p.setPen(QPen(QColor(170, 170, 165), 2));
  // Also still in force when the letter is drawn, so the D stays an outline.
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(disc.adjusted(6, 6, -6, -6));
  p.setPen(QPen(QColor(25, 25, 25), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(letter_d(QRectF(23, 18, 19, 28)));
  return image;
}

// A casino chip: coloured disc, six white edge spots, an inner ring.
QImage chip(const QColor& color, const QColor& accent) {
  QImage image = blank(TOKEN_SIZE, TOKEN_SIZE);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(TOKEN_SIZE / 2.0, TOKEN_SIZE / 2.0);
  // Gives 30 in a 64-pixel image, again leaving space for the outline.
  const double r = TOKEN_SIZE / 2.0 - 2;
  p.setPen(QPen(color.darker(160), 2));
  p.setBrush(color);
  p.drawEllipse(c, r, r);
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  for (int i = 0; i < 6; ++i) {
    const double a = i * M_PI / 3.0;
    // Translation and rotation add up on the painter, so each spot starts from the saved state;
    // otherwise its angle and position would build on the previous spot's.
    p.save();
    // Moving the origin to the chip's centre before rotating makes the spots turn around that
    // centre, one every 60 degrees.
    p.translate(c);
    p.rotate(a * 180.0 / M_PI);
    // Runs from 21 to 29 pixels out from the centre, inside the rim at 30 and clear of the inner
    // disc, whose radius is 17.4.
    p.drawRoundedRect(QRectF(r - 9, -5, 8, 10), 2, 2);
    p.restore();
  }
  p.setPen(QPen(accent, 2, Qt::DashLine));
  p.setBrush(color.lighter(115));
  p.drawEllipse(c, r * 0.58, r * 0.58);
  return image;
}

// Reports a failure and returns it instead of stopping, so the caller can go on with the remaining
// images.
bool save(const QImage& image, const std::filesystem::path& path) {
  if (image.save(QString::fromStdString(path.string()), "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  bool ok = save(table_background(), out / "pokertable_background.png");
  // save stands to the left of && so that it still runs after an earlier failure; with ok first,
  // one failed image would skip all later ones. A single failure still makes the exit code 1.
  ok = save(dealer_button(), out / "dealer_button.png") && ok;
  ok = save(chip(QColor(211, 84, 0), Qt::white), out / "fiches_bet.png") && ok;
  ok = save(chip(QColor(192, 57, 43), Qt::white), out / "fiches_raise.png") && ok;
  ok = save(chip(QColor(41, 128, 185), Qt::white), out / "fiches_call.png") && ok;
  // The yellow accent colours both the edge spots and the dashed ring, setting this dark chip
  // apart from the three with white ones.
  ok = save(chip(QColor(40, 28, 48), QColor(241, 196, 15)), out / "fiches_allin.png") && ok;
  return ok ? 0 : 1;
}
