#include "platform/os/process/priority.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

namespace {

TEST(PriorityClass, EachClassHasItsNiceValue) {
  struct Case {
    DWORD flags;
    std::optional<int> nice;
  };
  const Case cases[] = {
      {IDLE_PRIORITY_CLASS, 19},
      {BELOW_NORMAL_PRIORITY_CLASS, 10},
      {NORMAL_PRIORITY_CLASS, 0},
      {ABOVE_NORMAL_PRIORITY_CLASS, -5},
      {HIGH_PRIORITY_CLASS, -10},
      {REALTIME_PRIORITY_CLASS, -20},
      {0, std::nullopt},
      // Other creation flags beside the class do not change it.
      {CREATE_SUSPENDED | HIGH_PRIORITY_CLASS, -10},
      {CREATE_SUSPENDED, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::NiceForPriorityClass(c.flags), c.nice) << std::hex << c.flags;
  }
}

TEST(ThreadPriority, StepsFromTheProcessNiceValueAndStaysInRange) {
  struct Case {
    int priority;
    int base;
    std::optional<int> nice;
  };
  const Case cases[] = {
      {THREAD_PRIORITY_NORMAL, 0, 0},
      {THREAD_PRIORITY_BELOW_NORMAL, 0, 5},
      {THREAD_PRIORITY_LOWEST, 0, 10},
      {THREAD_PRIORITY_ABOVE_NORMAL, 0, -5},
      {THREAD_PRIORITY_HIGHEST, 0, -10},
      {THREAD_PRIORITY_IDLE, 0, 19},
      {THREAD_PRIORITY_TIME_CRITICAL, 0, -20},
      // Relative to a process started with a nice value of its own; idle and time critical are
      // absolute.
      {THREAD_PRIORITY_NORMAL, 4, 4},
      {THREAD_PRIORITY_LOWEST, 4, 14},
      {THREAD_PRIORITY_HIGHEST, 4, -6},
      {THREAD_PRIORITY_IDLE, 4, 19},
      {THREAD_PRIORITY_TIME_CRITICAL, 4, -20},
      // Kept within -20..19.
      {THREAD_PRIORITY_LOWEST, 15, 19},
      {THREAD_PRIORITY_HIGHEST, -15, -20},
      // Not a thread priority.
      {3, 0, std::nullopt},
      {-3, 0, std::nullopt},
      {THREAD_PRIORITY_ERROR_RETURN, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::NiceForThreadPriority(c.priority, c.base), c.nice)
        << "priority " << c.priority << " base " << c.base;
  }
}

TEST(ThreadPriority, ReadsBackWhatWasSet) {
  const int priorities[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,
                            THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                            THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                            THREAD_PRIORITY_TIME_CRITICAL};
  for (const int base : {0, -3, 2}) {
    for (const int priority : priorities) {
      const int nice = *os::NiceForThreadPriority(priority, base);
      EXPECT_EQ(os::ThreadPriorityForNice(nice, base), priority)
          << "priority " << priority << " base " << base;
    }
  }
}

TEST(ThreadPriority, ANiceValueBetweenReadsAsTheNearestPriority) {
  struct Case {
    int nice;
    int base;
    int priority;
  };
  const Case cases[] = {
      {1, 0, THREAD_PRIORITY_NORMAL},
      {3, 0, THREAD_PRIORITY_BELOW_NORMAL},
      {-3, 0, THREAD_PRIORITY_ABOVE_NORMAL},
      {-14, 0, THREAD_PRIORITY_HIGHEST},
      {-16, 0, THREAD_PRIORITY_TIME_CRITICAL},
      {14, 0, THREAD_PRIORITY_LOWEST},
      {15, 0, THREAD_PRIORITY_IDLE},
      // Halfway between highest and time critical: the one nearer to normal wins the tie.
      {-15, 0, THREAD_PRIORITY_HIGHEST},
      // With the process at 10, lowest and idle are both 19 after clamping: lowest, the nearer
      // to normal, is what reads back.
      {19, 10, THREAD_PRIORITY_LOWEST},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::ThreadPriorityForNice(c.nice, c.base), c.priority)
        << "nice " << c.nice << " base " << c.base;
  }
}

TEST(SettleNice, TriesFromTheWantedValueTowardsTheCurrentOne) {
  struct Case {
    int wanted;
    int current;
    int lowest_allowed;  // the system refuses every value below it
    int settled;
    std::vector<int> tried;
  };
  const Case cases[] = {
      // Raising the nice value (lowering the priority) is always allowed.
      {10, 0, 0, 10, {10}},
      // Lowering it goes no further than allowed.
      {-10, 0, -3, -3, {-10, -9, -8, -7, -6, -5, -4, -3}},
      // Nothing lower than the current value is allowed: it stays, and is not asked for again.
      {-2, 0, 0, 0, {-2, -1}},
      // Already there: nothing is asked.
      {5, 5, 0, 5, {}},
      // Out-of-range wishes start from the range's end.
      {30, 17, 0, 19, {19}},
  };
  for (const Case& c : cases) {
    std::vector<int> tried;
    const int settled = os::SettleNice(c.wanted, c.current, [&](int value) {
      tried.push_back(value);
      return value >= c.lowest_allowed;
    });
    EXPECT_EQ(settled, c.settled) << "wanted " << c.wanted << " current " << c.current;
    EXPECT_EQ(tried, c.tried) << "wanted " << c.wanted << " current " << c.current;
  }
}

TEST(SettleNice, ASystemThatRefusesEverythingLeavesTheCurrentValue) {
  EXPECT_EQ(os::SettleNice(12, 0, [](int) { return false; }), 0);
  EXPECT_EQ(os::SettleNice(-12, 0, [](int) { return false; }), 0);
}

}  // namespace
