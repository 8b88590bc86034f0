#include "platform/os/sync/thread.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/os/core/event.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/threadnice.h"
#include "platform/os/sync/mutex.h"

namespace {

using namespace std::chrono_literals;

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { handles_before_ = os::OpenHandleCount(); }
  void TearDown() override {
    EXPECT_EQ(os::OpenHandleCount(), handles_before_) << "a handle leaked";
  }

 private:
  std::size_t handles_before_ = 0;
};

// What a routine saw of its own thread.
struct Seen {
  std::atomic<bool> ran{false};
  std::atomic<DWORD> id{0};
  std::atomic<int> nice{0};
  HANDLE release = nullptr;  // when set, the routine waits for this event before returning
  DWORD result = 0;
};

DWORD Routine(LPVOID parameter) {
  auto* seen = static_cast<Seen*>(parameter);
  seen->ran = true;
  seen->id = GetCurrentThreadId();
  if (seen->release != nullptr) {
    WaitForSingleObject(seen->release, INFINITE);
  }
  int nice = 0;
  os::ReadThreadNice(os::CurrentThreadTid(), &nice);
  seen->nice = nice;
  return seen->result;
}

TEST_F(ThreadTest, RunsTheRoutineAndReportsItsResult) {
  Seen seen;
  seen.result = 42;
  DWORD id = 0;
  const HANDLE thread = CreateThread(nullptr, 0, &Routine, &seen, 0, &id);
  ASSERT_NE(thread, nullptr) << os::ToUtf8(SysErrorMessage(GetLastError()));
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(seen.ran);
  EXPECT_EQ(seen.id.load(), id);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(ThreadTest, ASuspendedThreadWaitsForResume) {
  Seen seen;
  DWORD id = 0;
  const HANDLE thread = CreateThread(nullptr, 0, &Routine, &seen, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);  // it has its id before it runs
  EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
  EXPECT_FALSE(seen.ran);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(seen.ran);
  EXPECT_EQ(seen.id.load(), id);
  EXPECT_EQ(ResumeThread(thread), 0u);  // nothing left to count down
  CloseHandle(thread);
}

// Starts Routine on seen, held inside it until *release is set. Both handles are the caller's.
HANDLE StartHeld(Seen& seen, HANDLE* release) {
  *release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  seen.release = *release;
  return CreateThread(nullptr, 0, &Routine, &seen, 0, nullptr);
}

TEST_F(ThreadTest, ClosingTheHandleLeavesTheThreadRunning) {
  Seen seen;
  HANDLE release = nullptr;
  const HANDLE thread = StartHeld(seen, &release);
  ASSERT_NE(thread, nullptr);
  auto object = os::FindHandleAs<os::LocalThread>(thread);
  EXPECT_TRUE(CloseHandle(thread));
  SetEvent(release);
  EXPECT_EQ(object->Wait(5000), WAIT_OBJECT_0);
  EXPECT_TRUE(seen.ran);
  object.reset();
  CloseHandle(release);
}

TEST_F(ThreadTest, PrioritiesAreTheThreadsOwnNiceValues) {
  // Each case on a fresh suspended thread, which starts with this thread's nice value.
  int own = 0;
  ASSERT_TRUE(os::ReadThreadNice(os::CurrentThreadTid(), &own));
  const int base = os::ProcessNice();
  for (const int priority :
       {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
        THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
        THREAD_PRIORITY_TIME_CRITICAL}) {
    Seen seen;
    const HANDLE thread = CreateThread(nullptr, 0, &Routine, &seen, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(SetThreadPriority(thread, priority));
    const int read_back = GetThreadPriority(thread);
    ResumeThread(thread);
    WaitForSingleObject(thread, 5000);
    const int wanted = *os::NiceForThreadPriority(priority, base);
    // The thread itself runs at the value read back: the one asked for, or, where the system
    // refused to raise the priority that far, the nearest one allowed (between the two).
    EXPECT_EQ(read_back, os::ThreadPriorityForNice(seen.nice, base)) << priority;
    if (wanted >= own) {
      EXPECT_EQ(seen.nice.load(), wanted) << priority;
      // The priority asked for, unless a process that runs near the end of the nice range
      // leaves it the same value as a priority nearer to normal.
      EXPECT_EQ(read_back, os::ThreadPriorityForNice(wanted, base)) << priority;
      if (base == 0) {
        EXPECT_EQ(read_back, priority);
      }
    } else {
      EXPECT_LE(seen.nice.load(), own) << priority;
      EXPECT_GE(seen.nice.load(), wanted) << priority;
    }
    // After the end the thread's last priority still reads back.
    EXPECT_EQ(GetThreadPriority(thread), read_back) << priority;
    CloseHandle(thread);
  }
}

TEST_F(ThreadTest, ThePriorityOfARunningThreadChangesWhileItRuns) {
  Seen seen;
  HANDLE release = nullptr;
  const HANDLE thread = StartHeld(seen, &release);
  ASSERT_NE(thread, nullptr);
  const int base = os::ProcessNice();
  const int lowest = *os::NiceForThreadPriority(THREAD_PRIORITY_LOWEST, base);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(thread), os::ThreadPriorityForNice(lowest, base));
  SetEvent(release);
  WaitForSingleObject(thread, 5000);
  EXPECT_EQ(seen.nice.load(), lowest);
  CloseHandle(thread);
  CloseHandle(release);
}

TEST_F(ThreadTest, BadArgumentsAndHandles) {
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Handles that name no thread of this process, an event among them.
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (const HANDLE bad : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, event}) {
    DWORD code = 0;
    SetLastError(0);
    EXPECT_EQ(ResumeThread(bad), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetExitCodeThread(bad, &code));
    EXPECT_EQ(GetThreadPriority(bad), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetThreadPriority(bad, THREAD_PRIORITY_NORMAL));
  }
  CloseHandle(event);

  Seen seen;
  const HANDLE thread = CreateThread(nullptr, 0, &Routine, &seen, 0, nullptr);
  SetLastError(0);
  EXPECT_FALSE(SetThreadPriority(thread, 7));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetExitCodeThread(thread, nullptr));
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
}

