/*
 * Measures text, draws it and fills rectangles, either with a painter lent between BeginPaint and
 * EndPaint or into a kept image that Paint copies onto the widget. TextOut and FillRect both go
 * through DrawWith, which picks the target. Metrics and text widths are cached until the font
 * reports a change.
 */
#include "platform/forms/controls/canvas.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cassert>

#include "platform/forms/qt/qtstring.h"

TCanvas::TCanvas(QWidget* surface) : surface_(surface) {
  assert(surface_ != nullptr);
  // Both caches depend on this handler; giving the font another OnChange would leave them
  // measuring the old font.
  font_.OnChange = [this](TObject*) {
    metrics_.reset();
    widths_.reset();
  };
}

const QFontMetrics& TCanvas::Metrics() const {
  if (!metrics_) {
    metrics_.emplace(forms::ToQFont(font_));
  }
  return *metrics_;
}

int TCanvas::TextWidth(const UnicodeString& text) const {
  if (!widths_) {
    widths_ = TextWidthCache::Shared(forms::ToQFont(font_));
  }
  return widths_->Width(text);
}

int TCanvas::TextHeight(const UnicodeString& /*text*/) const {
  return Metrics().height();
}

// Runs draw on the lent painter or on the kept image; when the surface is empty and no painter is
// lent, draw is not called.
template <class Draw>
void TCanvas::DrawWith(Draw&& draw) {
  if (painting_ != nullptr) {
    // The painter belongs to the control being painted, so the font and pen set by draw must not
    // leak into its later drawing.
    painting_->save();
    draw(*painting_);
    painting_->restore();
    return;
  }
  const int width = std::min(surface_->width(), forms::kMaxWindowExtent);
  const int height = std::min(surface_->height(), forms::kMaxWindowExtent);
  if (width <= 0 || height <= 0) {
    return;
  }
  const qreal ratio = surface_->devicePixelRatioF();
  const QSize pixels(static_cast<int>(width * ratio), static_cast<int>(height * ratio));
  // Each dimension only grows: a 300 by 200 image on a surface now needing 400 by 100 becomes 400
  // by 200.
  if (drawn_.isNull() || drawn_.width() < pixels.width() || drawn_.height() < pixels.height()) {
    // Grown to the client area as it is now, keeping what was drawn before.
    QImage grown(pixels.expandedTo(drawn_.size()), QImage::Format_ARGB32_Premultiplied);
    grown.setDevicePixelRatio(ratio);
    grown.fill(Qt::transparent);
    if (!drawn_.isNull()) {
      QPainter copy(&grown);
      copy.drawImage(0, 0, drawn_);
    }
    drawn_ = std::move(grown);
  }
  {
    QPainter painter(&drawn_);
    draw(painter);
  }
  surface_->update();
}

void TCanvas::TextOut(int x, int y, const UnicodeString& text) {
  const QString qtext = forms::ToQString(text);
  DrawWith([&](QPainter& painter) {
    painter.setFont(forms::ToQFont(font_));
    painter.setPen(forms::ToQColor(font_.Color()));
    // drawText expects the baseline, hence the ascent.
    painter.drawText(QPoint(x, y + Metrics().ascent()), qtext);
  });
}

void TCanvas::FillRect(const TRect& rect) {
  if (rect.Width() <= 0 || rect.Height() <= 0) {
    return;
  }
  DrawWith([&](QPainter& painter) {
    painter.fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()),
                     forms::ToQColor(brush_.Color()));
  });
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

void TCanvas::BeginPaint(QPainter& painter) {
  // Painting does not nest: EndPaint resets to null, not to an earlier painter.
  assert(painting_ == nullptr);
  painting_ = &painter;
}

void TCanvas::EndPaint() {
  painting_ = nullptr;
}
