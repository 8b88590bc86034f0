// Further controls: TImage, a control that shows a picture.
#pragma once

#include <QWidget>

#include "controls.h"
#include "picture.h"

// Shows its Picture unscaled with the picture's top-left corner on the control's top-left corner;
// what does not fit is cut off, and the parent shows through where the picture does not reach.
class TImage : public QWidget, public TControl {
 public:
  explicit TImage(TComponent* owner);
  ~TImage() override;

  TPicture* Picture() { return &picture_; }
  const TPicture* Picture() const { return &picture_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TPicture picture_;
};
