// Whole-file reading and the atomic replacement of a file, shared by the INI object and the
// string list.
#pragma once

#include <optional>
#include <string>

#include "platform/os/text/ustring.h"

namespace forms {

// The file's bytes, or nothing when it is missing, a directory or cannot be read.
std::optional<std::string> ReadWholeFile(const UnicodeString& path);

// Replaces the file's contents with bytes: written to a new file beside it, flushed, then renamed
// over it, so that a crash leaves either the old or the new contents, never a mix. A link is
// followed and its target replaced; an existing file keeps its permissions. A file marked
// read-only (no write permission bit at all) is refused like any unwritable file or folder.
// Throws EFCreateError with the system's reason; the old file is then untouched.
void ReplaceFile(const UnicodeString& path, const std::string& bytes);

}  // namespace forms
