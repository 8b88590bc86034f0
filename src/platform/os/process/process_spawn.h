// The one place where a child process comes to life: posix_spawn with the descriptor, directory,
// signal and priority set-up that CreateProcessW and the batch runner need.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/core/fdobject.h"
#include "platform/os/core/wintypes.h"

namespace os {

struct StdStream {
  enum class Kind {
    kInherit,  // the caller's own descriptor of that number (/dev/null when it is closed)
    kNull,     // /dev/null
    kFd,       // a duplicate of fd
  };
  Kind kind = Kind::kInherit;
  int fd = -1;
};

struct SpawnRequest {
  std::string program;            // path to execute; absolute when a working directory is given
  std::vector<std::string> argv;  // argv[0] included
  std::optional<std::vector<std::string>> environment;  // "NAME=value"; nothing: the caller's
  std::optional<std::string> working_directory;
  std::array<StdStream, 3> streams{};
  std::optional<int> nice;  // nothing: the caller's own
  bool new_process_group = false;
  // A terminal's path: the child leads a new session, and opens the terminal on 0, 1 and 2 as
  // its controlling terminal, as a program in a terminal window runs. `streams` and
  // `new_process_group` are then not used.
  std::optional<std::string> controlling_terminal;
};

struct SpawnedChild {
  pid_t pid = -1;
  UniqueFd pidfd;
};

// Starts the program. Returns ERROR_SUCCESS and the child, or the Win32 code of the failure
// (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY when processes or memory
// run out, ...). The child gets only descriptors 0, 1 and 2, default signal handling and an empty
// signal mask.
DWORD SpawnProcess(const SpawnRequest& request, SpawnedChild* child);

}  // namespace os
