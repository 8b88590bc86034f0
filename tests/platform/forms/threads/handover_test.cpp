/*
 * Checks the queue through which other threads have calls run on the UI thread. Post leaves a call
 * for the event loop and returns at once, while Send blocks until the call has run and hands its
 * exception back to the sender. Sent calls are served by the event loop and also by a wait of the
 * UI thread, posted ones by the loop. The application object provides the queue and closes it at
 * its end, which frees the senders still blocked. The tests therefore pump events or wait on the
 * UI thread before they join a thread that sends.
 */
#include "platform/forms/threads/handover.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/core/event.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "ui_thread_support.h"

namespace {

using testing_support::PumpUntil;
using ui_thread_support::TestApplication;

// Polls the descriptor without reading from it, so a pending wake-up is still there for the event
// loop. A poll that fails counts as not readable, just like one that times out.
bool WakeFdReadable(const forms::HandOverQueue& queue, int timeout_ms) {
  pollfd one{queue.WakeFd(), POLLIN, 0};
  return ::poll(&one, 1, timeout_ms) > 0;
}

class HandOverTest : public ::testing::Test {
 protected:
  TestApplication app_;
  // Must come after app_: members are built in this order, and without an application object there
  // is no queue to fetch.
  std::shared_ptr<forms::HandOverQueue> queue_ = forms::UserInterfaceQueue();
  const std::thread::id ui_thread_ = std::this_thread::get_id();
};

TEST_F(HandOverTest, TheApplicationOwnsTheQueueOfItsThread) {
  ASSERT_NE(queue_, nullptr);
  EXPECT_TRUE(forms::IsUserInterfaceThread());
  EXPECT_TRUE(queue_->IsOwnerThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = forms::IsUserInterfaceThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(HandOverQueueLife, NoQueueWithoutAnApplicationObject) {
  EXPECT_EQ(forms::UserInterfaceQueue(), nullptr);
  EXPECT_FALSE(forms::IsUserInterfaceThread());
  {
    TestApplication app;
    EXPECT_NE(forms::UserInterfaceQueue(), nullptr);
  }
  EXPECT_EQ(forms::UserInterfaceQueue(), nullptr);
}

TEST_F(HandOverTest, PostedCallsFromSeveralThreadsArriveInTheirOrderOnTheUiThread) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 250;
  std::vector<std::pair<int, int>> arrived;  // (thread, number), touched on the UI thread only
  bool all_on_ui_thread = true;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int n = 0; n < kCalls; ++n) {
        // The thread and call numbers are captured by value, because the loop has usually moved on
        // by the time the call runs.
        EXPECT_TRUE(queue_->Post([&, t, n] {
          all_on_ui_thread = all_on_ui_thread && std::this_thread::get_id() == ui_thread_;
          arrived.emplace_back(t, n);
        }));
      }
    });
  }
  // The size is read on the UI thread, where the calls also append, so the vector needs no lock.
  // It is full at 4 * 250 = 1000 entries.
  ASSERT_TRUE(PumpUntil([&] { return arrived.size() == kThreads * kCalls; }));
  for (std::thread& poster : posters) {
    poster.join();
  }
  EXPECT_TRUE(all_on_ui_thread);
  ui_thread_support::ExpectEverySendersOrder(arrived, kThreads);
}

TEST_F(HandOverTest, APostedCallWaitsForTheEventLoop) {
  bool ran = false;
  ASSERT_TRUE(queue_->Post([&] { ran = true; }));
  EXPECT_FALSE(ran);  // even when posted on the UI thread itself
  app_.App().ProcessMessages();
  EXPECT_TRUE(ran);
}

TEST_F(HandOverTest, ACallThatRunsAnEventLoopLetsTheCallsBehindItRun) {
  std::vector<std::string> steps;
  ASSERT_TRUE(queue_->Post([&] {
    steps.emplace_back("first begins");
    // A modal dialog's loop: it ends when the call behind this one has run.
    QEventLoop loop;
    // Ends the inner loop after 10 seconds if the call behind never gets its turn, so the test
    // fails instead of hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // This call is posted while the first one runs, so it stands behind "second". The inner loop
    // therefore runs "second" before it is told to quit.
    ASSERT_TRUE(queue_->Post([&] { loop.quit(); }));
    loop.exec();
    steps.emplace_back("first ends");
  }));
  ASSERT_TRUE(queue_->Post([&] { steps.emplace_back("second"); }));
  ASSERT_TRUE(PumpUntil([&] { return steps.size() == 3; }));
  EXPECT_EQ(steps, (std::vector<std::string>{"first begins", "second", "first ends"}));
}

