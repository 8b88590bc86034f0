// Named mutexes: CreateMutexW, OpenMutexW, ReleaseMutex (and WaitForSingleObject, waitable.h).
//
// A named mutex exists across processes of the same user for as long as some handle to it is
// open. Each name has a lock file in the user's private runtime folder (userfolders.h: a folder
// that no other user can take or look into, whatever they plant where it would be). Every open
// handle keeps a shared flock on the file; a mutex exists exactly when that lock is held, so the
// kernel ends it with the last process that held it, crashed or not. The files themselves stay
// (they are empty and cost nothing).
//
// Ownership (initial ownership, WaitForSingleObject, ReleaseMutex) is tracked within this process
// only: it orders threads of this process, not other processes. A thread that ends while owning
// the mutex abandons it: the next wait gets WAIT_ABANDONED and the ownership.
//
// Names: "Local\" is dropped (the per-user namespace is the only one); any other text, "Global\"
// included, is part of the name. Names are case-sensitive, at most MAX_PATH characters
// (ERROR_FILENAME_EXCED_RANGE beyond). A null or empty name makes an unnamed mutex of this process.
#pragma once

#include <optional>
#include <string>

#include "platform/os/core/securityattributes.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/text/ustring.h"

inline constexpr DWORD MUTEX_MODIFY_STATE = 0x00000001;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

// Creates the mutex, or opens it when it exists (then the last error is ERROR_ALREADY_EXISTS and
// bInitialOwner is ignored; otherwise the last error is ERROR_SUCCESS). The handle has
// MUTEX_ALL_ACCESS. Null with the last error set on failure.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);

// Opens an existing mutex with the given access (SYNCHRONIZE to wait, MUTEX_MODIFY_STATE to
// release). Null with ERROR_FILE_NOT_FOUND when no process holds it. bInheritHandle is ignored.
HANDLE OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);

// Gives up one level of the calling thread's ownership. FALSE with ERROR_NOT_OWNER when the
// calling thread does not own it.
BOOL ReleaseMutex(HANDLE hMutex);

namespace os {

// The lock file name for a mutex name: "Local\" dropped, then "sorix-mutex-", the name with
// every character outside [A-Za-z0-9_-] escaped (%XX below 0x80, %uXXXX for each UTF-16 unit
// above), and ".lock". A long name is cut and completed by a 64-bit hash of the whole name.
// Distinct names give distinct files; the result never holds '/' and never starts with '.'.
std::string MutexLockFileName(std::u16string_view name);

// Opens the private per-user folder of the lock files (described above), for things that live
// beside a mutex. ERROR_SUCCESS, or the error that made it unusable.
DWORD OpenMutexFolder(UniqueFd* folder);

// Pins the folder of the lock files (tests). It must be a private folder of the user all the same
// (OpenPrivateFolder). An empty optional returns to the user's runtime folder.
void SetMutexFolderForTesting(std::optional<std::string> folder);

}  // namespace os
