/*
 * Translates a Qt key code, with a flag for the keypad, into the Windows virtual-key code, or 0
 * when it has none for that key. Ranges that run in step in both sets are computed; the rest go
 * through a switch.
 */
#include "platform/forms/controls/virtualkeys.h"

#include <Qt>

namespace forms {

WORD VirtualKeyOf(int qt_key, bool keypad) {
  // Must come before the plain digit test, which would also match and lose the keypad: keypad 5
  // gives VK_NUMPAD0 + 5, the main row's 5 gives '5'.
  if (keypad && qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) {
    return static_cast<WORD>(VK_NUMPAD0 + (qt_key - Qt::Key_0));
  }
  if ((qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) ||
      (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z)) {
    return static_cast<WORD>(qt_key);  // Qt's codes of these are their ASCII codes, as VK's are
  }
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) {
    return static_cast<WORD>(VK_F1 + (qt_key - Qt::Key_F1));
  }
  switch (qt_key) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab, so Shift has to be read from the modifiers.
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_Pause:
      return VK_PAUSE;
    case Qt::Key_CapsLock:
      return VK_CAPITAL;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    // From here on the keypad flag decides: the same character typed elsewhere gives 0.
    case Qt::Key_Asterisk:
      return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Plus:
      return keypad ? VK_ADD : 0;
    case Qt::Key_Minus:
      return keypad ? VK_SUBTRACT : 0;
    case Qt::Key_Period:
      return keypad ? VK_DECIMAL : 0;
    case Qt::Key_Slash:
      return keypad ? VK_DIVIDE : 0;
    default:
      return 0;
  }
}

}  // namespace forms
