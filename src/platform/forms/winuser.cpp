#include "winuser.h"

#include <QCursor>
#include <QWidget>

#include "controls.h"
#include "platform/os/core/winerror.h"

namespace {

// Qt's own show and hide, past a form's override that would run OnShow.
void SetWidgetVisible(QWidget* widget, bool visible) {
  widget->QWidget::setVisible(visible);
}

}  // namespace

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  TWinControl* control = FindControl(hWnd);
  if (control == nullptr) {
    return FALSE;
  }
  QWidget* widget = control->Widget();
  // Read before the switch because the result is the earlier state; Qt also counts a widget inside
  // a hidden parent as not visible.
  const BOOL was_visible = widget->isVisible() ? TRUE : FALSE;
  switch (nCmdShow) {
    case SW_HIDE:
      SetWidgetVisible(widget, false);
      break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE: {
      // The attribute is set only around this show and then put back, so later shows activate as
      // before.
      const bool before = widget->testAttribute(Qt::WA_ShowWithoutActivating);
      widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
      SetWidgetVisible(widget, true);
      widget->setAttribute(Qt::WA_ShowWithoutActivating, before);
      break;
    }
    case SW_SHOWNORMAL:
    case SW_SHOW:
      SetWidgetVisible(widget, true);
      // Only a top-level window is raised and activated; a child control is just shown.
      if (widget->isWindow()) {
        widget->raise();
        widget->activateWindow();
      }
      break;
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      break;
  }
  return was_visible;
}

BOOL GetCursorPos(LPPOINT lpPoint) {
  if (lpPoint == nullptr) {
    return os::FailWith(ERROR_NOACCESS);
  }
  const QPoint at = QCursor::pos();
  lpPoint->x = at.x();
  lpPoint->y = at.y();
  return TRUE;
}
