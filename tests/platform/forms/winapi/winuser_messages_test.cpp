// SendMessageW and PostMessageW (ShowWindow and GetCursorPos: winuser_test.cpp).
#include "platform/forms/winapi/winuser.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "platform/forms/application/forms.h"
#include "platform/forms/controls/stdctrls.h"
#include "platform/forms/messaging/allocatehwnd.h"
#include "platform/forms/threads/handover.h"
#include "platform/os/core/winerror.h"
#include "ui_thread_support.h"

namespace {

using testing_support::PumpUntil;
using ui_thread_support::TestApplication;

// A button that answers WM_USER messages with twice their WParam and records them.
class Answering : public TButton {
 public:
  using TButton::TButton;
  // Messages below WM_USER, which the control may get for its own needs, go to TButton and are not
  // recorded, so seen holds just what a test sent.
  void Dispatch(TMessage& message) override {
    if (message.Msg >= WM_USER) {
      seen.emplace_back(message.Msg, std::this_thread::get_id());
      message.Result = static_cast<LRESULT>(message.WParam * 2);
      return;
    }
    TButton::Dispatch(message);
  }
  std::vector<std::pair<UINT, std::thread::id>> seen;
};

class MessagesTest : public ::testing::Test {
 protected:
  // CreateForm sets form_, so it has to come before the button that is made with form_ as its
  // owner.
  MessagesTest() {
    app_.App().CreateForm(form_);
    control_ = new Answering(form_);
  }

  TestApplication app_;
  TForm* form_ = nullptr;
  Answering* control_ = nullptr;
  const std::thread::id ui_thread_ = std::this_thread::get_id();
};

TEST_F(MessagesTest, SendingOnTheUiThreadIsADirectCallThroughWndProc) {
  // No event is handled before the check: the answer 21 * 2 = 42 comes straight from Dispatch.
  EXPECT_EQ(SendMessageW(control_->Handle(), WM_USER + 1, 21, 0), 42);
  ASSERT_EQ(control_->seen.size(), 1u);
  EXPECT_EQ(control_->seen[0].first, WM_USER + 1);
}

TEST_F(MessagesTest, ASendFromAnotherThreadWaitsForTheHandlerOnTheUiThread) {
  const HWND handle = control_->Handle();
  std::atomic<LRESULT> answer{0};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    answer = SendMessageW(handle, WM_USER + 2, 50, 0);
    done = true;
  });
  // This thread has to handle events before it joins: the sender is blocked in SendMessageW until
  // the handler has run here, so a join first would wait for ever.
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  sender.join();
  EXPECT_EQ(answer.load(), 100);
  ASSERT_EQ(control_->seen.size(), 1u);
  EXPECT_EQ(control_->seen[0].second, ui_thread_);
}

TEST_F(MessagesTest, PostedMessagesFromSeveralThreadsArriveInOrderOnTheUiThread) {
  // Every message carries its thread and its number; each thread's numbers must arrive rising.
  std::vector<std::pair<WPARAM, LPARAM>> arrived;
  bool on_ui_thread = true;
  const HWND window = AllocateHWnd([&](TMessage& message) {
    on_ui_thread = on_ui_thread && std::this_thread::get_id() == ui_thread_;
    arrived.emplace_back(message.WParam, message.LParam);
  });
  ASSERT_NE(window, nullptr);
  constexpr int kThreads = 3;
  constexpr int kMessages = 300;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int n = 0; n < kMessages; ++n) {
        EXPECT_TRUE(PostMessageW(window, WM_USER, static_cast<WPARAM>(t), n));
      }
    });
  }
  // All 3 * 300 = 900 messages must be in before the joins and checks. The window's function runs
  // on this thread, so arrived is filled and read without a lock.
  ASSERT_TRUE(PumpUntil([&] { return arrived.size() == kThreads * kMessages; }));
  for (std::thread& poster : posters) {
    poster.join();
  }
  EXPECT_TRUE(on_ui_thread);
  // Threads may interleave freely: (0,0), (1,0), (0,1) passes, while (0,1) before (0,0) fails.
  ui_thread_support::ExpectEverySendersOrder(arrived, kThreads);
  DeallocateHWnd(window);
}

