// Turns the bytes a serial line delivers into text for a terminal view. Bytes arrive in pieces
// of any size, so both the UTF-8 decoding and the line ends carry over from one piece to the
// next: CR LF, a lone CR and a lone LF each end one line, even when CR and LF arrive apart.
// Other control bytes show as the Unicode control pictures (NUL as U+2400 and so on, DEL as
// U+2421), so that nothing the peer sends is silently invisible; bytes that are no UTF-8 show as
// U+FFFD.
#pragma once

#include <QString>
#include <QStringDecoder>

#include <cstddef>

class TerminalText {
 public:
  // The display text of the next piece of the stream ('\n' ends a line).
  QString Take(const char* bytes, std::size_t count);
  // Forgets a half-received character and line end (a new connection starts afresh).
  void Reset();

 private:
  QStringDecoder decoder_{QStringDecoder::Utf8};
  bool after_cr_ = false;
};
