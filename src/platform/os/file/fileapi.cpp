/*
 * Finds where the file of a path really lies, checks with stat that something is there, and hands
 * that path back under the Win32 length convention.
 */
#include "platform/os/file/fileapi.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/os/core/winerror.h"
#include "platform/os/file/userstore.h"
#include "platform/os/text/pathbytes.h"

DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
  if (lpszLongPath == nullptr || *lpszLongPath == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string path(lpszLongPath);  // a copy: the output may overwrite the input
  const auto native = os::PathToBytes(path);
  if (!native) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // A file kept in the per-user store is named by the place it really has.
  std::string place;
  if (const DWORD error = os::PlaceOfKeptFile(*native, os::StoreAccess::kRead, &place);
      error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  struct stat st {};
  if (::stat(place.c_str(), &st) != 0) {
    SetLastError(os::ErrorFromErrno(errno));
    return 0;
  }
  // An unmoved path comes back as the caller's own text, not converted to bytes and back.
  const std::u16string result = place == *native ? path : os::BytesToPath(place);
  const auto length = static_cast<DWORD>(result.size());
  // Equality is too small as well, since the terminator needs a place: a length of 10 fits
  // cchBuffer 11, while 10 returns 11.
  if (lpszShortPath == nullptr || cchBuffer <= length) {
    return length + 1;
  }
  std::copy(result.begin(), result.end(), lpszShortPath);
  lpszShortPath[length] = u'\0';
  return length;
}