TEST_F(MessagesTest, APostedMessageArrivesLaterThroughTheEventLoop) {
  EXPECT_TRUE(PostMessageW(control_->Handle(), WM_USER + 3, 1, 0));
  EXPECT_TRUE(control_->seen.empty());
  app_.App().ProcessMessages();
  ASSERT_EQ(control_->seen.size(), 1u);
  EXPECT_EQ(control_->seen[0].first, WM_USER + 3);
}

TEST_F(MessagesTest, MessagesLeftForAWindowThatWentAreDropped) {
  auto* doomed = new Answering(form_);
  const HWND handle = doomed->Handle();
  EXPECT_TRUE(PostMessageW(handle, WM_USER, 0, 0));
  delete doomed;
  app_.App().ProcessMessages();  // nothing reaches the freed control
  // Cleared first, so that an error left by an earlier call cannot pass the check.
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(handle, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessagesTest, ASentMessageWhoseWindowGoesBeforeItIsHandledAnswersZero) {
  auto* doomed = new Answering(form_);
  const HWND handle = doomed->Handle();
  // Starts at -1, so that a 0 can only come from SendMessageW.
  std::atomic<LRESULT> answer{-1};
  std::atomic<DWORD> error{0};
  std::atomic<bool> done{false};
  // Inside a posted call the UI thread lets the sender queue its message, then frees the window
  // before it returns to serve the message.
  std::thread sender;
  const auto queue = forms::UserInterfaceQueue();
  queue->Post([&] {
    sender = std::thread([&] {
      answer = SendMessageW(handle, WM_USER, 1, 0);
      // The last error belongs to the calling thread, so it is read here and not in the test's
      // thread.
      error = GetLastError();
      done = true;
    });
    pollfd wake{queue->WakeFd(), POLLIN, 0};
    // The descriptor turns readable once the sender's message is queued, so the handle was still
    // good when the message was sent. The poll reads nothing from it, and gives up after 10
    // seconds.
    EXPECT_EQ(::poll(&wake, 1, 10000), 1);
    delete doomed;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  sender.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_EQ(error.load(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessagesTest, UnknownHandlesAreRefused) {
  for (const HWND bad : {HWND{nullptr}, reinterpret_cast<HWND>(0x7)}) {
    SetLastError(0);
    EXPECT_EQ(SendMessageW(bad, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(bad, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  }
}

TEST_F(MessagesTest, AnExceptionInASentOrPostedMessageGoesToTheApplicationOnTheUiThread) {
  const HWND window = AllocateHWnd(
      [](TMessage& message) { throw Exception(message.Msg == WM_USER ? u"sent" : u"posted"); });
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    // Returns even though the handler throws: the exception goes to the application's handler on
    // the UI thread and does not cross into this one.
    SendMessageW(window, WM_USER, 0, 0);
    sent = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return sent.load(); }));
  sender.join();
  // Posted only after the sender has been joined, which fixes the order of the two recorded
  // messages.
  EXPECT_TRUE(PostMessageW(window, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return app_.messages.size() == 2; }));
  EXPECT_EQ(app_.messages, (std::vector<UnicodeString>{u"sent", u"posted"}));
  EXPECT_EQ(app_.threads, std::vector<std::thread::id>(2, ui_thread_));
  DeallocateHWnd(window);
}

TEST(MessagesWithoutApplication, HaveNoThreadToGoTo) {
  struct Receiver : forms::WindowReceiver {
    void ReceiveMessage(TMessage&) override { ++count; }
    int count = 0;
  } receiver;
  // The handle is registered and so names a real receiver; what fails is the lack of a
  // user-interface thread, hence ERROR_INVALID_THREAD_ID and not ERROR_INVALID_WINDOW_HANDLE.
  const HWND handle = forms::AddWindowHandle(&receiver);
  SetLastError(0);
  EXPECT_EQ(SendMessageW(handle, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  EXPECT_FALSE(PostMessageW(handle, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  EXPECT_EQ(receiver.count, 0);
  // receiver is a local, so its handle has to go before it does.
  forms::RemoveWindowHandle(handle);
}

}  // namespace
