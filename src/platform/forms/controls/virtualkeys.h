// Keyboard events as the framework gives them: the shift state (also of mouse events), virtual-key
// codes (the documented VK_* values) and the handler types of OnKeyDown, OnKeyUp and OnKeyPress.
#pragma once

#include <functional>

#include "platform/os/core/wintypes.h"

class TObject;

// The keys and mouse buttons held during an event.
enum TShiftFlag : unsigned {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,  // the second press of a double click
};
using TShiftState = unsigned;  // a set of TShiftFlag bits

// A key's code; setting it to 0 in OnKeyDown or OnKeyUp stops the key there.
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
// A typed character; setting it to 0 in OnKeyPress stops it there.
using TKeyPressEvent = std::function<void(TObject* Sender, WCHAR& Key)>;

inline constexpr WORD VK_BACK = 0x08;
inline constexpr WORD VK_TAB = 0x09;
inline constexpr WORD VK_RETURN = 0x0D;
inline constexpr WORD VK_SHIFT = 0x10;
inline constexpr WORD VK_CONTROL = 0x11;
inline constexpr WORD VK_MENU = 0x12;  // Alt
inline constexpr WORD VK_PAUSE = 0x13;
inline constexpr WORD VK_CAPITAL = 0x14;
inline constexpr WORD VK_ESCAPE = 0x1B;
inline constexpr WORD VK_SPACE = 0x20;
inline constexpr WORD VK_PRIOR = 0x21;  // Page Up
inline constexpr WORD VK_NEXT = 0x22;   // Page Down
inline constexpr WORD VK_END = 0x23;
inline constexpr WORD VK_HOME = 0x24;
inline constexpr WORD VK_LEFT = 0x25;
inline constexpr WORD VK_UP = 0x26;
inline constexpr WORD VK_RIGHT = 0x27;
inline constexpr WORD VK_DOWN = 0x28;
inline constexpr WORD VK_INSERT = 0x2D;
inline constexpr WORD VK_DELETE = 0x2E;
// '0'..'9' and 'A'..'Z' are their own codes.
inline constexpr WORD VK_NUMPAD0 = 0x60;  // to VK_NUMPAD9 = 0x69
inline constexpr WORD VK_MULTIPLY = 0x6A;
inline constexpr WORD VK_ADD = 0x6B;
inline constexpr WORD VK_SUBTRACT = 0x6D;
inline constexpr WORD VK_DECIMAL = 0x6E;
inline constexpr WORD VK_DIVIDE = 0x6F;
inline constexpr WORD VK_F1 = 0x70;  // to VK_F24 = 0x87

namespace forms {

// The virtual-key code of a Qt key (Qt::Key); keypad says whether it came from the numeric
// keypad. 0 for a key that has none.
WORD VirtualKeyOf(int qt_key, bool keypad);

}  // namespace forms
