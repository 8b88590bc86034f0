// The bytes that a key typed in the console window sends to the program, as a terminal sends
// them: text in the locale's charset, Enter as CR, Backspace as the terminal's erase character,
// Ctrl+C as its interrupt character (the terminal turns it into SIGINT), Ctrl with a letter as
// that control character, Alt as an ESC before the key, and the keys that have no text (arrows,
// Home, function keys) as the sequences terminals send for them.
#pragma once

#include <QString>
#include <Qt>

#include <string>

// The terminal's special characters at the time of the key (the program may change them).
struct TerminalCharacters {
  char erase = '\x7f';      // VERASE
  char interrupt = '\x03';  // VINTR
};

// Empty for a key that sends nothing (a modifier alone, text the charset cannot write).
std::string KeyBytes(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                     const TerminalCharacters& characters);
