// The skeleton every control class shares: a Qt widget class first, a framework control class
// second, Qt's events passed to the framework's handlers before the widget sees them, and the
// owned components freed while the whole widget still answers the events their going sends it.
#pragma once

#include <QEvent>

#include <type_traits>
#include <utility>

#include "platform/forms/controls/controls.h"

namespace forms {

// QtWidget: the Qt widget class the control is (QLabel, QPushButton, ...). Control: TControl or
// TWinControl. Arguments after the owner go to QtWidget's constructor (the parent is always null:
// placing a control is SetParent's business).
template <class QtWidget, class Control>
class WidgetControl : public QtWidget, public Control {
  static_assert(std::is_base_of_v<QWidget, QtWidget>, "the first base is a Qt widget");
  static_assert(std::is_base_of_v<TControl, Control>, "the second base is a framework control");

 public:
  ~WidgetControl() override { this->DestroyComponents(); }

 protected:
  template <class... QtArguments>
  explicit WidgetControl(TComponent* owner, QtArguments&&... qt_arguments)
      : QtWidget(nullptr, std::forward<QtArguments>(qt_arguments)...),
        Control(owner, static_cast<QWidget*>(this)) {}

  bool event(QEvent* event) override {
    if (this->HandleEvent(event)) {
      return true;
    }
    return QtWidget::event(event);
  }
};

}  // namespace forms
