/*
 * Measures text with the font's metrics and draws it into a kept image. TextOut enlarges that
 * image when the surface has outgrown it, draws, and requests a repaint, during which Paint copies
 * the image onto the widget. Clear drops the image.
 */
#include "canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cassert>

#include "qtstring.h"

TCanvas::TCanvas(QWidget* surface) : surface_(surface) {
  assert(surface_ != nullptr);
}

int TCanvas::TextWidth(const UnicodeString& text) const {
  return QFontMetrics(forms::ToQFont(font_)).horizontalAdvance(forms::ToQString(text));
}

int TCanvas::TextHeight(const UnicodeString& /*text*/) const {
  return QFontMetrics(forms::ToQFont(font_)).height();
}

void TCanvas::TextOut(int x, int y, const UnicodeString& text) {
  const int width = std::min(surface_->width(), forms::kMaxWindowExtent);
  const int height = std::min(surface_->height(), forms::kMaxWindowExtent);
  if (width <= 0 || height <= 0) {
    return;
  }
  const qreal ratio = surface_->devicePixelRatioF();
  // The image is sized in device pixels: at a ratio of 1.5, a 200 by 100 surface needs 300 by 150.
  const QSize pixels(static_cast<int>(width * ratio), static_cast<int>(height * ratio));
  if (drawn_.isNull() || drawn_.width() < pixels.width() || drawn_.height() < pixels.height()) {
    // Grown to the client area as it is now, keeping what was drawn before.
    QImage grown(pixels.expandedTo(drawn_.size()), QImage::Format_ARGB32_Premultiplied);
    // Set before a painter opens on the image, so that drawing coordinates are logical ones.
    grown.setDevicePixelRatio(ratio);
    grown.fill(Qt::transparent);
    if (!drawn_.isNull()) {
      QPainter copy(&grown);
      copy.drawImage(0, 0, drawn_);
    }
    drawn_ = std::move(grown);
  }
  const QFont font = forms::ToQFont(font_);
  const QString qtext = forms::ToQString(text);
  {
    QPainter painter(&drawn_);
    painter.setFont(font);
    painter.setPen(forms::ToQColor(font_.Color()));
    // drawText places the baseline, so the ascent is added to make y the top of the text.
    painter.drawText(QPoint(x, y + QFontMetrics(font).ascent()), qtext);
  }
  surface_->update();
}

void TCanvas::Paint(QPainter& painter) const {
  if (!drawn_.isNull()) {
    painter.drawImage(0, 0, drawn_);
  }
}

void TCanvas::Clear() {
  if (!drawn_.isNull()) {
    drawn_ = QImage();
    surface_->update();
  }
}
