/*
 * Checks the life of a TThread from creation to destruction, with the test's own thread acting as
 * the user-interface thread. A typical case makes a suspended worker, sets its handlers, starts it
 * and calls WaitFor, then looks at what the worker left in captured locals; the wait is what makes
 * plain, non-atomic locals readable here. Work that a worker hands over, through Synchronize or
 * OnTerminate, runs on the test's thread while that thread waits in WaitFor or handles events. The
 * fixture also compares the number of open handles before and after a case.
 */
#include "platform/forms/threads/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/forms/messaging/allocatehwnd.h"
#include "platform/forms/winapi/winuser.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/process/priority.h"
#include "platform/os/process/threadnice.h"
#include "platform/os/sync/thread.h"
#include "ui_thread_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PumpUntil;
using ui_thread_support::TestApplication;

// A thread whose Execute is given as a function. Its own destructor stops it, since Execute uses
// the function member.
class BodyThread : public TThread {
 public:
  using Body = std::function<void(BodyThread&)>;
  // With create_suspended false the thread must still not start here: body_ is set after the base
  // constructor has run, and Execute needs it. AfterConstruction starts it, through
  // TThread::Create or a call by hand.
  BodyThread(bool create_suspended, Body body)
      : TThread(create_suspended), body_(std::move(body)) {}
  // body_ is gone by the time the base destructor runs, so the thread has to end here. A suspended
  // thread is left out because WaitFor throws EThread for one that was never started. A body that
  // neither returns nor looks at Terminated() would keep this waiting.
  ~BodyThread() override {
    if (!Suspended() && !Finished()) {
      Terminate();
      WaitFor();
    }
  }

  using TThread::SetReturnValue;
  // Written by the worker and not atomic, so read it only after WaitFor has returned.
  std::thread::id ran_on;
  std::atomic<DWORD> seen_id{0};

 protected:
  void Execute() override {
    ran_on = std::this_thread::get_id();
    seen_id = GetCurrentThreadId();
    body_(*this);
  }

 private:
  Body body_;
};

// A thread without members of its own, which loops until it is asked to end.
class SpinThread : public TThread {
 public:
  using TThread::TThread;
  // Static, so that it can be read after the thread object is gone. Instances share it, so a test
  // sets it to 0 first.
  static inline std::atomic<int> executed{0};

 protected:
  void Execute() override {
    ++executed;
    while (!Terminated()) {
      std::this_thread::sleep_for(1ms);
    }
  }
};

// The handle count is taken before app_ is built, since handles_before_ is declared first, and
// compared in the destructor body, when the test's locals have gone but app_ still exists. A test
// must therefore see that its threads are destroyed.
class ThreadTest : public ::testing::Test {
 protected:
  ThreadTest() : handles_before_(os::OpenHandleCount()) {}
  ~ThreadTest() override { EXPECT_EQ(os::OpenHandleCount(), handles_before_) << "a handle leaked"; }

  const std::thread::id ui_thread_ = std::this_thread::get_id();
  std::size_t handles_before_;
  TestApplication app_;
};

TEST_F(ThreadTest, ASuspendedThreadRunsOnlyOnceStartedAndWaitForReturnsItsReturnValue) {
  std::atomic<bool> ran{false};
  BodyThread thread(true, [&](BodyThread& self) {
    ran = true;
    self.SetReturnValue(12);
  });
  EXPECT_TRUE(thread.Suspended());
  EXPECT_NE(thread.Handle(), nullptr);
  EXPECT_NE(thread.ThreadID(), 0u);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ran);
  thread.Start();
  EXPECT_FALSE(thread.Suspended());
  EXPECT_EQ(thread.WaitFor(), 12u);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.ReturnValue(), 12);
  EXPECT_NE(thread.ran_on, ui_thread_);
  EXPECT_EQ(thread.seen_id.load(), thread.ThreadID());
  EXPECT_EQ(thread.FatalException(), nullptr);
}

TEST_F(ThreadTest, AThreadMadeNotSuspendedStartsOnceItIsWhole) {
  std::atomic<bool> ran{false};
  std::unique_ptr<BodyThread> thread(
      TThread::Create<BodyThread>(false, [&](BodyThread&) { ran = true; }));
  EXPECT_FALSE(thread->Suspended());
  thread->WaitFor();
  EXPECT_TRUE(ran);
  // AfterConstruction does not start a thread made suspended.
  std::unique_ptr<BodyThread> suspended(TThread::Create<BodyThread>(true, [&](BodyThread&) {}));
  EXPECT_TRUE(suspended->Suspended());
}

