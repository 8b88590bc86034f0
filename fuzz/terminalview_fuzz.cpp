// The serial terminal's received text (TerminalText): bytes from a peer, in pieces of any size,
// turned into the text its view shows. Checked:
//  - the text is exactly a reference's over the whole stream: UTF-8 decoded with each byte that
//    belongs to no well-formed character shown as one U+FFFD (a character still open at the end
//    may wait for the next piece: at most three bytes); CR LF, a lone CR and a lone LF each one
//    line end; the other C0 controls but tab, and DEL, as their control pictures;
//  - cutting the stream into pieces changes nothing (CR LF and characters cut apart included);
//  - no C0 control but the line feed and the tab reaches the view, nor DEL, nor a surrogate out
//    of its pair; the text is no longer (in UTF-16 units) than the bytes given; and after Reset
//    the object shows what a new one does.
//
// Input: the first byte seeds the piece sizes, the rest is the stream.
#include <QString>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "ReferenceUtf8.h"
#include "TerminalText.h"

namespace {

// The reference over the whole stream, every byte of it shown.
std::u16string Reference(std::string_view bytes) {
  std::u16string shown;
  bool after_cr = false;
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t code = 0;
    const std::size_t length = fuzzing::Utf8SequenceAt(bytes, i, &code);
    if (length == 0) {
      code = 0xFFFD;  // one for each byte that is no UTF-8
    }
    i += length == 0 ? 1 : length;
    if (code == u'\n') {
      if (!after_cr) {
        shown += u'\n';
      }
    } else if (code == u'\r') {
      shown += u'\n';
    } else if (code < 0x20 && code != u'\t') {
      shown += static_cast<char16_t>(0x2400 + code);
    } else if (code == 0x7F) {
      shown += u'\u2421';
    } else {
      fuzzing::AppendUtf16(code, &shown);
    }
    after_cr = code == u'\r';
  }
  return shown;
}

// Whether a control character other than the line feed and the tab is there, or a surrogate
// outside a pair.
bool Unsound(const QString& shown) {
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const char16_t unit = shown[i].unicode();
    if ((unit < 0x20 && unit != u'\n' && unit != u'\t') || unit == 0x7F) {
      return true;
    }
    if (QChar::isHighSurrogate(unit) && i + 1 < shown.size() &&
        QChar::isLowSurrogate(shown[i + 1].unicode())) {
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      return true;
    }
  }
  return false;
}

QString Whole(TerminalText& text, std::string_view stream) {
  return text.Take(stream.data(), stream.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view stream = fuzzing::AsView(data + 1, size - 1);

  // What the stream shows at once; a character it leaves open is shown by whatever follows, here
  // a letter that ends it.
  TerminalText whole;
  const QString at_once = Whole(whole, stream);
  const QString closed = at_once + Whole(whole, "Z");
  if (closed.toStdU16String() != Reference(std::string(stream) + "Z")) {
    std::abort();
  }
  // At most the three bytes of an unfinished character wait.
  if (!closed.startsWith(at_once) || closed.size() - at_once.size() > 4) {
    std::abort();
  }

  TerminalText pieces;
  QString in_pieces;
  unsigned seed = data[0];
  for (std::size_t pos = 0; pos < stream.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t run = std::min<std::size_t>(stream.size() - pos, (seed >> 16) % 6);
    in_pieces += pieces.Take(stream.data() + pos, run);  // an empty piece now and then, too
    pos += run;
  }
  if (in_pieces != at_once) {
    std::abort();
  }
  if (Unsound(at_once) || static_cast<std::size_t>(at_once.size()) > stream.size()) {
    std::abort();
  }

  // Whatever the stream left half-done, Reset starts afresh.
  pieces.Reset();
  TerminalText fresh;
  if (Whole(pieces, stream) != Whole(fresh, stream)) {
    std::abort();
  }
  return 0;
}
