// Further controls: TImage, a control that shows a picture.
#pragma once

#include <QWidget>

#include "platform/forms/controls/controls.h"
#include "platform/forms/controls/picture.h"
#include "platform/forms/controls/widgetcontrol.h"

// Shows its Picture unscaled with the picture's top-left corner on the control's top-left corner;
// what does not fit is cut off, and the parent shows through where the picture does not reach.
class TImage : public forms::WidgetControl<QWidget, TControl> {
 public:
  explicit TImage(TComponent* owner);

  TPicture* Picture() { return &picture_; }
  const TPicture* Picture() const { return &picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TPicture picture_;
};