TEST_F(ThreadTest, StartAndWaitForRefuseWhatCannotBe) {
  BodyThread thread(true, [](BodyThread&) {});
  EXPECT_THROW(thread.WaitFor(), EThread);  // never started: it would wait for ever
  thread.Start();
  EXPECT_THROW(thread.Start(), EThread);
  thread.WaitFor();
  EXPECT_THROW(thread.Resume(), EThread);

  std::atomic<bool> threw{false};
  // A thread that waited for itself could never finish, so WaitFor throws. The body catches the
  // EThread, and the outer WaitFor then returns as usual.
  BodyThread self_waiter(true, [&](BodyThread& self) {
    try {
      self.WaitFor();
    } catch (const EThread&) {
      threw = true;
    }
  });
  self_waiter.Start();
  self_waiter.WaitFor();
  EXPECT_TRUE(threw);
}

TEST_F(ThreadTest, TerminateAsksExecuteToEnd) {
  std::atomic<bool> running{false};
  BodyThread thread(false, [&](BodyThread& self) {
    running = true;
    while (!self.Terminated()) {
      std::this_thread::sleep_for(1ms);
    }
    self.SetReturnValue(3);
  });
  // The object is built directly and not through Create, so this call is what starts the thread.
  thread.AfterConstruction();
  // Terminate must come after Execute has begun: a thread terminated earlier skips Execute, and
  // the body would not set 3.
  while (!running) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(thread.Terminated());
  thread.Terminate();
  EXPECT_TRUE(thread.Terminated());
  EXPECT_EQ(thread.WaitFor(), 3u);
}

TEST_F(ThreadTest, SynchronizeRunsOnTheUiThreadWhileTheThreadWaits) {
  std::vector<std::thread::id> ran_on;
  std::vector<int> seen_after;
  BodyThread thread(true, [&](BodyThread& self) {
    int value = 0;
    for (int i = 1; i <= 3; ++i) {
      // i is captured by value, the rest by reference; the references stay good because
      // Synchronize returns only after the call has run. The worker is blocked meanwhile, so value
      // and ran_on need no lock. With i = 2 the UI thread sets value to 2, then the worker pushes
      // 2.
      self.Synchronize([&, i] {
        ran_on.push_back(std::this_thread::get_id());
        value = i;
      });
      seen_after.push_back(value);  // the call has run when Synchronize returns
    }
  });
  thread.Start();
  thread.WaitFor();  // serves the three calls
  EXPECT_EQ(ran_on, std::vector<std::thread::id>(3, ui_thread_));
  EXPECT_EQ(seen_after, (std::vector<int>{1, 2, 3}));
}

