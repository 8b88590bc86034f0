/*
 * Checks that a ScopedClock puts a virtual clock behind Sleep, which records and adds up the
 * pauses instead of waiting, and that the real clock is back when the scope ends.
 */
#include "platform/os/core/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, VirtualClockAccountsPausesWithoutWaiting) {
  os::VirtualClock clock;
  os::ScopedClock scoped(clock);
  const auto start = os::RealClock().NowMs();
  Sleep(100);
  Sleep(0);
  Sleep(5000);
  // Timed on the real clock: 5100 ms of pauses must pass in under a second.
  EXPECT_LT(os::RealClock().NowMs() - start, 1000u);
  EXPECT_EQ(clock.TotalSleptMs(), 5100u);
  EXPECT_EQ(clock.Pauses(), (std::vector<DWORD>{100, 0, 5000}));
  EXPECT_EQ(clock.NowMs(), 5100u);
}

TEST(Clock, SleepHookRunsAfterEachPause) {
  os::VirtualClock clock;
  os::ScopedClock scoped(clock);
  int calls = 0;
  clock.SetOnSleep([](void* ctx, DWORD) { ++*static_cast<int*>(ctx); }, &calls);
  Sleep(10);
  Sleep(10);
  EXPECT_EQ(calls, 2);
}

TEST(Clock, RealClockIsBackAfterTheScope) {
  {
    os::VirtualClock clock;
    os::ScopedClock scoped(clock);
    EXPECT_EQ(&os::CurrentClock(), &clock);
  }
  EXPECT_EQ(&os::CurrentClock(), &os::RealClock());
}

}  // namespace
