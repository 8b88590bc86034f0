// Paths between the framework and Qt. Qt 6 knows a file by the bytes QFile::encodeName gives;
// those bytes are what os::PathToBytes and os::BytesToPath (the one way between a path and its
// bytes) work on, so a path means the same file on both sides.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include "platform/os/text/ustring.h"

namespace forms {

// The path as Qt names the same file; nothing when it has no bytes here (PathToBytes fails).
std::optional<QString> ToQtPath(const UnicodeString& path);
// The path of a file as Qt names it.
UnicodeString FromQtPath(const QString& path);
// The path of a local file URL (as a drop brings it), taken from the URL's own bytes, so that a
// name that is not UTF-8 arrives unchanged. Nothing for a URL that is no file of this machine
// (not valid; another scheme; a host other than none, "localhost" or the machine's own name) or
// whose path is not absolute or holds a zero byte.
std::optional<UnicodeString> FromLocalFileUrl(const QUrl& url);

}  // namespace forms
