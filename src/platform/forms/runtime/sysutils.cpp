#include "platform/forms/runtime/sysutils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/os/core/winerror.h"
#include "platform/os/file/fileapi.h"
#include "platform/os/file/filestore.h"
#include "platform/os/file/userstore.h"
#include "platform/os/text/pathbytes.h"

Exception::Exception(UnicodeString message)
    : message_(std::move(message)), utf8_(os::ToUtf8(message_)) {}

void forms::SaveBytesToFile(const UnicodeString& path, std::string_view bytes) {
  const DWORD error = os::ReplaceFileAtomically(path, bytes);
  if (error != ERROR_SUCCESS) {
    throw EFCreateError(u"Cannot create file \"" + path + u"\". " + SysErrorMessage(error));
  }
}

bool forms::IsReadableFile(const UnicodeString& path) {
  const std::optional<std::string> bytes = os::PathToBytes(path);
  if (path.empty() || !bytes) {
    return false;
  }
  // Only a regular file is opened: opening a pipe could wait for a writer, opening a device could
  // change its state.
  struct stat st {};
  if (::stat(bytes->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  const int fd = ::open(bytes->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  // What was opened is what was looked at: the name may have been replaced meanwhile.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

UnicodeString ExtractFilePath(const UnicodeString& path) {
  const auto pos = path.rfind(PathDelim);
  return pos == UnicodeString::npos ? UnicodeString() : path.substr(0, pos + 1);
}

UnicodeString ExtractFileName(const UnicodeString& path) {
  const auto pos = path.rfind(PathDelim);
  return pos == UnicodeString::npos ? path : path.substr(pos + 1);
}

UnicodeString ChangeFileExt(const UnicodeString& path, const UnicodeString& ext) {
  const auto slash = path.rfind(PathDelim);
  const auto dot = path.rfind(u'.');
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) {
    return path + ext;
  }
  return path.substr(0, dot) + ext;
}

namespace {
bool StatMode(const UnicodeString& path, mode_t& mode) {
  struct stat st {};
  const std::optional<std::string> bytes = os::PathToBytes(path);
  std::string place;
  if (path.empty() || !bytes ||
      os::PlaceOfKeptFile(*bytes, os::StoreAccess::kRead, &place) != ERROR_SUCCESS ||
      ::stat(place.c_str(), &st) != 0) {
    return false;
  }
  mode = st.st_mode;
  return true;
}
}  // namespace

bool FileExists(const UnicodeString& path) {
  mode_t mode = 0;
  return StatMode(path, mode) && !S_ISDIR(mode);
}

bool DirectoryExists(const UnicodeString& path) {
  mode_t mode = 0;
  return StatMode(path, mode) && S_ISDIR(mode);
}

UnicodeString ExtractShortPathName(const UnicodeString& path) {
  const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) {
    return {};
  }
  UnicodeString buffer(needed, u'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), needed);
  if (length == 0 || length >= needed) {
    return {};
  }
  buffer.resize(length);
  return buffer;
}

std::optional<int> TryStrToInt(const UnicodeString& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' &&
             (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) {
    return std::nullopt;
  }
  long long value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit = -1;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    }
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * base + digit;
    // Hexadecimal spells the 32-bit pattern ($FFFFFFFF is -1); decimal must fit an int.
    if (value > (base == 16 ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1)) {
      return std::nullopt;
    }
  }
  if (base == 16) {
    value = static_cast<long long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
  }
  if (negative) {
    value = -value;
  }
  if (value > INT_MAX || value < INT_MIN) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

int StrToIntDef(const UnicodeString& text, int fallback) {
  return TryStrToInt(text).value_or(fallback);
}

UnicodeString IntToStr(long long value) {
  const std::string digits = std::to_string(value);
  return UnicodeString(digits.begin(), digits.end());
}

UnicodeString StringReplaceAll(const UnicodeString& text, const UnicodeString& from,
                               const UnicodeString& to) {
  if (from.empty()) {
    return text;
  }
  UnicodeString out;
  std::size_t start = 0;
  for (auto pos = text.find(from); pos != UnicodeString::npos; pos = text.find(from, start)) {
    out.append(text, start, pos - start);
    out += to;
    start = pos + from.size();
  }
  out.append(text, start, UnicodeString::npos);
  return out;
}
