// The framework's basic helpers: the exception classes and the file-name and number helpers.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/text/ustring.h"

// Base of the framework's exceptions. Message() is what the standard error box shows.
class Exception : public std::exception {
 public:
  explicit Exception(UnicodeString message);
  const UnicodeString& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  UnicodeString message_;
  std::string utf8_;
};

// A file could not be created for writing, or opened for reading.
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};
// A property or a component's operation failed; the serial component raises it for every failure
// it reports.
class EPropertyError : public Exception {
 public:
  using Exception::Exception;
};
// A text could not be converted to the charset a file is written in.
class EEncodingError : public Exception {
 public:
  using Exception::Exception;
};
// An index outside a string list, or a change it refused.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};
// A window refused to store more (a list box out of memory for a string).
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

namespace forms {

// Replaces the file's contents with bytes atomically (os::ReplaceFileAtomically). Throws
// EFCreateError with the system's reason when it cannot be written; the old file is then untouched.
void SaveBytesToFile(const UnicodeString& path, std::string_view bytes);

// True for a regular file (following links) that this process can open for reading; false for a
// folder, a device, a pipe or a socket, a file it may not read, nothing at all, and a path that
// cannot be named in the locale's charset. Opens nothing that could block or change a device.
bool IsReadableFile(const UnicodeString& path);

}  // namespace forms

inline constexpr char16_t PathDelim = u'/';

// The path up to and including its last separator; empty when it has none.
UnicodeString ExtractFilePath(const UnicodeString& path);
// The part after the last separator.
UnicodeString ExtractFileName(const UnicodeString& path);
// Replaces the extension of the file name (from its last dot) with ext, which includes its dot.
UnicodeString ChangeFileExt(const UnicodeString& path, const UnicodeString& ext);
// True for an existing file (following links), false for a directory or nothing.
bool FileExists(const UnicodeString& path);
bool DirectoryExists(const UnicodeString& path);
// The short (8.3) form of an existing path through GetShortPathNameW, asked for at the length it
// needs rather than cut at MAX_PATH; empty when there is none.
UnicodeString ExtractShortPathName(const UnicodeString& path);

// Decimal with an optional sign, or hexadecimal after "0x", "0X" or "$" (also after a sign).
// Leading and trailing text or an out-of-range value makes it fail.
std::optional<int> TryStrToInt(const UnicodeString& text);
int StrToIntDef(const UnicodeString& text, int fallback);
UnicodeString IntToStr(long long value);

// Every occurrence of from in text replaced by to, left to right, case counting.
UnicodeString StringReplaceAll(const UnicodeString& text, const UnicodeString& from,
                               const UnicodeString& to);
