/*
 * Repaints the whole control whenever the picture reports a change, and paints nothing while its
 * bitmap is null.
 */
#include "platform/forms/controls/extctrls.h"

#include <QPainter>

TImage::TImage(TComponent* owner) : WidgetControl(owner) {
  picture_.OnChange = [this](TObject*) { update(); };
}

void TImage::paintEvent(QPaintEvent* /*event*/) {
  const QImage& image = picture_.Bitmap()->Image();
  if (!image.isNull()) {
    QPainter painter(this);
    painter.drawImage(0, 0, image);
  }
}
