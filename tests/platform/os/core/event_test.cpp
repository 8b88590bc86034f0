/*
 * Drives event objects through the Win32-style calls that create, set, reset, wait on and close
 * them. The fixture compares the number of open handles before and after each test, so a handle
 * must be closed either by the fixture or by the test that made it. Waits of 0 ms read an event's
 * state without blocking, and on an auto-reset event they also use the signal up. Other threads
 * come in where a wait has to block or an object has to outlive its handle.
 */
#include "platform/os/core/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"

namespace {

using namespace std::chrono_literals;

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override { handles_before_ = os::OpenHandleCount(); }
  void TearDown() override {
    // Closes before counting; in the other order the events still listed here would show up as
    // leaks.
    for (HANDLE event : made_) {
      CloseHandle(event);
    }
    EXPECT_EQ(os::OpenHandleCount(), handles_before_) << "a handle leaked";
  }

  // An event closed when the test ends.
  HANDLE Make(bool manual_reset, bool initial_state) {
    const HANDLE event = CreateEventW(nullptr, manual_reset, initial_state, nullptr);
    EXPECT_NE(event, nullptr) << os::ToUtf8(SysErrorMessage(GetLastError()));
    made_.push_back(event);
    return event;
  }

 private:
  std::size_t handles_before_ = 0;
  std::vector<HANDLE> made_;
};

TEST_F(EventTest, InitialStateAndResetKind) {
  struct Case {
    bool manual_reset;
    bool initial_state;
    // What three waits of 0 ms in a row find.
    DWORD first;
    // Differs from first in one case, the auto-reset event that starts set: the first wait uses up
    // the signal, so the second times out.
    DWORD second;
  };
  const Case cases[] = {
      {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},  // stays set
      {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},  // the first release resets it
      {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    const HANDLE event = Make(c.manual_reset, c.initial_state);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.first)
        << "manual " << c.manual_reset << " initial " << c.initial_state;
    EXPECT_EQ(WaitForSingleObject(event, 0), c.second)
        << "manual " << c.manual_reset << " initial " << c.initial_state;
  }
}

TEST_F(EventTest, SetAndResetByHand) {
  const HANDLE event = Make(true, false);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_TRUE(SetEvent(event));  // setting a set event changes nothing
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ResetEvent(event));  // resetting a reset event too
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST_F(EventTest, AnAutoResetEventSetTwiceReleasesOneWaiter) {
  // An event holds a state, not a count: two sets with no wait between them leave one signal,
  // which the first wait takes.
  const HANDLE event = Make(false, false);
  SetEvent(event);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST_F(EventTest, AWaitRunsOutAfterItsTime) {
  const HANDLE event = Make(true, false);
  // A steady clock is not moved by changes to the system time. Just the lower bound is checked, as
  // a loaded machine may return late.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST_F(EventTest, ASetFromAnotherThreadEndsAnEndlessWait) {
  const HANDLE event = Make(false, false);
  // The sleep lets the main thread block first. Should the set come earlier, the event stays set
  // until the wait, so the result is the same.
  std::thread setter([event] {
    std::this_thread::sleep_for(20ms);
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST_F(EventTest, AManualEventReleasesEveryWaiterAndAnAutoEventOneAtATime) {
  for (const bool manual : {true, false}) {
    const HANDLE event = Make(manual, false);
    constexpr int kWaiters = 4;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      waiters.emplace_back([&] {
        if (WaitForSingleObject(event, 5000) == WAIT_OBJECT_0) {
          ++released;
        }
      });
    }
    if (manual) {
      // One set is enough even for a thread that has not begun to wait yet, because a manual-reset
      // event stays set.
      SetEvent(event);
    } else {
      // Each set releases exactly one waiter: the count rises one by one.
      for (int i = 1; i <= kWaiters; ++i) {
        SetEvent(event);
        // The next set must not come before this one is used up, or the two would merge into one
        // signal and leave a waiter behind.
        while (released.load() < i) {
          std::this_thread::sleep_for(1ms);
        }
        // Gives a second thread, released by mistake, time to raise the count before it is
        // checked.
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(released.load(), i);
      }
    }
    for (std::thread& waiter : waiters) {
      waiter.join();
    }
    EXPECT_EQ(released.load(), kWaiters) << "manual " << manual;
  }
}

TEST_F(EventTest, HandlesThatNameNoEventAreRefused) {
  for (const HANDLE bad : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(SetEvent(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(ResetEvent(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // Made without the fixture's helper, whose teardown would close the handle a second time.
  const HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(closed));
}

TEST_F(EventTest, NamedEventsAreNotSupportedButAnEmptyNameIsNoName) {
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Local\\Sorix"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  const HANDLE unnamed = CreateEventW(nullptr, TRUE, TRUE, u"");
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(unnamed, 0), WAIT_OBJECT_0);
  CloseHandle(unnamed);
}

TEST_F(EventTest, ClosingAHandleWhileAnotherThreadHoldsTheObjectIsSafe) {
  // A waiter holds the object; the handle may go meanwhile, and a set through the object still
  // reaches it.
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto object = os::FindHandleAs<os::EventObject>(event);
  ASSERT_NE(object, nullptr);
  std::thread waiter([object] { EXPECT_EQ(object->Wait(5000), WAIT_OBJECT_0); });
  ASSERT_TRUE(CloseHandle(event));
  // The event is manual-reset, so the waiter gets through whether it blocks before or after this
  // set.
  object->Set();
  waiter.join();
}

}  // namespace
