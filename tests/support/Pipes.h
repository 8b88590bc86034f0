// Pipes and descriptors as handles, for giving a started process standard handles in a test.
#pragma once

#include "platform/os/core/uniquefd.h"
#include "platform/os/core/wintypes.h"

namespace testing_support {

// Takes ownership of fd and names it by a new handle, as a pipe end or a port is named; the
// handle's CloseHandle closes the descriptor.
HANDLE HandleForFd(int fd);

struct Pipe {
  os::UniqueFd read;
  os::UniqueFd write;
};

// A pipe whose ends are closed on exec; both ends invalid when the system refuses one.
Pipe MakePipe();

}  // namespace testing_support
