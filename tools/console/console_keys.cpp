#include "console_keys.h"

#include <array>
#include <optional>

#include "platform/forms/qt/qtstring.h"
#include "platform/os/text/codepage.h"

namespace {

struct KeySequence {
  int key;
  const char* bytes;
};

// Keys without text, as terminals send them.
constexpr std::array<KeySequence, 23> kSequences{{
    {Qt::Key_Up, "\x1b[A"},        {Qt::Key_Down, "\x1b[B"},    {Qt::Key_Right, "\x1b[C"},
    {Qt::Key_Left, "\x1b[D"},      {Qt::Key_Home, "\x1b[H"},    {Qt::Key_End, "\x1b[F"},
    {Qt::Key_Insert, "\x1b[2~"},   {Qt::Key_Delete, "\x1b[3~"}, {Qt::Key_PageUp, "\x1b[5~"},
    {Qt::Key_PageDown, "\x1b[6~"}, {Qt::Key_Backtab, "\x1b[Z"}, {Qt::Key_F1, "\x1bOP"},
    {Qt::Key_F2, "\x1bOQ"},        {Qt::Key_F3, "\x1bOR"},      {Qt::Key_F4, "\x1bOS"},
    {Qt::Key_F5, "\x1b[15~"},      {Qt::Key_F6, "\x1b[17~"},    {Qt::Key_F7, "\x1b[18~"},
    {Qt::Key_F8, "\x1b[19~"},      {Qt::Key_F9, "\x1b[20~"},    {Qt::Key_F10, "\x1b[21~"},
    {Qt::Key_F11, "\x1b[23~"},     {Qt::Key_F12, "\x1b[24~"},
}};

// The control character that Ctrl with this key types, if any: Ctrl+@ to Ctrl+_ (letters in
// either case) and Ctrl+Space.
std::optional<char> ControlCharacter(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    return static_cast<char>(key - Qt::Key_A + 1);
  }
  switch (key) {
    case Qt::Key_At:
    case Qt::Key_Space:
      return '\0';
    case Qt::Key_BracketLeft:
      return '\x1b';
    case Qt::Key_Backslash:
      return '\x1c';
    case Qt::Key_BracketRight:
      return '\x1d';
    case Qt::Key_AsciiCircum:
      return '\x1e';
    case Qt::Key_Underscore:
      return '\x1f';
    default:
      return std::nullopt;
  }
}

// The special character, or the usual one when the terminal has it switched off (0).
char Special(char configured, char usual) {
  return configured != '\0' ? configured : usual;
}

std::string KeyItself(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                      const TerminalCharacters& characters) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return "\r";
    case Qt::Key_Backspace:
      return std::string(1, Special(characters.erase, '\x7f'));
    case Qt::Key_Tab:
      return "\t";
    case Qt::Key_Escape:
      return "\x1b";
    default:
      break;
  }
  for (const auto& sequence : kSequences) {
    if (sequence.key == key) {
      return sequence.bytes;
    }
  }
  if ((modifiers & Qt::ControlModifier) != 0) {
    if (key == Qt::Key_C) {
      return std::string(1, Special(characters.interrupt, '\x03'));
    }
    if (const auto control = ControlCharacter(key)) {
      return std::string(1, *control);
    }
  }
  if (text.isEmpty()) {
    return {};
  }
  // Never a replacement: a character the charset lacks is not sent at all.
  return os::UnicodeToAnsi(forms::FromQString(text)).value_or(std::string());
}

}  // namespace

std::string KeyBytes(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                     const TerminalCharacters& characters) {
  std::string bytes = KeyItself(key, modifiers, text, characters);
  if (!bytes.empty() && (modifiers & Qt::AltModifier) != 0 && bytes.front() != '\x1b') {
    bytes.insert(bytes.begin(), '\x1b');  // Alt as Meta: ESC before the key
  }
  return bytes;
}
