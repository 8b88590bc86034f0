/*
 * Reads and sets nice values by kernel thread id; setting begins with a read, so an unreachable
 * thread ends the call before any change is tried.
 */
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/process/priority.h"
#include "platform/os/process/threadnice.h"

namespace os {

pid_t CurrentThreadTid() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

bool ReadThreadNice(pid_t tid, int* nice) {
  // -1 is a valid nice value: only errno tells a failure apart.
  errno = 0;
  const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0) {
    return false;
  }
  *nice = value;
  return true;
}

std::optional<int> SetThreadNice(pid_t tid, int wanted) {
  int current = 0;
  if (!ReadThreadNice(tid, &current)) {
    return std::nullopt;
  }
  return SettleNice(wanted, current, [tid](int value) {
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), value) == 0;
  });
}

int ProcessNice() {
  int nice = 0;
  // The process id is also the first thread's id on Linux; a failed read gives 0, the default nice
  // value.
  return ReadThreadNice(::getpid(), &nice) ? nice : 0;
}

}  // namespace os
