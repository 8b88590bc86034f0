// Priorities of processes and threads as nice values: the one mapping that CreateProcessW's
// priority classes and SetThreadPriority share. Pure: nothing here asks the system.
//
// Linux schedules every thread by its own nice value (-20 highest .. 19 lowest), so both kinds of
// priority become nice values. A priority class is absolute (idle 19, below normal 10, normal 0,
// above normal -5, high -10, real time -20). A thread priority is relative to the process's own
// nice value, as on Windows it is relative to the process's class: the same steps apart (lowest
// +10, below normal +5, above normal -5, highest -10), except idle (19) and time critical (-20),
// which are absolute there too.
#pragma once

#include <functional>
#include <optional>

#include "platform/os/core/wintypes.h"

// Priority classes among CreateProcessW's creation flags (documented values).
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
inline constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
inline constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
inline constexpr DWORD REALTIME_PRIORITY_CLASS = 0x00000100;
inline constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;
inline constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000;

// Thread priorities (documented values).
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
// What GetThreadPriority returns when it fails.
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

namespace os {

// Every priority class bit.
inline constexpr DWORD kPriorityClasses = IDLE_PRIORITY_CLASS | BELOW_NORMAL_PRIORITY_CLASS |
                                          NORMAL_PRIORITY_CLASS | ABOVE_NORMAL_PRIORITY_CLASS |
                                          HIGH_PRIORITY_CLASS | REALTIME_PRIORITY_CLASS;

inline constexpr int kHighestNice = -20;
inline constexpr int kLowestNice = 19;

// The nice value of the one priority class among the flags; nothing when the flags name none.
// Several classes at once are the caller's to refuse (CreateProcessW does).
std::optional<int> NiceForPriorityClass(DWORD creation_flags);

// The nice value of a thread priority in a process whose own nice value is base_nice, kept within
// -20..19; nothing for a value that is not one of the THREAD_PRIORITY_* above.
std::optional<int> NiceForThreadPriority(int priority, int base_nice);

// The thread priority whose nice value lies nearest to nice (the one nearer to normal on a tie),
// so that a value the system only let come close reads back as the priority it came close to.
int ThreadPriorityForNice(int nice, int base_nice);

// Settles a thread on the nice value nearest to wanted that it may take. try_set(value) asks the
// system for one value and tells whether it took; values are tried from wanted towards current
// (raising a nice value is always allowed, lowering it only as far as privileges and RLIMIT_NICE
// permit). Returns the value set, or current when none took.
int SettleNice(int wanted, int current, const std::function<bool(int)>& try_set);

}  // namespace os
