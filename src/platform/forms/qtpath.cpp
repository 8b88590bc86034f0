#include "qtpath.h"

#include <QByteArray>
#include <QFile>
#include <string>

#include "platform/os/text/pathbytes.h"

namespace forms {

std::optional<QString> ToQtPath(const UnicodeString& path) {
  const std::optional<std::string> bytes = os::PathToBytes(path);
  if (!bytes) {
    return std::nullopt;
  }
  return QFile::decodeName(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
}

UnicodeString FromQtPath(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return os::BytesToPath(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::optional<UnicodeString> FromLocalFileUrl(const QUrl& url) {
  if (!url.isLocalFile()) {
    return std::nullopt;
  }
  // The percent-encoded path holds the name's bytes exactly; toLocalFile would read them as UTF-8
  // and turn any other byte into U+FFFD.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return os::BytesToPath(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace forms
