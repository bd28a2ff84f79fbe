// Draws the program icon, a green poker chip with a white spade, 64 x 64
// pixels: shapes only, so the image is the same on every machine.
//   app_icon_generator <output file>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  std::filesystem::create_directories(out.parent_path());
  constexpr int SIZE = 64;
  QImage image(SIZE, SIZE, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(SIZE / 2.0, SIZE / 2.0);
  // The chip: a green disc, six white edge marks, an inner ring.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#1b5e20"));
  p.drawEllipse(centre, 30, 30);
  p.setBrush(Qt::white);
  for (int i = 0; i < 6; ++i) {
    p.save();
    p.translate(centre);
    p.rotate(i * 60.0);
    p.drawRect(QRectF(-4, -30, 8, 9));
    p.restore();
  }
  p.setBrush(QColor("#2e7d32"));
  p.drawEllipse(centre, 19, 19);
  // The spade: two lobes, a point and a stem.
  QPainterPath spade;
  spade.moveTo(32, 17);
  spade.cubicTo(38, 25, 45, 28, 44, 35);
  spade.cubicTo(43, 41, 36, 42, 33, 37);
  spade.lineTo(36, 45);
  spade.lineTo(28, 45);
  spade.lineTo(31, 37);
  spade.cubicTo(28, 42, 21, 41, 20, 35);
  spade.cubicTo(19, 28, 26, 25, 32, 17);
  spade.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(spade);
  p.end();
  if (!image.save(QString::fromStdString(out.string()), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", out.string().c_str());
    return 1;
  }
  return 0;
}
