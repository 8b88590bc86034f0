// The user's own folders: the home folder, and the private runtime folder, where processes of one
// user meet by name (the named mutexes' lock files, the single-instance socket, the console-start
// socket) and where no other user may take a name first, stand a folder or a link of their own in
// the folder's place, or look in.
#pragma once

#include <optional>
#include <string>

#include "platform/os/core/uniquefd.h"
#include "platform/os/core/wintypes.h"

namespace os {

// The user's home folder: $HOME when it is an absolute path, else the password database's entry
// for this user; empty when neither gives one.
std::string UserHomeFolder();

// Opens path as a private folder of this user: the last part of the path is no link (it is not
// followed), it is a folder, this process's user owns it and its mode is 0700, so nobody else may
// enter or change it. ERROR_SUCCESS; ERROR_PATH_NOT_FOUND when nothing is there;
// ERROR_ACCESS_DENIED for anything else that is there (a link, another user's folder, one that
// others may enter, a file).
DWORD OpenPrivateFolder(const std::string& path, UniqueFd* folder);

// Opens the user's private runtime folder and gives its path: the first of these that is a
// private folder as above (or, where said, can be made one):
//  1. $XDG_RUNTIME_DIR, when it is an absolute path (the session's own folder);
//  2. sorix-runtime-<host> in the user's cache folder ($XDG_CACHE_HOME when it is an absolute
//     path, else ~/.cache), made 0700 when missing, the cache folder as well. The host's name
//     keeps apart machines that share a home folder, since locks taken on a network file system
//     reach every machine that mounts it;
//  3. in the shared temporary folder (/tmp), the first of sorix-runtime-<uid>,
//     sorix-runtime-<uid>.1, ... sorix-runtime-<uid>.15 that is this user's private folder, else
//     the first of them that can be made. A name another user holds, or a link, is passed over,
//     so nobody can keep the user out by taking the name first; a folder of the user's, once
//     made, is found again by every later call whatever is planted around it.
// ERROR_SUCCESS, or the error that left the last of them unusable. Blocks only on the file system.
DWORD OpenPrivateRuntimeFolder(UniqueFd* folder, std::string* path);

// Test hook: the shared temporary folder of step 3 (/tmp unless a test says); an empty optional
// returns to /tmp.
void SetSharedTempFolderForTesting(std::optional<std::string> folder);

}  // namespace os
