/*
 * Keeps a duplicate of descriptor 0, numbered 3 or higher and closed on exec, to put back when the
 * scope ends.
 */
#include "ScopedNullStdin.h"

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

ScopedNullStdin::ScopedNullStdin() : saved_(::fcntl(0, F_DUPFD_CLOEXEC, 3)) {
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::dup2(null, 0);
  ::close(null);
}

ScopedNullStdin::~ScopedNullStdin() {
  if (saved_.Valid()) {
    ::dup2(saved_.Get(), 0);
  } else {
    ::close(0);
  }
}

}  // namespace testing_support
