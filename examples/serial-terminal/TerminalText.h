// Turns the bytes a serial line delivers into text for a terminal view. Bytes arrive in pieces
// of any size, so both the UTF-8 decoding and the line ends carry over from one piece to the
// next: CR LF, a lone CR and a lone LF each end one line, even when CR and LF arrive apart.
// Other control bytes show as the Unicode control pictures (NUL as U+2400 and so on, DEL as
// U+2421), so that nothing the peer sends is silently invisible; each byte that belongs to no
// UTF-8 character shows as one U+FFFD, and EF BB BF is U+FEFF like any other character (a line
// has no byte order mark).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

class TerminalText {
 public:
  // The display text of the next piece of the stream ('\n' ends a line).
  QString Take(const char* bytes, std::size_t count);
  // Forgets a half-received character and line end (a new connection starts afresh).
  void Reset();

 private:
  // The start of a character that the next piece may finish (at most three bytes). Kept here
  // rather than in a stateful QStringDecoder: Qt 6.4's carries a sequence broken at a piece
  // boundary as one U+FFFD and drops the byte after it.
  QByteArray pending_;
  bool after_cr_ = false;
};
