// URLs of dropped files (forms::FromLocalFileUrl). Checked:
//  - a URL that is no local file is refused: another scheme, or a file URL that names another
//    host (only none, "localhost" and this machine's own name are this machine);
//  - whatever is accepted is an absolute path without a zero character, and it is exactly the
//    path of the URL's percent-decoded path bytes (the reference decodes them itself);
//  - a path turned into a file URL, as a file manager writes one (every byte but the unreserved
//    ones and "/" percent-encoded; with no host, "localhost" or none at all), comes back as the
//    same path, also when Qt makes the URL from the name; the same path under another host or
//    another scheme is refused.
//
// Input: the first byte chooses the charset of the paths (FuzzInput.h); then a URL as a drop
// brings it, 0x01, and the bytes of a path.
#include <QByteArray>
#include <QFile>
#include <QSysInfo>
#include <QUrl>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "ReferenceUtf8.h"
#include "platform/forms/qt/qtpath.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/pathbytes.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// "%HH" to its byte; a percent sign that starts no such triple stays.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string PercentEncoded(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~' || byte == '/';
    if (plain) {
      out += c;
    } else {
      out += {'%', kDigits[byte / 16], kDigits[byte % 16]};
    }
  }
  return out;
}

bool IsThisMachine(const QString& host) {
  return host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
         host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

std::optional<UnicodeString> Reference(const QUrl& url) {
  if (!url.isValid() || url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0 ||
      !IsThisMachine(url.host())) {
    return std::nullopt;
  }
  const std::string bytes = PercentDecoded(url.path(QUrl::FullyEncoded).toStdString());
  if (bytes.empty() || bytes.front() != '/' || bytes.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return os::BytesToPath(bytes);
}

QUrl Parsed(const std::string& encoded) {
  return QUrl::fromEncoded(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())));
}

void CheckDroppedUrl(std::string_view encoded) {
  const QUrl url = Parsed(std::string(encoded));
  const std::optional<UnicodeString> path = forms::FromLocalFileUrl(url);
  if (path != Reference(url)) {
    std::abort();
  }
  if (path &&
      (path->empty() || path->front() != u'/' || path->find(u'\0') != UnicodeString::npos)) {
    std::abort();
  }
}

void CheckRoundTrip(std::string bytes) {
  // A name holds no zero byte, and a dropped file's path is absolute.
  std::erase(bytes, '\0');
  bytes.insert(0, 1, '/');
  const UnicodeString path = os::BytesToPath(bytes);
  const std::string encoded = PercentEncoded(bytes);
  // (Without an authority the path cannot begin with "//": that would start one.)
  const bool unc_like = bytes.starts_with("//");
  for (const char* prefix : {"file://", "file://localhost", "file:"}) {
    if ((!unc_like || prefix[5] == '/') &&
        forms::FromLocalFileUrl(Parsed(prefix + encoded)) != path) {
      std::abort();
    }
  }
  for (const char* prefix : {"file://fileserver.invalid", "http://localhost", "smb://host"}) {
    if (forms::FromLocalFileUrl(Parsed(prefix + encoded)).has_value()) {
      std::abort();
    }
  }
  // Qt's own URL of the name, where Qt reads the bytes as they are (UTF-8); Qt takes a leading
  // "//" for a host.
  if (!unc_like && os::AnsiCharset() == "UTF-8" && fuzzing::IsWellFormedUtf8(bytes)) {
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(bytes)));
    if (forms::FromLocalFileUrl(url) != path) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  os::SetAnsiCharsetForTesting(fuzzing::CharsetChosenBy(data[0]));
  const auto pieces = fuzzing::Pieces(fuzzing::AsView(data + 1, size - 1), '\x01');
  CheckDroppedUrl(pieces[0]);
  if (pieces.size() > 1) {
    CheckRoundTrip(std::string(pieces[1]));
  }
  return 0;
}
