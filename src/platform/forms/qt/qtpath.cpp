#include "platform/forms/qt/qtpath.h"

#include <QByteArray>
#include <QFile>
#include <QSysInfo>
#include <string>

#include "platform/os/text/pathbytes.h"

namespace forms {

namespace {

// Whether a file URL's host is this machine: none, "localhost" or the machine's own name. Any
// other host's file is not here, even when a file of the same path is.
bool NamesThisMachine(const QString& host) {
  return host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
         host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

}  // namespace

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
  // A URL that Qt could not read (a host it cannot make sense of, above all) reports an empty
  // host: it is refused with the other hosts.
  if (!url.isValid() || !url.isLocalFile() || !NamesThisMachine(url.host())) {
    return std::nullopt;
  }
  // The percent-encoded path holds the name's bytes exactly; toLocalFile would read them as UTF-8
  // and turn any other byte into U+FFFD.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  // A relative path would be taken from the working folder, and a zero byte would end the name
  // early: either names some other file.
  if (!bytes.startsWith('/') || bytes.contains('\0')) {
    return std::nullopt;
  }
  return os::BytesToPath(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace forms
