// What a program writes to its terminal holds control sequences (colours, cursor moves, window
// titles) besides its text. The console window carries out only the controls that move within
// the text (carriage return, backspace, line feed, tab); this filter takes every other control
// and control sequence out whole, also when its characters arrive in different pieces.
#pragma once

#include <string>
#include <string_view>

class ControlFilter {
 public:
  // Appends to `out` the characters of `text` that the screen acts on: the printable ones and BS,
  // HT, LF, VT, FF and CR. Dropped are the other C0 and C1 controls, DEL, and whole sequences:
  //  - ESC with intermediates (0x20-0x2F) and a final character (0x30-0x7E);
  //  - control sequences, ESC [ or CSI (U+009B), parameters and intermediates up to a final
  //    character (0x40-0x7E);
  //  - strings: OSC (ESC ] or U+009D), ended by BEL or ST (ESC \ or U+009C); DCS, SOS, PM and
  //    APC (ESC P, X, ^, _ or U+0090, U+0098, U+009E, U+009F), ended by ST.
  // As a terminal does, the controls that move within the text take effect in the middle of an
  // ESC sequence or a control sequence; CAN and SUB abandon a sequence, ESC starts a new one, and
  // a character that cannot belong to the sequence ends it and is taken as it is.
  void Filter(std::u32string_view text, std::u32string* out);

 private:
  enum class State {
    kText,
    kEscape,              // after ESC
    kEscapeIntermediate,  // ESC and intermediates, before the final character
    kControlSequence,     // CSI and what follows it, before the final character
    kString,              // inside OSC, DCS, SOS, PM or APC
    kStringEscape,        // ESC inside a string: ST when a backslash follows
  };

  void InText(char32_t c, std::u32string* out);
  void InEscape(char32_t c, std::u32string* out);
  // Within an ESC sequence or a control sequence: true when c was one of the characters that
  // act the same everywhere (the controls, CAN, SUB, ESC, DEL), which are then handled.
  bool SharedControl(char32_t c, std::u32string* out);
  void OpenString(bool bell_ends);

  State state_ = State::kText;
  bool bell_ends_string_ = false;  // OSC also ends with BEL
};
