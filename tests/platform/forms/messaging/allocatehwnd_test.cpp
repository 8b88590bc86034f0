/*
 * Checks windows that have a handle and a method for their messages but nothing on the screen. A
 * test allocates one, sends to it directly or posts to it and runs the application's queue, then
 * looks at what the method recorded. Allocation needs a method, an application and the UI thread;
 * a refusal gives a null handle and an error code. The fixture compares the counts of windows and
 * handles before and after, so a test must deallocate what it allocates.
 */
#include "platform/forms/messaging/allocatehwnd.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/forms/controls/controls.h"
#include "platform/forms/winapi/winuser.h"
#include "platform/os/core/winerror.h"
#include "ui_thread_support.h"

namespace {

using ui_thread_support::TestApplication;

class HiddenWindowTest : public ::testing::Test {
 protected:
  ~HiddenWindowTest() override {
    EXPECT_EQ(forms::HiddenWindowCount(), windows_before_) << "a hidden window was left";
    EXPECT_EQ(forms::WindowHandleCount(), handles_before_) << "a window handle was left";
  }

  // Both counts are taken before app_ is built, since members are initialised in the order they
  // are declared. The destructor compares them while app_ still exists, so a leftover is noticed
  // before the application goes.
  std::size_t windows_before_ = forms::HiddenWindowCount();
  std::size_t handles_before_ = forms::WindowHandleCount();
  TestApplication app_;
};

TEST_F(HiddenWindowTest, MessagesGoToTheMethodAndItsResultComesBack) {
  std::vector<TMessage> received;
  const HWND window = AllocateHWnd([&](TMessage& message) {
    received.push_back(message);
    message.Result = 5;
  });
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(forms::HiddenWindowCount(), windows_before_ + 1);
  // SendMessageW calls the method before it returns and hands back the 5 put in message.Result, so
  // the record can be checked at once without running the queue.
  EXPECT_EQ(SendMessageW(window, WM_USER + 7, 1, 2), 5);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Msg, WM_USER + 7);
  EXPECT_EQ(received[0].WParam, 1u);
  EXPECT_EQ(received[0].LParam, 2);
  // A hidden window is no control: the calls for controls pass it by.
  EXPECT_EQ(FindControl(window), nullptr);
  EXPECT_FALSE(ShowWindow(window, SW_SHOW));
  DeallocateHWnd(window);
}

TEST_F(HiddenWindowTest, EveryWindowHasItsOwnHandleAndMethod) {
  std::vector<int> hits;
  const HWND first = AllocateHWnd([&](TMessage&) { hits.push_back(1); });
  const HWND second = AllocateHWnd([&](TMessage&) { hits.push_back(2); });
  EXPECT_NE(first, second);
  // Sent in the reverse order of allocation, so the expected {2, 1} shows that the handle picks
  // the method, not the order in which the windows were made.
  SendMessageW(second, WM_USER, 0, 0);
  SendMessageW(first, WM_USER, 0, 0);
  EXPECT_EQ(hits, (std::vector<int>{2, 1}));
  DeallocateHWnd(first);
  DeallocateHWnd(second);
}

TEST_F(HiddenWindowTest, DeallocatingDropsTheMessagesStillOnTheirWay) {
  int received = 0;
  const HWND window = AllocateHWnd([&](TMessage&) { ++received; });
  // Joining the thread before the window goes makes sure that all five messages were posted while
  // the handle was valid and are still waiting in the queue.
  std::thread([&] {
    for (int i = 0; i < 5; ++i) {
      PostMessageW(window, WM_USER, 0, 0);
    }
  }).join();
  DeallocateHWnd(window);
  app_.App().ProcessMessages();
  EXPECT_EQ(received, 0);
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DeallocateHWnd(window);  // twice: ignored
}

TEST_F(HiddenWindowTest, AWindowMayDeallocateItselfFromItsOwnMethod) {
  HWND window = nullptr;
  std::vector<UINT> received;
  // The method captures window by reference because the handle is known only after AllocateHWnd
  // has returned.
  window = AllocateHWnd([&](TMessage& message) {
    received.push_back(message.Msg);
    DeallocateHWnd(window);
    received.push_back(message.Msg + 1);  // what the method captured is still there
  });
  PostMessageW(window, WM_USER, 0, 0);
  PostMessageW(window, WM_USER + 10, 0, 0);
  app_.App().ProcessMessages();
  // The first message gives WM_USER and, after the deallocation, WM_USER + 1. The second was
  // already queued when the window went, so WM_USER + 10 must not appear.
  EXPECT_EQ(received, (std::vector<UINT>{WM_USER, WM_USER + 1}));
}

TEST_F(HiddenWindowTest, RefusedWithoutAMethodAndAwayFromTheUiThread) {
  SetLastError(0);
  EXPECT_EQ(AllocateHWnd(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Starts as a value that is not null, so the null expected later can only come from the refused
  // call.
  HWND made = reinterpret_cast<HWND>(1);
  DWORD error = 0;
  std::thread([&] {
    made = AllocateHWnd([](TMessage&) {});
    // Read on the same thread as the call, because the last error is kept for each thread
    // separately.
    error = GetLastError();
  }).join();
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(error, ERROR_INVALID_THREAD_ID);
}

TEST(HiddenWindowWithoutApplication, IsRefusedButALeftoverOneCanStillGo) {
  SetLastError(0);
  EXPECT_EQ(AllocateHWnd([](TMessage&) {}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  HWND window = nullptr;
  {
    TestApplication app;
    window = AllocateHWnd([](TMessage&) {});
    ASSERT_NE(window, nullptr);
  }
  // The application went first; destroying the window afterwards is still fine.
  DeallocateHWnd(window);
  EXPECT_FALSE(forms::IsWindowHandle(window));
}

}  // namespace
