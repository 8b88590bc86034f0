// Nice values of single threads. Linux keeps the nice value per thread (setpriority with
// PRIO_PROCESS and a thread id), and a new thread or child starts with its creator's.
#pragma once

#include <sys/types.h>

#include <optional>

namespace os {

// The kernel's id of the calling thread.
pid_t CurrentThreadTid();

// The nice value of thread tid; false when the thread cannot be asked (it has gone).
bool ReadThreadNice(pid_t tid, int* nice);

// Gives thread tid the nice value nearest to wanted that it may take (SettleNice) and returns the
// value it has afterwards; nothing when the thread cannot be reached. The caller sees to it that
// tid still names the thread it means.
std::optional<int> SetThreadNice(pid_t tid, int wanted);

// The nice value of the process: that of its first thread.
int ProcessNice();

}  // namespace os