TEST_F(ThreadTest, SynchronizeOnTheUiThreadRunsAtOnce) {
  bool ran = false;
  TThread::Synchronize(nullptr, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(ThreadTest, AnExceptionInASynchronizedCallIsRethrownInTheThread) {
  UnicodeString caught;
  BodyThread thread(true, [&](BodyThread& self) {
    try {
      // The throw happens on the UI thread, inside WaitFor, yet the worker's catch gets it. The
      // application's handler sees nothing, hence the check that app_.messages is empty.
      self.Synchronize([] { throw Exception(u"refused on the UI thread"); });
    } catch (const Exception& e) {
      caught = e.Message();
    }
  });
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(caught, u"refused on the UI thread");
  EXPECT_TRUE(app_.messages.empty());
}

TEST_F(ThreadTest, AnExceptionThatLeavesExecuteIsKeptAsFatalException) {
  BodyThread thread(true, [](BodyThread&) { throw Exception(u"worker failed"); });
  thread.Start();
  thread.WaitFor();
  ASSERT_NE(thread.FatalException(), nullptr);
  try {
    std::rethrow_exception(thread.FatalException());
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"worker failed");
  }
}

TEST_F(ThreadTest, WaitForOnTheUiThreadServesAMessageSentByTheThread) {
  // The thread sends to a hidden window while the UI thread is inside WaitFor: without the wait
  // serving the message, each would wait for the other for ever.
  std::vector<UINT> handled;
  const HWND window = AllocateHWnd([&](TMessage& message) {
    handled.push_back(message.Msg);
    message.Result = static_cast<LRESULT>(message.WParam * 2);
  });
  ASSERT_NE(window, nullptr);
  std::atomic<LRESULT> answer{0};
  BodyThread thread(true, [&](BodyThread&) { answer = SendMessageW(window, WM_USER + 1, 21, 0); });
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(answer.load(), 42);
  EXPECT_EQ(handled, std::vector<UINT>{WM_USER + 1});
  DeallocateHWnd(window);
}

TEST_F(ThreadTest, OnTerminateRunsOnTheUiThreadBeforeWaitForReturns) {
  std::vector<std::thread::id> ran_on;
  TObject* sender = nullptr;
  bool finished_then = false;
  BodyThread thread(true, [](BodyThread&) {});
  thread.SetOnTerminate([&](TObject* Sender) {
    ran_on.push_back(std::this_thread::get_id());
    sender = Sender;
    finished_then = thread.Finished();
  });
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(ran_on, std::vector<std::thread::id>{ui_thread_});
  EXPECT_EQ(sender, &thread);
  EXPECT_TRUE(finished_then);
}

TEST_F(ThreadTest, OnTerminateIsServedByTheEventLoopToo) {
  std::atomic<bool> raised{false};
  auto* thread = new BodyThread(true, [](BodyThread&) {});
  thread->SetOnTerminate([&](TObject*) { raised = true; });
  thread->Start();
  // WaitFor is held back until the flag is set, so the event loop alone runs the handler here.
  ASSERT_TRUE(PumpUntil([&] { return raised.load(); }));
  thread->WaitFor();
  delete thread;
}

TEST_F(ThreadTest, AnExceptionInOnTerminateGoesToTheApplication) {
  BodyThread thread(true, [](BodyThread&) {});
  thread.SetOnTerminate([](TObject*) { throw Exception(u"in OnTerminate"); });
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(app_.messages, std::vector<UnicodeString>{u"in OnTerminate"});
  EXPECT_EQ(app_.senders, std::vector<TObject*>{&thread});
  EXPECT_EQ(app_.threads, std::vector<std::thread::id>{ui_thread_});
}

TEST_F(ThreadTest, AFreeOnTerminateThreadFreesItselfAfterOnTerminate) {
  // The destructor's run is seen through a flag that outlives the object.
  struct Flagged : BodyThread {
    explicit Flagged(std::shared_ptr<std::atomic<bool>> flag)
        : BodyThread(true, [](BodyThread&) {}), flag_(std::move(flag)) {}
    // Runs before flag_ is released. The test holds its own shared_ptr, so it can read the flag
    // when the object is gone.
    ~Flagged() override { *flag_ = true; }
    std::shared_ptr<std::atomic<bool>> flag_;
  };
  auto freed = std::make_shared<std::atomic<bool>>(false);
  std::vector<int> order;
  auto* thread = new Flagged(freed);
  thread->SetFreeOnTerminate(true);
  EXPECT_TRUE(thread->FreeOnTerminate());
  thread->SetOnTerminate([&, freed](TObject*) {
    order.push_back(freed->load() ? 2 : 1);  // the object is still there while it runs
  });
  thread->Start();
  // After Start the object may delete itself as events are handled, so the test watches the flag
  // and neither calls WaitFor nor touches the pointer.
  ASSERT_TRUE(PumpUntil([&] { return freed->load(); }));
  EXPECT_EQ(order, std::vector<int>{1});
}

TEST_F(ThreadTest, DestroyingANeverStartedThreadRunsNeitherExecuteNorOnTerminate) {
  SpinThread::executed = 0;
  bool raised = false;
  {
    // Leaves the scope still suspended. SpinThread has no destructor of its own, so the base class
    // alone must end it.
    SpinThread thread(true);
    thread.SetOnTerminate([&](TObject*) { raised = true; });
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(SpinThread::executed.load(), 0);
  EXPECT_FALSE(raised);
}

TEST_F(ThreadTest, AThreadTerminatedBeforeItRunsSkipsExecute) {
  std::atomic<bool> ran{false};
  BodyThread thread(true, [&](BodyThread&) { ran = true; });
  thread.Terminate();
  thread.Start();
  thread.WaitFor();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(thread.Finished());
}

TEST_F(ThreadTest, DestroyingARunningThreadEndsItAndWaits) {
  SpinThread::executed = 0;
  bool raised = false;
  auto* thread = new SpinThread(true);
  thread->SetOnTerminate([&](TObject*) { raised = true; });
  thread->Start();
  // Waits until Execute has been entered; deleted sooner, the thread might skip it and the test
  // would not cover a running one.
  while (SpinThread::executed.load() == 0) {
    std::this_thread::sleep_for(1ms);
  }
  const HANDLE handle = thread->Handle();
  // Keeps hold of the thread object behind the handle, so that its state can be asked for after
  // the delete.
  auto object = os::FindHandleAs<os::LocalThread>(handle);
  delete thread;  // returns only once the thread has ended
  EXPECT_EQ(object->Wait(0), WAIT_OBJECT_0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(raised);  // not for a thread being destroyed
}

TEST_F(ThreadTest, PriorityIsReadFromAndAppliedToTheRealThread) {
  // Lowering a thread's priority is always allowed, so these are applied exactly; each on a fresh
  // thread, which starts at the process's own. They read back as set unless the process runs so
  // near the end of the nice range that two of them come to the same value.
  struct Case {
    TThreadPriority priority;
    int system;
  };
  const Case cases[] = {
      {tpNormal, THREAD_PRIORITY_NORMAL},
      {tpLower, THREAD_PRIORITY_BELOW_NORMAL},
      {tpLowest, THREAD_PRIORITY_LOWEST},
      {tpIdle, THREAD_PRIORITY_IDLE},
  };
  const int base = os::ProcessNice();
  // Takes a system priority to its nice value and back, then finds the case with that result. When
  // two priorities come to one nice value, this gives the priority that is really read back, not
  // the one that was set. A result outside the table fails the test.
  const auto reads_as = [&](int system) {
    const int read = os::ThreadPriorityForNice(*os::NiceForThreadPriority(system, base), base);
    for (const Case& c : cases) {
      if (c.system == read) {
        return c;
      }
    }
    ADD_FAILURE() << "reads as " << read;
    return cases[0];
  };
  for (const Case& c : cases) {
    std::atomic<int> own_nice{0};
    BodyThread thread(true, [&](BodyThread&) {
      int nice = 0;
      os::ReadThreadNice(os::CurrentThreadTid(), &nice);
      own_nice = nice;
    });
    EXPECT_EQ(thread.Priority(), tpNormal);
    thread.SetPriority(c.priority);
    EXPECT_EQ(thread.Priority(), reads_as(c.system).priority);
    EXPECT_EQ(GetThreadPriority(thread.Handle()), reads_as(c.system).system);
    // From a base of 0 the four priorities stay apart, so each must read back as set.
    if (base == 0) {
      EXPECT_EQ(thread.Priority(), c.priority);
    }
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(own_nice.load(), *os::NiceForThreadPriority(c.system, base)) << c.priority;
  }
}

TEST_F(ThreadTest, AHigherPriorityIsAppliedOrTheNearestAllowed) {
  // Raising needs a privilege; without it the thread keeps the nearest priority it may have.
  for (const TThreadPriority priority : {tpHigher, tpHighest, tpTimeCritical}) {
    BodyThread thread(true, [](BodyThread&) {});
    thread.SetPriority(priority);
    const TThreadPriority read_back = thread.Priority();
    EXPECT_GE(read_back, tpNormal) << priority;
    EXPECT_LE(read_back, priority);
    thread.Start();
    thread.WaitFor();
  }
}

TEST_F(ThreadTest, TheHandleIsARealWaitableThreadHandle) {
  BodyThread thread(true, [](BodyThread& self) { self.SetReturnValue(5); });
  EXPECT_EQ(WaitForSingleObject(thread.Handle(), 20), WAIT_TIMEOUT);
  thread.Start();
  // Waits on the handle alone, without WaitFor; the value from SetReturnValue is then the thread's
  // exit code.
  EXPECT_EQ(WaitForSingleObject(thread.Handle(), 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread.Handle(), &code));
  EXPECT_EQ(code, 5u);
}

// A plain TEST without the fixture, so there is no application object and no user-interface thread
// to hand work to. Synchronize throws in the worker instead of waiting, and OnTerminate is passed
// over, so WaitFor still returns.
TEST(ThreadWithoutApplication, SynchronizeThrowsAndOnTerminateIsSkipped) {
  bool threw = false;
  bool raised = false;
  BodyThread thread(true, [&](BodyThread& self) {
    try {
      self.Synchronize([] {});
    } catch (const EThread&) {
      threw = true;
    }
  });
  thread.SetOnTerminate([&](TObject*) { raised = true; });
  thread.Start();
  thread.WaitFor();
  EXPECT_TRUE(threw);
  EXPECT_FALSE(raised);
}

}  // namespace
