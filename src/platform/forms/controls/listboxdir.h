// The names that a list box's LB_DIR lists: the entries of one folder whose names match a
// wildcard and whose attributes the DDL_* flags ask for.
#pragma once

#include <string_view>
#include <vector>

#include "platform/os/core/wintypes.h"
#include "platform/os/text/ustring.h"

namespace forms {

// path: a folder and a wildcard pattern ("/var/log/*.log"; relative to the current folder when
// it does not begin with "/"; a path ending in "/" lists the whole folder). The pattern matches
// as the shell's wildcards do (* and ?, case significant).
//
// Each entry has attributes as this platform gives them: a folder is DDL_DIRECTORY, a name
// beginning with "." DDL_HIDDEN, an entry without any write permission bit DDL_READONLY,
// anything neither a regular file nor a folder (a device, pipe or socket, or a link to nothing)
// DDL_SYSTEM, and every regular file DDL_ARCHIVE (there is no archive bit, so every file counts
// as changed since the last backup). An entry is listed when each of its restricting attributes
// (read-only, hidden, system, folder) is asked for; with DDL_EXCLUSIVE it must also have one of
// the attributes asked for. Folders are listed as "[name]", "[..]" among them for the folder above
// (not in the root). There are no drive letters, so DDL_DRIVES adds nothing.
//
// Names in the order the folder gives them (byte order). ERROR_SUCCESS with the names (perhaps
// none); otherwise the Win32 code with none: ERROR_PATH_NOT_FOUND or ERROR_FILE_NOT_FOUND for a
// missing folder, ERROR_ACCESS_DENIED for one that cannot be read, ERROR_INVALID_PARAMETER for an
// empty path or one the file system's charset cannot hold.
DWORD ListFolderForListBox(std::u16string_view path, WPARAM attributes,
                           std::vector<UnicodeString>* names);

}  // namespace forms
