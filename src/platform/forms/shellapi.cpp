/*
 * Hands the drop setting to hwnd's control, if one is found.
 */
#include "shellapi.h"

#include "controls.h"

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (TWinControl* control = FindControl(hwnd)) {
    control->SetAcceptsFiles(accept != FALSE);
  }
}
