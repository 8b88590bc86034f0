/*
 * Paints a picture on a widget and repaints it whenever the picture reports a change.
 */
#include "extctrls.h"

#include <QPainter>

TImage::TImage(TComponent* owner) : QWidget(nullptr), TControl(owner, this) {
  picture_.OnChange = [this](TObject*) { update(); };
}

TImage::~TImage() {
  // Owned components go first, while picture_ and the widget still exist.
  DestroyComponents();
}

bool TImage::event(QEvent* event) {
  if (HandleEvent(event)) {
    return true;
  }
  return QWidget::event(event);
}

void TImage::paintEvent(QPaintEvent* /*event*/) {
  const QImage& image = picture_.Bitmap()->Image();
  if (!image.isNull()) {
    QPainter painter(this);
    painter.drawImage(0, 0, image);
  }
}
