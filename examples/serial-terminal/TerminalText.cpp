/*
 * Maps each decoded character to what a terminal view shows; decoder_ and after_cr_ carry a split
 * character or CR LF over to the next call.
 */
#include "TerminalText.h"

#include <QByteArrayView>

QString TerminalText::Take(const char* bytes, std::size_t count) {
  const QString decoded = decoder_.decode(QByteArrayView(bytes, static_cast<qsizetype>(count)));
  QString shown;
  shown.reserve(decoded.size());
  for (const QChar c : decoded) {
    const char16_t unit = c.unicode();
    if (unit == u'\n') {
      // The CR before it already gave this newline.
      if (!after_cr_) {
        shown += u'\n';
      }
      after_cr_ = false;
      continue;
    }
    after_cr_ = unit == u'\r';
    if (unit == u'\r') {
      shown += u'\n';
    } else if (unit < 0x20 && unit != u'\t') {
      // ESC, 0x1B, becomes 0x241B; a tab stays a tab.
      shown += QChar(static_cast<char16_t>(0x2400 + unit));
    } else if (unit == 0x7F) {
      shown += QChar(static_cast<char16_t>(0x2421));
    } else {
      shown += c;
    }
  }
  return shown;
}

void TerminalText::Reset() {
  decoder_.resetState();
  after_cr_ = false;
}
