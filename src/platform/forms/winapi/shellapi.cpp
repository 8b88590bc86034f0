#include "platform/forms/winapi/shellapi.h"

#include "platform/forms/controls/controls.h"

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (TWinControl* control = FindControl(hwnd)) {
    control->SetAcceptsFiles(accept != FALSE);
  }
}
