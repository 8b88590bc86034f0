// The per-user store: a folder of the user's own that takes the files the tool keeps beside its
// executable (its settings file, Update.bat, lpcsp.exe) when the executable's folder may not be
// written by this user, as happens to a system-wide install. Writes of those names go to the store
// and reads look there first, so the tool's own code keeps naming them beside the executable.
//
// Only those three names, and only in the executable's own folder (the same folder by identity,
// whatever the spelling of its path), are redirected; every other path is used as it is. While the
// executable's folder may be written, nothing is redirected at all.
#pragma once

#include <string>

#include "platform/os/core/wintypes.h"

namespace os {

enum class StoreAccess {
  kRead,   // the file is looked at, read or started
  kWrite,  // the file is created or replaced
};

// The store's path: $XDG_DATA_HOME/sorixupdater when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/sorixupdater; empty when there is no home folder either.
std::string UserStoreFolder();

// The path a call on path (native bytes) is to use, in *place. ERROR_SUCCESS with:
//  - path unchanged when it names none of the kept files, or the executable's folder may be
//    written by this user;
//  - kRead: the store's entry of that name when the store holds one, else path unchanged (what an
//    administrator put beside the executable is still found);
//  - kWrite: the store's entry of that name. A missing store is made (0700, and missing folders
//    on its way 0700, as the user's data folders are made).
// The store is used only when it is a folder (not a link) that this user owns and nobody else may
// write to: a read then passes it over, and a write fails with ERROR_ACCESS_DENIED, so that a
// folder another user planted in its place never receives the user's files nor lends them a
// programmer to start. A write fails with ERROR_PATH_NOT_FOUND when there is no home folder, or
// with the error that kept the store from being made.
DWORD PlaceOfKeptFile(const std::string& path, StoreAccess access, std::string* place);

}  // namespace os
