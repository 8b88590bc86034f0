// Points descriptor 0 of this process at /dev/null for one scope, so that children that inherit
// it (a batch file's PAUSE) never wait for a key on the terminal the tests were started from.
#pragma once

#include "platform/os/core/uniquefd.h"

namespace testing_support {

class ScopedNullStdin {
 public:
  ScopedNullStdin();
  ~ScopedNullStdin();
  ScopedNullStdin(const ScopedNullStdin&) = delete;
  ScopedNullStdin& operator=(const ScopedNullStdin&) = delete;

 private:
  os::UniqueFd saved_;
};

}  // namespace testing_support
