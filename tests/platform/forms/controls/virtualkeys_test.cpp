// Qt keys to the framework's virtual-key codes.
#include "platform/forms/controls/virtualkeys.h"

#include <gtest/gtest.h>

#include <Qt>

namespace {

// The keypad flag is part of the lookup: Key_0 gives 0x30 without it and VK_NUMPAD0 with it, and
// Key_7 on the keypad gives VK_NUMPAD0 + 7.
TEST(VirtualKeys, QtKeysMapToTheDocumentedCodes) {
  struct Case {
    int qt_key;
    bool keypad;
    // Zero means that the key has no code.
    WORD code;
  };
  // Letters and digits expect their ASCII values, F12 counts eleven up from VK_F1, and Backtab,
  // which Qt reports for Shift+Tab, comes back as the plain Tab code.
  const Case cases[] = {
      {Qt::Key_A, false, 0x41},           {Qt::Key_Z, false, 0x5A},
      {Qt::Key_0, false, 0x30},           {Qt::Key_9, false, 0x39},
      {Qt::Key_0, true, VK_NUMPAD0},      {Qt::Key_7, true, VK_NUMPAD0 + 7},
      {Qt::Key_F1, false, VK_F1},         {Qt::Key_F12, false, VK_F1 + 11},
      {Qt::Key_Return, false, VK_RETURN}, {Qt::Key_Enter, true, VK_RETURN},
      {Qt::Key_Escape, false, VK_ESCAPE}, {Qt::Key_Backtab, false, VK_TAB},
      {Qt::Key_Up, false, VK_UP},         {Qt::Key_PageDown, false, VK_NEXT},
      {Qt::Key_Delete, false, VK_DELETE}, {Qt::Key_Plus, true, VK_ADD},
      {Qt::Key_Plus, false, 0},  // the main keyboard's plus has no code of its own
      {Qt::Key_Slash, true, VK_DIVIDE},   {Qt::Key_Eacute, false, 0},
      {Qt::Key_unknown, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::VirtualKeyOf(c.qt_key, c.keypad), c.code)
        << std::hex << "Qt key 0x" << c.qt_key << (c.keypad ? " on the keypad" : "");
  }
}

}  // namespace
