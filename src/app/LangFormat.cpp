/*
 * Builds the result in one pass from left to right; inserted arguments are not scanned again, so a
 * "%s" inside one stays as it is.
 */
#include "LangFormat.h"

UnicodeString LangFormat(const UnicodeString& text, std::span<const UnicodeString> args) {
  UnicodeString out;
  out.reserve(text.size());
  std::size_t next_arg = 0;
  // With the single argument "A", the text "%%s %s %s" gives "%s A %s".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A percent sign at the very end has no conversion after it and is copied.
    if (c != u'%' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const char16_t conversion = text[i + 1];
    if (conversion == u'%') {
      out += u'%';
      ++i;
    } else if (conversion == u's' && next_arg < args.size()) {
      out += args[next_arg++];
      ++i;
    } else {
      out += c;  // not ours to interpret: keep the percent sign and go on with what follows
    }
  }
  return out;
}

UnicodeString LangFormat(const UnicodeString& text, std::initializer_list<UnicodeString> args) {
  return LangFormat(text, std::span<const UnicodeString>(args.begin(), args.size()));
}
