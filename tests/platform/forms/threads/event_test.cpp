/*
 * Checks the event object alone, through its raw handle and together with the UI thread's queue of
 * calls. WaitFor(0) is used to look at the state without blocking, but on an event that resets
 * itself a successful look also uses up the signal. The longer waits have a limit of 10 seconds,
 * so a signal that never comes fails the test and does not hang it.
 */
#include "platform/forms/threads/event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/forms/threads/handover.h"
#include "platform/os/core/event.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "ui_thread_support.h"

namespace {

using namespace std::chrono_literals;

TEST(TEvent, ADefaultEventIsManualAndNotSet) {
  TEvent event;
  ASSERT_NE(event.Handle(), nullptr);
  EXPECT_EQ(event.WaitFor(0), wrTimeout);
  event.SetEvent();
  EXPECT_EQ(event.WaitFor(0), wrSignaled);
  EXPECT_EQ(event.WaitFor(0), wrSignaled);
  event.ResetEvent();
  EXPECT_EQ(event.WaitFor(0), wrTimeout);
  EXPECT_EQ(event.LastError(), 0);  // a wait that runs out is no error
}

TEST(TEvent, ResetKindAndInitialState) {
  struct Case {
    bool manual_reset;
    bool initial_state;
    TWaitResult first;
    TWaitResult second;
  };
  // Waiting twice tells the kinds apart: a set event with manual reset answers both waits, while
  // one that resets itself answers the first and lets the second run out.
  const Case cases[] = {
      {true, true, wrSignaled, wrSignaled},
      {true, false, wrTimeout, wrTimeout},
      {false, true, wrSignaled, wrTimeout},
      {false, false, wrTimeout, wrTimeout},
  };
  for (const Case& c : cases) {
    TEvent event(nullptr, c.manual_reset, c.initial_state, u"");
    EXPECT_EQ(event.WaitFor(0), c.first) << c.manual_reset << c.initial_state;
    EXPECT_EQ(event.WaitFor(0), c.second) << c.manual_reset << c.initial_state;
  }
}

TEST(TEvent, AWaitRunsOutAfterItsTime) {
  TEvent event;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event.WaitFor(40), wrTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

TEST(TEvent, TheHandleIsARealEventHandle) {
  // What an overlapped operation would do with hEvent: set it through the handle.
  TEvent event(nullptr, true, false, u"");
  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(SetEvent(event.Handle()));
  });
  EXPECT_EQ(WaitForSingleObject(event.Handle(), 10000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(event.WaitFor(0), wrSignaled);
  EXPECT_TRUE(ResetEvent(event.Handle()));
  EXPECT_EQ(event.WaitFor(0), wrTimeout);
}

TEST(TEvent, TheHandleIsClosedWithTheObject) {
  // Other handles may be open already, so the count is compared with this start value.
  const std::size_t before = os::OpenHandleCount();
  HANDLE handle = nullptr;
  {
    TEvent event;
    handle = event.Handle();
    EXPECT_EQ(os::OpenHandleCount(), before + 1);
  }
  EXPECT_EQ(os::OpenHandleCount(), before);
  // The test opens no handle after the event's was closed, so the old value should lead nowhere
  // and the wait must fail at once.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
}

TEST(TEvent, ANamedEventCannotBeMadeAndEveryWaitSaysWhy) {
  TEvent event(nullptr, true, true, u"SorixDone");
  EXPECT_EQ(event.Handle(), nullptr);
  EXPECT_EQ(event.LastError(), static_cast<int>(ERROR_NOT_SUPPORTED));
  // The event was asked for as set, yet the wait reports an error, since there is no event behind
  // the object.
  EXPECT_EQ(event.WaitFor(0), wrError);
  EXPECT_EQ(event.LastError(), static_cast<int>(ERROR_NOT_SUPPORTED));
  event.SetEvent();  // harmless
}

TEST(TEvent, AWaitOnTheUiThreadServesHandOvers) {
  // The worker sets the event only after a call it sends has run on the UI thread, which is
  // inside the wait meanwhile.
  ui_thread_support::TestApplication app;
  TEvent done;
  // Needs no atomic: the sent call writes it on the UI thread, the same thread that reads it at
  // the end.
  bool ran = false;
  std::thread worker([&] {
    forms::UserInterfaceQueue()->Send([&] { ran = true; });
    done.SetEvent();
  });
  // If the wait did not run the sent call, the worker would stay in Send and the event unset until
  // the time ran out.
  EXPECT_EQ(done.WaitFor(10000), wrSignaled);
  worker.join();
  EXPECT_TRUE(ran);
}

}  // namespace
