// Whole files: reading one, and replacing one's contents atomically. The settings file and the
// batch file are saved through here. Both go through the per-user store (userstore.h): the files
// the tool keeps beside its executable are read from and written to the store when the
// executable's folder may not be written.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/core/wintypes.h"
#include "platform/os/text/ustring.h"

namespace os {

// Reads the whole of a regular file. ERROR_SUCCESS with *bytes, or the Win32 code of the failure
// with *bytes empty: ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND (missing), ERROR_DIRECTORY (a
// folder), ERROR_ACCESS_DENIED (no read permission, or something other than a regular file: a
// FIFO, a device or a socket is never opened for reading, so the call never waits for a writer),
// the code of an I/O error, ... Blocks until the end of the file.
DWORD ReadWholeFile(const UnicodeString& path, std::string* bytes);

// Replaces the file's contents with bytes: written to a new file beside it, flushed, renamed over
// it, and the folder synced, so that a crash leaves either the old or the new contents, never a
// mix. Links are followed and their target written, also when it does not exist yet; an existing
// file keeps its permissions; a new one gets 0666 less the umask (the process's umask is never
// changed). What saves of the same file by processes that have ended left behind is removed.
// ERROR_SUCCESS, or the Win32 code of the failure, and the old file is then untouched and nothing
// stays behind: ERROR_ACCESS_DENIED for a file or folder that may not be written (also a file
// marked read-only, with no write permission bit at all, whoever asks, and anything other than a
// regular file), ERROR_DIRECTORY when the path is a folder, ERROR_PATH_NOT_FOUND when a folder on
// the way is a file, ERROR_FILE_NOT_FOUND when the folder is missing, ...
DWORD ReplaceFileAtomically(const UnicodeString& path, std::string_view bytes);

}  // namespace os
