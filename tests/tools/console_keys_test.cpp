// The bytes a key typed in the console window sends to its program.
#include "console_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/os/text/codepage.h"

namespace {

// Runs a table of key presses through KeyBytes and compares the bytes that come back with those a
// terminal would send. A row gives the key, its modifiers and the text Qt reports, and may also
// set the terminal's control characters and the charset. The charset reaches KeyBytes as shared
// state and not as an argument, so it is set before the call and cleared after the loop.
TEST(ConsoleKeys, EachKeySendsWhatATerminalSends) {
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    // A std::string and not a C string, because Ctrl+Space is expected to send one zero byte,
    // which a C string would show as empty.
    std::string bytes;
    // The first member is the erase character and the second the interrupt character: {'\x7f',
    // '\x1b'} makes Ctrl+C send ESC. Rows that leave it at the default expect 0x7F for Backspace
    // and 0x03 for Ctrl+C.
    TerminalCharacters characters = {};
    const char* charset = "UTF-8";
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const Case cases[] = {
      {"a letter", Qt::Key_A, none, QStringLiteral("a"), "a"},
      {"a capital", Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), "A"},
      {"text in UTF-8", Qt::Key_unknown, none, QStringLiteral("\u00e9"), "\xC3\xA9"},
      {"text in the locale's charset",
       Qt::Key_unknown,
       none,
       QStringLiteral("\u65e5"),
       "\xC6\xFC",
       {},
       "EUC-JP"},
      {"text the charset cannot write is not sent",
       Qt::Key_unknown,
       none,
       QStringLiteral("\u0e01"),
       "",
       {},
       "EUC-JP"},
      {"Enter", Qt::Key_Return, none, QStringLiteral("\r"), "\r"},
      {"Enter on the keypad", Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), "\r"},
      {"Backspace is the erase character", Qt::Key_Backspace, none, QStringLiteral("\b"), "\x7f"},
      {"Backspace follows the terminal", Qt::Key_Backspace, none, QString(), "\b", {'\b', '\x03'}},
      {"Backspace when erasing is off", Qt::Key_Backspace, none, QString(), "\x7f", {'\0', '\x03'}},
      {"Ctrl+C is the interrupt character", Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"),
       "\x03"},
      {"Ctrl+C follows the terminal",
       Qt::Key_C,
       Qt::ControlModifier,
       QString(),
       "\x1b",
       {'\x7f', '\x1b'}},
      {"Ctrl with a letter", Qt::Key_D, Qt::ControlModifier, QString(), "\x04"},
      {"Ctrl with a backslash", Qt::Key_Backslash, Qt::ControlModifier, QString(), "\x1c"},
      {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, QString(), std::string(1, '\0')},
      {"Tab", Qt::Key_Tab, none, QStringLiteral("\t"), "\t"},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, QString(), "\x1b[Z"},
      {"Escape", Qt::Key_Escape, none, QStringLiteral("\x1b"), "\x1b"},
      {"an arrow", Qt::Key_Up, none, QString(), "\x1b[A"},
      {"Home", Qt::Key_Home, none, QString(), "\x1b[H"},
      {"Delete", Qt::Key_Delete, none, QString(), "\x1b[3~"},
      {"a function key", Qt::Key_F5, none, QString(), "\x1b[15~"},
      {"Alt puts ESC before the key", Qt::Key_X, Qt::AltModifier, QStringLiteral("x"), "\x1bx"},
      {"a modifier alone sends nothing", Qt::Key_Shift, Qt::ShiftModifier, QString(), ""},
  };
  for (const auto& c : cases) {
    // Set anew for each row, so that an EUC-JP row does not affect the UTF-8 rows after it.
    os::SetAnsiCharsetForTesting(c.charset);
    EXPECT_EQ(KeyBytes(c.key, c.modifiers, c.text, c.characters), c.bytes) << c.what;
  }
  // The loop uses EXPECT and not ASSERT, so a mismatch does not skip this reset.
  os::SetAnsiCharsetForTesting(std::nullopt);
}

}  // namespace