TEST_F(HandOverTest, APosterThatNeverPausesDoesNotStarveTheWindowSystem) {
  // Each call posts the next one, as a worker that always has news does.
  constexpr int kChain = 100000;
  int ran = 0;
  QEventLoop loop;
  std::function<void()> next = [&] {
    if (++ran < kChain) {
      queue_->Post(next);
    } else {
      loop.quit();
    }
  };
  ASSERT_TRUE(queue_->Post(next));
  // Stays at -1 if the timer never fires. A value from 0 up to just below kChain shows that the
  // timer got its turn while the chain was still running.
  int ran_when_timer_fired = -1;
  QTimer::singleShot(0, [&] { ran_when_timer_fired = ran; });
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_EQ(ran, kChain);
  EXPECT_GE(ran_when_timer_fired, 0);
  EXPECT_LT(ran_when_timer_fired, kChain);
}

TEST_F(HandOverTest, ASentCallRunsOnTheUiThreadWhileTheSenderWaits) {
  std::thread::id ran_on;
  int value = 0;
  // Only this flag is atomic, since the UI thread polls it while the sender runs. The plain
  // variables are read by the sender after Send has returned, or by this thread after the join.
  std::atomic<bool> sender_done{false};
  bool sender_saw_value = false;
  std::thread sender([&] {
    EXPECT_TRUE(queue_->Send([&] {
      ran_on = std::this_thread::get_id();
      value = 7;
    }));
    sender_saw_value = value == 7;  // the call ran before Send returned
    sender_done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return sender_done.load(); }));
  sender.join();
  EXPECT_EQ(ran_on, ui_thread_);
  EXPECT_TRUE(sender_saw_value);
}

TEST_F(HandOverTest, ASentCallOnTheUiThreadIsADirectCall) {
  bool ran = false;
  EXPECT_TRUE(queue_->Send([&] { ran = true; }));
  EXPECT_TRUE(ran);
  // On the UI thread there is no other thread to carry the exception to: it passes straight
  // through Send to the caller.
  EXPECT_THROW(queue_->Send([] { throw std::runtime_error("direct"); }), std::runtime_error);
}

TEST_F(HandOverTest, AnExceptionOfASentCallIsRethrownInTheSender) {
  std::atomic<bool> done{false};
  std::string caught;
  std::thread sender([&] {
    try {
      queue_->Send([] { throw Exception(u"from the UI thread"); });
    } catch (const Exception& e) {
      caught = e.what();
    }
    done = true;
  });
  // Pumping has to come before the join: the sender cannot finish until this thread has run its
  // call.
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  sender.join();
  EXPECT_EQ(caught, "from the UI thread");
  EXPECT_TRUE(app_.messages.empty());  // it went to the sender, not to the error box
}

TEST_F(HandOverTest, AnExceptionOfAPostedCallGoesToTheApplicationOnTheUiThread) {
  // The poster can be joined before any pumping, because Post does not wait for the call to run.
  std::thread([&] { queue_->Post([] { throw Exception(u"posted"); }); }).join();
  ASSERT_TRUE(PumpUntil([&] { return !app_.messages.empty(); }));
  EXPECT_EQ(app_.messages, std::vector<UnicodeString>{u"posted"});
  EXPECT_EQ(app_.threads[0], ui_thread_);
}

TEST_F(HandOverTest, SentCallsAreServedAheadOfPostedCallsNotYetTaken) {
  std::vector<char> order;
  std::thread worker([&] {
    queue_->Post([&] { order.push_back('a'); });
    queue_->Post([&] { order.push_back('b'); });
    queue_->Send([&] { order.push_back('S'); });
  });
  // Once the sent call waits (its wake-up is readable), one pass of the loop serves everything.
  ASSERT_TRUE(WakeFdReadable(*queue_, 10000));
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
  worker.join();
  EXPECT_EQ(order, (std::vector<char>{'S', 'a', 'b'}));
}

