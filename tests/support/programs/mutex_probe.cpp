// Test helper: looks at a named mutex from a process of its own.
//   sorix-mutex-probe FOLDER open NAME    exit 0 when OpenMutexW finds it, 3 when it does not
//   sorix-mutex-probe FOLDER create NAME  exit 0 when CreateMutexW made it, 4 when it existed
//   sorix-mutex-probe FOLDER hold NAME    creates it, writes "ready\n" to standard output and
//                                          holds it until standard input ends
// FOLDER is the lock-file folder (the test pins the same one), or shared-temp:PATH for the user's
// own runtime folder with PATH standing for /tmp. Exit 1 on any other failure.
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/userfolders.h"
#include "platform/os/sync/mutex.h"
#include "platform/os/text/ustring.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    return 1;
  }
  const std::string folder = argv[1];
  constexpr std::string_view kSharedTemp = "shared-temp:";
  if (folder.starts_with(kSharedTemp)) {
    os::SetSharedTempFolderForTesting(folder.substr(kSharedTemp.size()));
  } else {
    os::SetMutexFolderForTesting(folder);
  }
  const std::string mode = argv[2];
  const std::u16string name = os::FromUtf8(argv[3]);
  if (mode == "open") {
    HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (handle == nullptr) {
      return GetLastError() == ERROR_FILE_NOT_FOUND ? 3 : 1;
    }
    CloseHandle(handle);
    return 0;
  }
  if (mode == "create" || mode == "hold") {
    HANDLE handle = CreateMutexW(nullptr, TRUE, name.c_str());
    if (handle == nullptr) {
      return 1;
    }
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (mode == "hold") {
      const char ready[] = "ready\n";
      if (::write(1, ready, std::strlen(ready)) < 0) {
        return 1;
      }
      char buffer[64];
      while (::read(0, buffer, sizeof buffer) > 0) {
      }
    }
    CloseHandle(handle);
    return existed ? 4 : 0;
  }
  return 1;
}
