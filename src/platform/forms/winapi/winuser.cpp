#include "platform/forms/winapi/winuser.h"

#include <QCursor>
#include <QWidget>

#include "platform/forms/controls/controls.h"
#include "platform/forms/messaging/windowhandles.h"
#include "platform/forms/threads/handover.h"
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
  const BOOL was_visible = widget->isVisible() ? TRUE : FALSE;
  switch (nCmdShow) {
    case SW_HIDE:
      SetWidgetVisible(widget, false);
      break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE: {
      const bool before = widget->testAttribute(Qt::WA_ShowWithoutActivating);
      widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
      SetWidgetVisible(widget, true);
      widget->setAttribute(Qt::WA_ShowWithoutActivating, before);
      break;
    }
    case SW_SHOWNORMAL:
    case SW_SHOW:
      SetWidgetVisible(widget, true);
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

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!forms::IsWindowHandle(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const std::shared_ptr<forms::HandOverQueue> queue = forms::UserInterfaceQueue();
  if (queue == nullptr) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return 0;
  }
  TMessage message{Msg, wParam, lParam, 0};
  bool delivered = false;
  if (!queue->Send([&] { delivered = forms::DeliverMessage(hWnd, message); }) || !delivered) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return message.Result;
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!forms::IsWindowHandle(hWnd)) {
    return os::FailWith(ERROR_INVALID_WINDOW_HANDLE);
  }
  const std::shared_ptr<forms::HandOverQueue> queue = forms::UserInterfaceQueue();
  if (queue == nullptr || !queue->Post([=] {
        TMessage message{Msg, wParam, lParam, 0};
        forms::DeliverMessage(hWnd, message);
      })) {
    return os::FailWith(ERROR_INVALID_THREAD_ID);
  }
  return TRUE;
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