TEST_F(HandOverTest, AWaitOfTheUiThreadServesSentCalls) {
  // The worker can only set the event after its sent call has run, and the UI thread does not
  // return to its event loop: only the wait itself can serve the call.
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread::id ran_on;
  std::thread worker([&] {
    queue_->Send([&] { ran_on = std::this_thread::get_id(); });
    SetEvent(event);
  });
  // Joining the worker here instead would block for good, because a join serves no calls.
  EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  worker.join();
  EXPECT_EQ(ran_on, ui_thread_);
  CloseHandle(event);
}

// Traces nested service on one thread: the outer call notes 1 and waits, that wait runs the second
// worker's call, which notes 2, and only then does the outer call go on to note 3.
TEST_F(HandOverTest, ASentCallMayItselfWaitForAnotherSentCall) {
  // The first call waits for a second worker whose own sent call needs the same UI thread.
  std::atomic<bool> done{false};
  std::vector<int> order;
  std::thread first([&] {
    queue_->Send([&] {
      order.push_back(1);
      // A manual-reset event that starts unset, so the signal is kept even if the second worker
      // sets it before the wait begins.
      const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      std::thread second([&] {
        queue_->Send([&] { order.push_back(2); });
        SetEvent(event);
      });
      EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
      second.join();
      CloseHandle(event);
      order.push_back(3);
    });
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  first.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(HandOverQueueClose, CancelsWaitingSendsAndDropsPostedCalls) {
  // A queue of its own, without an application object.
  forms::HandOverQueue queue;
  bool posted_ran = false;
  bool sent_ran = false;
  // Counts who still holds the posted call: the copy in its capture raises the use count, which
  // falls back to 1 only when the call itself is destroyed.
  auto held = std::make_shared<int>(0);
  EXPECT_TRUE(queue.Post([&] { posted_ran = true; }));
  EXPECT_TRUE(queue.Post([&posted_ran, held] { posted_ran = *held == 0; }));
  bool send_result = true;
  std::thread sender([&] { send_result = queue.Send([&] { sent_ran = true; }); });
  // Makes sure that the sender is already waiting, so that Close has to cancel it and does not
  // merely refuse a late call.
  ASSERT_TRUE(WakeFdReadable(queue, 10000));
  queue.Close();
  // The join proves that Close released the sender, and makes its plain result variable readable
  // here.
  sender.join();
  EXPECT_FALSE(send_result);
  EXPECT_EQ(held.use_count(), 1);  // the dropped calls are gone with what they held
  // Gives a call that wrongly survived the chance to run before the flags are checked.
  QCoreApplication::processEvents();
  EXPECT_FALSE(posted_ran);
  EXPECT_FALSE(sent_ran);
  // Closed for good.
  EXPECT_FALSE(queue.Post([&] { posted_ran = true; }));
  // Starts as true, so the false below must come from Send.
  bool late_result = true;
  std::thread([&] { late_result = queue.Send([&] { sent_ran = true; }); }).join();
  EXPECT_FALSE(late_result);
  QCoreApplication::processEvents();
  EXPECT_FALSE(posted_ran);
  EXPECT_FALSE(sent_ran);
}

TEST(HandOverQueueClose, TheApplicationsEndCancelsASenderThatStillWaits) {
  std::atomic<bool> result{true};
  std::thread sender;
  {
    TestApplication app;
    auto queue = forms::UserInterfaceQueue();
    // The thread keeps its own shared pointer to the queue, so the object outlives the application
    // while Send is still returning from it.
    sender = std::thread([&, queue] { result = queue->Send([] {}); });
    ASSERT_TRUE(WakeFdReadable(*queue, 10000));
  }
  // Joined after the block on purpose: it is the end of the application object that releases the
  // sender, as nothing here pumps events.
  sender.join();
  EXPECT_FALSE(result.load());
}

}  // namespace
