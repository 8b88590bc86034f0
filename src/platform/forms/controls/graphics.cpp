/*
 * Translates the framework's colours and font descriptions into Qt's and carries out TFont's
 * changes. Each setter compares before it stores, so OnChange runs just for a real difference;
 * Assign notifies even when both fonts are equal. The height is the stored measure, and the point
 * size is computed from it.
 */
#include "platform/forms/controls/graphics.h"

#include <QGuiApplication>
#include <QPalette>

#include "platform/forms/qt/qtstring.h"

namespace forms {

QColor ToQColor(TColor color) {
  // The top byte marks a system colour and the low byte picks it: clHighlight is 0xFF00000D, so
  // index 13 reads the palette's Highlight.
  if ((static_cast<std::uint32_t>(color) & 0xFF000000u) == 0xFF000000u) {
    const QPalette palette = QGuiApplication::palette();
    switch (static_cast<std::uint32_t>(color) & 0xFFu) {
      case 5:
        return palette.color(QPalette::Base);
      case 8:
        return palette.color(QPalette::WindowText);
      case 13:
        return palette.color(QPalette::Highlight);
      case 14:
        return palette.color(QPalette::HighlightedText);
      case 15:
        return palette.color(QPalette::Button);
      case 18:
        return palette.color(QPalette::ButtonText);
      case 23:
        return palette.color(QPalette::ToolTipText);
      case 24:
        return palette.color(QPalette::ToolTipBase);
      default:
        return palette.color(QPalette::Window);
    }
  }
  const auto value = static_cast<std::uint32_t>(color);
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

QFont ToQFont(const TFont& font) {
  QFont result;
  result.setFamilies({ToQString(font.Name())});
  result.setStyleHint(QFont::SansSerif);
  // Both signs of the height give the same pixel size. Zero sets none, since Qt accepts only sizes
  // above zero, and leaves Qt's default.
  const int pixels = font.Height() < 0 ? -font.Height() : font.Height();
  if (pixels > 0) {
    result.setPixelSize(pixels);
  }
  result.setBold((font.Style() & fsBold) != 0);
  result.setItalic((font.Style() & fsItalic) != 0);
  result.setUnderline((font.Style() & fsUnderline) != 0);
  result.setStrikeOut((font.Style() & fsStrikeOut) != 0);
  return result;
}

}  // namespace forms

void TFont::SetName(const UnicodeString& name) {
  if (name != name_) {
    name_ = name;
    Changed();
  }
}

void TFont::SetHeight(int height) {
  if (height != height_) {
    height_ = height;
    Changed();
  }
}

int TFont::Size() const {
  // Points from pixels at 96 dots per inch, rounded.
  const int pixels = -height_;
  // Integer division truncates toward zero, so half the divisor is added with the value's sign:
  // height -11 gives (792 + 48) / 96 = 8.
  return pixels >= 0 ? (pixels * 72 + 48) / 96 : (pixels * 72 - 48) / 96;
}

void TFont::SetSize(int points) {
  // 8 points give (768 + 36) / 72 = 11 pixels, stored as -11, a character height.
  const int pixels = points >= 0 ? (points * 96 + 36) / 72 : (points * 96 - 36) / 72;
  SetHeight(-pixels);
}

void TFont::SetColor(TColor color) {
  if (color != color_) {
    color_ = color;
    Changed();
  }
}

void TFont::SetStyle(TFontStyles style) {
  if (style != style_) {
    style_ = style;
    Changed();
  }
}

void TFont::SetCharset(BYTE charset) {
  if (charset != charset_) {
    charset_ = charset;
    Changed();
  }
}

void TFont::Assign(const TFont& source) {
  if (&source == this) {
    return;
  }
  name_ = source.name_;
  height_ = source.height_;
  color_ = source.color_;
  style_ = source.style_;
  charset_ = source.charset_;
  Changed();
}

void TFont::Changed() {
  if (OnChange) {
    OnChange(this);
  }
}
