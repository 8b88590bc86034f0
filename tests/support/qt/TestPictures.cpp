/*
 * Searches grabbed widget images for exact colours, pixel by pixel, and writes small picture files
 * with computed colours.
 */
#include "TestPictures.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace testing_support {

QImage Grab(QWidget* widget) {
  // In this format pixel() returns opaque values, which compare equal to qRgb() colours.
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Nothing is clipped here, so the area must lie inside the image.
bool Shows(const QImage& image, const QRect& area, QRgb colour) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixel(x, y) == colour) {
        return true;
      }
    }
  }
  return false;
}

// Columns between the two may lack the colour; a band wholly outside the image gives {-1, -1}.
std::pair<int, int> ColumnsShowing(const QImage& image, const QRect& band, QRgb colour) {
  const QRect area = band.intersected(image.rect());
  int first = -1;
  int last = -1;
  for (int x = area.left(); x <= area.right(); ++x) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      if (image.pixel(x, y) == colour) {
        first = first < 0 ? x : first;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

bool SaveTestPicture(const std::filesystem::path& path, QImage::Format format, int colours,
                     const char* kind) {
  QImage image(16, 8, format);
  if (format == QImage::Format_Indexed8) {
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i) {
      // Red rises as green falls: with 4 colours, entry 1 is (63, 192, 128).
      table << qRgb(i * 255 / colours, 255 - i * 255 / colours, 128);
    }
    image.setColorTable(table);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // Entries repeat across the 16 columns; beyond 16 colours, the later ones are never drawn.
        image.setPixel(x, y, static_cast<uint>(x % colours));
      }
    }
  } else {
    image.fill(qRgb(10, 200, 30));
  }
  return image.save(QString::fromStdString(path.string()), kind);
}

}  // namespace testing_support
