// Draws the icons of the tool and of the example programs and writes each as PNG files of the
// sizes the desktop's icon theme looks for. Each is a dark rounded tile, as the About window's
// black, with its program's sign: the tool's the equaliser bars of the About picture with an
// arrow into the device; the serial terminal's a prompt on a screen with a cable; the command
// runner's a prompt before lines of output; the shell operations' a folder with an arrow; the
// gallery's four component tiles.
//
//   sorix-app-icon [--design NAME] OUTPUT_DIR SIZE...
//     writes OUTPUT_DIR/SIZExSIZE/NAME.png for each SIZE; NAME is sorixupdater (the default),
//     serial-terminal, command-runner, shellops or kit-gallery
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr QColor kTile(16, 18, 32);
constexpr QColor kCyan(0, 196, 255);
constexpr QColor kOrange(255, 112, 0);

// The colours of the tool's bars, deep blue at the foot to nearly white at the top.
QLinearGradient Bars(double foot, double top) {
  QLinearGradient bars(0, foot, 0, top);
  bars.setColorAt(0.0, QColor(24, 36, 150));
  bars.setColorAt(0.6, kCyan);
  bars.setColorAt(1.0, QColor(224, 248, 255));
  return bars;
}

// A prompt: a chevron and an underscore, in light cyan, at left, top, in a cell of height h.
void DrawPrompt(QPainter& painter, double left, double top, double h) {
  QPen pen(QColor(160, 240, 255), h / 5.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(QPolygonF(
      {QPointF(left, top), QPointF(left + h * 0.45, top + h / 2), QPointF(left, top + h)}));
  painter.drawLine(QPointF(left + h * 0.75, top + h), QPointF(left + h * 1.4, top + h));
}

void DrawTool(QPainter& painter) {
  // Five bars, deep blue at the foot to nearly white at the top.
  const QLinearGradient bars = Bars(54, 10);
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
  glow.setColorAt(1.0, kOrange);
  painter.setPen(QPen(kTile, 2));
  painter.setBrush(glow);
  painter.drawPath(arrow);
}

void DrawSerialTerminal(QPainter& painter) {
  // A screen with a prompt, and a cable with its plug below it.
  painter.setPen(QPen(kCyan, 2.5));
  painter.setBrush(QColor(8, 40, 64));
  painter.drawRoundedRect(QRectF(9, 10, 46, 32), 4, 4);
  DrawPrompt(painter, 16, 19, 14);
  painter.setPen(QPen(kOrange, 3, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(32, 42), QPointF(32, 50));
  painter.setPen(Qt::NoPen);
  painter.setBrush(kOrange);
  painter.drawRoundedRect(QRectF(22, 49, 20, 7), 2, 2);
}

void DrawCommandRunner(QPainter& painter) {
  // A prompt, and below it the lines of output it brings, in the bars' colours.
  DrawPrompt(painter, 11, 10, 12);
  const QLinearGradient bars = Bars(54, 28);
  const double widths[] = {40, 30, 36};
  for (int i = 0; i < 3; ++i) {
    painter.fillRect(QRectF(11, 30 + i * 9, widths[i], 5), bars);
  }
}

void DrawShellOperations(QPainter& painter) {
  // A folder, and an orange arrow taking something out of it.
  QPainterPath folder;
  folder.moveTo(8, 20);
  folder.lineTo(8, 14);
  folder.lineTo(24, 14);
  folder.lineTo(28, 20);
  folder.lineTo(50, 20);
  folder.lineTo(50, 52);
  folder.lineTo(8, 52);
  folder.closeSubpath();
  QLinearGradient paper(0, 14, 0, 52);
  paper.setColorAt(0.0, QColor(224, 248, 255));
  paper.setColorAt(1.0, kCyan);
  painter.setPen(Qt::NoPen);
  painter.setBrush(paper);
  painter.drawPath(folder);
  QPainterPath arrow;
  arrow.moveTo(34, 44);
  arrow.lineTo(34, 34);
  arrow.lineTo(28, 34);
  arrow.lineTo(42, 22);
  arrow.lineTo(56, 34);
  arrow.lineTo(50, 34);
  arrow.lineTo(50, 44);
  arrow.closeSubpath();
  painter.setPen(QPen(kTile, 2));
  painter.setBrush(kOrange);
  painter.drawPath(arrow);
}

void DrawKitGallery(QPainter& painter) {
  // Four tiles, one for each component on the palette.
  const QColor colours[] = {kCyan, kOrange, QColor(224, 248, 255), QColor(24, 96, 220)};
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 4; ++i) {
    const int column = i % 2;
    const int row = i / 2;
    painter.setBrush(colours[i]);
    painter.drawRoundedRect(QRectF(10 + column * 23, 10 + row * 23, 21, 21), 4, 4);
  }
}

struct Design {
  const char* name;
  void (*draw)(QPainter&);
};

constexpr Design kDesigns[] = {
    {"sorixupdater", &DrawTool},
    {"serial-terminal", &DrawSerialTerminal},
    {"command-runner", &DrawCommandRunner},
    {"shellops", &DrawShellOperations},
    {"kit-gallery", &DrawKitGallery},
};

QImage DrawIcon(const Design& design, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);
  QPainterPath tile;
  tile.addRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  painter.fillPath(tile, kTile);
  design.draw(painter);
  painter.end();
  return image;
}

const Design* FindDesign(const char* name) {
  for (const Design& design : kDesigns) {
    if (std::strcmp(design.name, name) == 0) {
      return &design;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const Design* design = &kDesigns[0];
  if (argc > 2 && std::strcmp(argv[1], "--design") == 0) {
    design = FindDesign(argv[2]);
    if (design == nullptr) {
      std::fprintf(stderr, "%s: no icon design %s\n", argv[0], argv[2]);
      return 2;
    }
    first = 3;
  }
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: %s [--design NAME] OUTPUT_DIR SIZE...\n", argv[0]);
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[first]);
  const QString file_name = QString::fromLatin1(design->name) + QStringLiteral(".png");
  for (int i = first + 1; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "%s: bad icon size %s\n", argv[0], argv[i]);
      return 2;
    }
    const QString folder = QStringLiteral("%1/%2x%2").arg(output).arg(size);
    const QString file = folder + QLatin1Char('/') + file_name;
    if (!QDir().mkpath(folder) || !DrawIcon(*design, size).save(file, "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
