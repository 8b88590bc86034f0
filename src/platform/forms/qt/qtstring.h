// Conversions between the framework's UTF-16 strings and Qt's. Both are UTF-16, so nothing is
// lost either way.
#pragma once

#include <QString>

#include "platform/os/text/ustring.h"

namespace forms {

inline QString ToQString(const UnicodeString& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline UnicodeString FromQString(const QString& text) {
  return UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                       static_cast<std::size_t>(text.size()));
}

// Text for a window title. Qt reads "[*]" in a title as the place of the modified mark; doubled,
// it shows as written.
inline QString ToWindowTitle(const UnicodeString& text) {
  QString title = ToQString(text);
  title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  return title;
}

}  // namespace forms
