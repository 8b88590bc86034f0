// Pictures in GUI tests: what a widget shows, and small picture files made by Qt.
#pragma once

#include <QImage>
#include <QRect>

#include <filesystem>
#include <utility>

class QWidget;

namespace testing_support {

// What the widget shows now, as 32-bit RGB.
QImage Grab(QWidget* widget);

// Whether any pixel of the area has the colour.
bool Shows(const QImage& image, const QRect& area, QRgb colour);

// The first and last columns of the band (clipped to the image) that hold a pixel of the colour;
// {-1, -1} when none does.
std::pair<int, int> ColumnsShowing(const QImage& image, const QRect& band, QRgb colour);

// Saves a 16 x 8 picture to path through Qt's writer for kind ("BMP", "PNG"). Format_Indexed8
// gives a palette of colours entries, one colour per column; other formats are one flat colour.
// False when Qt cannot write it.
bool SaveTestPicture(const std::filesystem::path& path, QImage::Format format, int colours,
                     const char* kind);

}  // namespace testing_support
