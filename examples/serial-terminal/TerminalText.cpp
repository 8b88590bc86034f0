#include "TerminalText.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace {

// How many bytes at the end of `bytes` are the unfinished start of a well-formed UTF-8 sequence
// (0 to 3): a lead byte and the continuation bytes it allows so far.
qsizetype UnfinishedTail(const QByteArray& bytes) {
  const qsizetype size = bytes.size();
  for (qsizetype tail = 1; tail <= 3 && tail <= size; ++tail) {
    const auto lead = static_cast<unsigned char>(bytes[size - tail]);
    if ((lead & 0xC0) == 0x80) {
      continue;  // a continuation byte: its lead lies further back
    }
    const qsizetype length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
    if (tail >= length) {
      return 0;  // no lead, or its sequence is complete (or broken) already
    }
    if (tail >= 2) {
      // The second byte's range depends on the lead: no overlong form, surrogate or value past
      // U+10FFFF can be finished.
      const auto second = static_cast<unsigned char>(bytes[size - tail + 1]);
      const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
      const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
      if (second < low || second > high) {
        return 0;
      }
    }
    return tail;
  }
  return 0;
}

}  // namespace

QString TerminalText::Take(const char* bytes, std::size_t count) {
  QByteArray data = pending_;
  data.append(QByteArrayView(bytes, static_cast<qsizetype>(count)));
  const qsizetype unfinished = UnfinishedTail(data);
  pending_ = data.right(unfinished);
  data.chop(unfinished);
  // Every piece is decoded whole, and EF BB BF is U+FEFF wherever it comes: a serial line has no
  // byte order mark to drop (QString::fromUtf8 drops one at the start of each piece).
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QString decoded = decoder.decode(data);
  QString shown;
  shown.reserve(decoded.size());
  for (const QChar c : decoded) {
    const char16_t unit = c.unicode();
    if (unit == u'\n') {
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
  pending_.clear();
  after_cr_ = false;
}
