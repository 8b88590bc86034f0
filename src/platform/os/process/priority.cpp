#include "platform/os/process/priority.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace os {

namespace {

// The steps between priorities, shared by classes and threads.
constexpr int kStepLow = 10;     // below normal class, lowest thread
constexpr int kStepLower = 5;    // below normal thread
constexpr int kStepHigher = -5;  // above normal class and thread
constexpr int kStepHigh = -10;   // high class, highest thread

struct ThreadLevel {
  int priority;
  bool absolute;  // value is a nice value of its own, not a step from the process's
  int value;
};

// In the order a tie is decided: normal first, then outwards.
constexpr std::array<ThreadLevel, 7> kThreadLevels{{
    {THREAD_PRIORITY_NORMAL, false, 0},
    {THREAD_PRIORITY_BELOW_NORMAL, false, kStepLower},
    {THREAD_PRIORITY_ABOVE_NORMAL, false, kStepHigher},
    {THREAD_PRIORITY_LOWEST, false, kStepLow},
    {THREAD_PRIORITY_HIGHEST, false, kStepHigh},
    {THREAD_PRIORITY_IDLE, true, kLowestNice},
    {THREAD_PRIORITY_TIME_CRITICAL, true, kHighestNice},
}};

int ClampNice(int nice) {
  return std::clamp(nice, kHighestNice, kLowestNice);
}

int LevelNice(const ThreadLevel& level, int base_nice) {
  return ClampNice(level.absolute ? level.value : base_nice + level.value);
}

}  // namespace

std::optional<int> NiceForPriorityClass(DWORD creation_flags) {
  switch (creation_flags & kPriorityClasses) {
    case IDLE_PRIORITY_CLASS:
      return kLowestNice;
    case BELOW_NORMAL_PRIORITY_CLASS:
      return kStepLow;
    case NORMAL_PRIORITY_CLASS:
      return 0;
    case ABOVE_NORMAL_PRIORITY_CLASS:
      return kStepHigher;
    case HIGH_PRIORITY_CLASS:
      return kStepHigh;
    case REALTIME_PRIORITY_CLASS:
      return kHighestNice;
    default:
      return std::nullopt;
  }
}

std::optional<int> NiceForThreadPriority(int priority, int base_nice) {
  for (const ThreadLevel& level : kThreadLevels) {
    if (level.priority == priority) {
      return LevelNice(level, base_nice);
    }
  }
  return std::nullopt;
}

int ThreadPriorityForNice(int nice, int base_nice) {
  int best = THREAD_PRIORITY_NORMAL;
  int best_distance = -1;
  for (const ThreadLevel& level : kThreadLevels) {
    const int distance = std::abs(LevelNice(level, base_nice) - nice);
    if (best_distance < 0 || distance < best_distance) {
      best = level.priority;
      best_distance = distance;
    }
  }
  return best;
}

int SettleNice(int wanted, int current, const std::function<bool(int)>& try_set) {
  wanted = ClampNice(wanted);
  const int step = wanted < current ? 1 : -1;
  for (int value = wanted; value != current; value += step) {
    if (try_set(value)) {
      return value;
    }
  }
  return current;
}

}  // namespace os
