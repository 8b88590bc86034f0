// Draws the application's icon, the equaliser bars of the About picture with an arrow into the
// device, and writes it as PNG files of the sizes the desktop's icon theme looks for.
//
//   sorix-app-icon OUTPUT_DIR SIZE...   writes OUTPUT_DIR/SIZExSIZE/sorixupdater.png for each SIZE
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

QImage DrawIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);

  // A dark, rounded tile, as the About window's black.
  QPainterPath tile;
  tile.addRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  painter.fillPath(tile, QColor(16, 18, 32));

  // Five bars, deep blue at the foot to nearly white at the top.
  QLinearGradient bars(0, 54, 0, 10);
  bars.setColorAt(0.0, QColor(24, 36, 150));
  bars.setColorAt(0.6, QColor(0, 196, 255));
  bars.setColorAt(1.0, QColor(224, 248, 255));
  const double heights[] = {22, 34, 44, 30, 18};
  for (int i = 0; i < 5; ++i) {
    const double left = 9 + i * 9.5;
    painter.fillRect(QRectF(left, 54 - heights[i], 6.5, heights[i]), bars);
  }

  // An orange arrow coming down onto the bars: new firmware going in.
  QPainterPath arrow;
  arrow.moveTo(40, 6);
  arrow.lineTo(52, 6);
  arrow.lineTo(52, 20);
  arrow.lineTo(58, 20);
  arrow.lineTo(46, 33);
  arrow.lineTo(34, 20);
  arrow.lineTo(40, 20);
  arrow.closeSubpath();
  QLinearGradient glow(0, 6, 0, 33);
  glow.setColorAt(0.0, QColor(255, 232, 96));
  glow.setColorAt(1.0, QColor(255, 112, 0));
  painter.setPen(QPen(QColor(16, 18, 32), 2));
  painter.setBrush(glow);
  painter.drawPath(arrow);
  painter.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR SIZE...\n", argv[0]);
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "%s: bad icon size %s\n", argv[0], argv[i]);
      return 2;
    }
    const QString folder = QStringLiteral("%1/%2x%2").arg(output).arg(size);
    const QString file = folder + QStringLiteral("/sorixupdater.png");
    if (!QDir().mkpath(folder) || !DrawIcon(size).save(file, "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