// A wait service that counts how often it served and can be given work from another thread.
class CountingService : public os::WaitService {
 public:
  CountingService() : wake_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~CountingService() override { CloseHandle(wake_); }
  void Wake() { SetEvent(wake_); }
  int WakeFd() const override { return os::FindHandleAs<os::EventObject>(wake_)->WaitFd(); }
  void Serve() override {
    ResetEvent(wake_);
    ++served;
    if (on_serve) {
      on_serve();
    }
  }
  std::atomic<int> served{0};
  std::function<void()> on_serve;

 private:
  HANDLE wake_;
};

TEST_F(ThreadTest, AWaitServesTheThreadsWaitServiceWhileItWaits) {
  // The event (an object with a descriptor) is set only by the service's own work, so the wait
  // ends only if it serves; the mutex (an object without one) is waited for in slices, between
  // which the service is served too.
  CountingService service;
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(mutex, nullptr);
  os::WaitService* previous = os::SetThreadWaitService(&service);
  for (const HANDLE object : {event, mutex}) {
    std::atomic<bool> mutex_taken{false};
    std::thread holder;
    if (object == mutex) {
      holder = std::thread([&] {
        WaitForSingleObject(mutex, INFINITE);
        mutex_taken = true;
        service.Wake();
        std::this_thread::sleep_for(50ms);
        ReleaseMutex(mutex);
      });
      while (!mutex_taken) {
        std::this_thread::sleep_for(1ms);
      }
      service.on_serve = nullptr;
    } else {
      std::thread([&] { service.Wake(); }).join();
      service.on_serve = [event] { SetEvent(event); };
    }
    const int served_before = service.served.load();
    EXPECT_EQ(WaitForSingleObject(object, 5000), WAIT_OBJECT_0);
    EXPECT_GT(service.served.load(), served_before);
    if (holder.joinable()) {
      holder.join();
      ReleaseMutex(mutex);
    }
  }
  // A wait of 0 ms only tests, and serves nothing.
  service.Wake();
  const int served_before = service.served.load();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(service.served.load(), served_before);
  EXPECT_EQ(os::SetThreadWaitService(previous), &service);
  CloseHandle(mutex);
  CloseHandle(event);
}

TEST_F(ThreadTest, AServedWaitStillRunsOutOnTime) {
  CountingService service;
  os::WaitService* previous = os::SetThreadWaitService(&service);
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
  os::SetThreadWaitService(previous);
  CloseHandle(event);
}

}  // namespace
