/*
 * Checks the table that ties window handles to the receivers of their messages. A handle is added
 * for a receiver, looked up or delivered to, and removed; afterwards it finds nothing. Plain
 * handles only borrow their receiver, while owning ones keep it alive until it is taken back, and
 * each kind has its own way out. The table is shared by the whole process, so the tests compare
 * its counts with those at their start and remove the handles they add.
 */
#include "platform/forms/messaging/windowhandles.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/forms/application/forms.h"
#include "platform/forms/controls/stdctrls.h"
#include "ui_thread_support.h"

namespace {

// A receiver that records what reaches it.
class Recorder : public forms::WindowReceiver {
 public:
  void ReceiveMessage(TMessage& message) override {
    received.push_back(message.Msg);
    // A value DeliverMessage would not produce by itself, so finding it in the message afterwards
    // shows that the receiver worked on the caller's own message and not on a copy.
    message.Result = 99;
  }
  std::vector<UINT> received;
};

TEST(WindowHandles, EveryHandleIsNewAndGoneOnceRemoved) {
  const std::size_t before = forms::WindowHandleCount();
  Recorder a;
  Recorder b;
  const HWND first = forms::AddWindowHandle(&a);
  const HWND second = forms::AddWindowHandle(&b);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(forms::FindWindowReceiver(first), &a);
  EXPECT_EQ(forms::FindWindowReceiver(second), &b);
  EXPECT_EQ(forms::WindowHandleCount(), before + 2);

  forms::RemoveWindowHandle(first);
  EXPECT_EQ(forms::FindWindowReceiver(first), nullptr);
  EXPECT_FALSE(forms::IsWindowHandle(first));
  // The same receiver again gets a handle never given out before.
  const HWND again = forms::AddWindowHandle(&a);
  // A handle used again would let a message meant for the removed window reach the new one.
  EXPECT_NE(again, first);
  EXPECT_NE(again, second);
  forms::RemoveWindowHandle(again);
  forms::RemoveWindowHandle(second);
  forms::RemoveWindowHandle(second);  // twice: ignored
  EXPECT_EQ(forms::WindowHandleCount(), before);
  EXPECT_EQ(forms::FindWindowReceiver(nullptr), nullptr);
}

// A handle that owns its receiver (a hidden window) leaves only through TakeOwningWindowHandle,
// which leaves every other handle alone.
TEST(WindowHandles, AnOwningHandleGivesItsReceiverBackOnlyWhenTaken) {
  const std::size_t before = forms::WindowHandleCount();
  const std::size_t owning_before = forms::OwningWindowHandleCount();
  auto owned = std::make_unique<Recorder>();
  // Kept before the move empties the pointer, to recognise the receiver later.
  Recorder* const receiver = owned.get();
  const HWND owning = forms::AddOwningWindowHandle(std::move(owned));
  Recorder plain;
  // A borrowed receiver stays the caller's: plain must outlive its handle, which is removed before
  // the test ends.
  const HWND borrowed = forms::AddWindowHandle(&plain);
  EXPECT_EQ(forms::FindWindowReceiver(owning), receiver);
  EXPECT_EQ(forms::OwningWindowHandleCount(), owning_before + 1);

  forms::RemoveWindowHandle(owning);  // not for owning handles: ignored
  EXPECT_EQ(forms::FindWindowReceiver(owning), receiver);
  EXPECT_EQ(forms::TakeOwningWindowHandle(borrowed), nullptr);  // not owning: it stays
  EXPECT_EQ(forms::FindWindowReceiver(borrowed), &plain);

  // The caller owns the receiver again from here, and it is freed when back goes out of scope. The
  // handle is already invalid while the receiver still lives, so taking it a second time gives
  // null.
  const std::unique_ptr<forms::WindowReceiver> back = forms::TakeOwningWindowHandle(owning);
  EXPECT_EQ(back.get(), receiver);
  EXPECT_FALSE(forms::IsWindowHandle(owning));
  EXPECT_EQ(forms::TakeOwningWindowHandle(owning), nullptr);
  forms::RemoveWindowHandle(borrowed);
  EXPECT_EQ(forms::OwningWindowHandleCount(), owning_before);
  EXPECT_EQ(forms::WindowHandleCount(), before);
}

TEST(WindowHandles, HandlesMadeOnSeveralThreadsAreAllDistinct) {
  Recorder receiver;
  constexpr int kThreads = 4;
  constexpr int kHandles = 200;
  // One list for each thread, all made before the threads start: each thread grows only its own
  // list, so the handle table is the only thing they change together.
  std::vector<std::vector<HWND>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kHandles; ++i) {
        made[t].push_back(forms::AddWindowHandle(&receiver));
      }
    });
  }
  for (std::thread& thread : threads) {
    // Joined before the lists are read; the test needs no lock of its own because of that.
    thread.join();
  }
  std::set<HWND> distinct;
  for (const auto& handles : made) {
    for (const HWND handle : handles) {
      // The set drops duplicates, so 4 threads with 200 handles each must leave exactly 800
      // entries. All of them belong to one receiver, which may have any number of handles.
      distinct.insert(handle);
      forms::RemoveWindowHandle(handle);
    }
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kHandles));
}

TEST(WindowHandles, DeliveryReachesTheReceiverAndAnExceptionGoesToTheApplication) {
  ui_thread_support::TestApplication app;
  Recorder recorder;
  const HWND handle = forms::AddWindowHandle(&recorder);
  TMessage message{WM_USER + 5, 0, 0, 0};
  EXPECT_TRUE(forms::DeliverMessage(handle, message));
  EXPECT_EQ(recorder.received, std::vector<UINT>{WM_USER + 5});
  EXPECT_EQ(message.Result, 99);
  forms::RemoveWindowHandle(handle);
  // A removed handle gives false and the recorder's count stays at 1, although the recorder itself
  // still exists: delivery goes by the handle alone.
  EXPECT_FALSE(forms::DeliverMessage(handle, message));
  EXPECT_EQ(recorder.received.size(), 1u);

  // A form's handler that throws: the exception is reported for the form.
  TForm* form = nullptr;
  app.App().CreateForm(form);
  struct Throwing : TButton {
    using TButton::TButton;
    // Throws for one message only and passes the others on, so the button still behaves normally
    // while it is set up and freed.
    void Dispatch(TMessage& message) override {
      if (message.Msg == WM_USER) {
        throw Exception(u"handler failed");
      }
      TButton::Dispatch(message);
    }
  };
  auto* button = new Throwing(form);
  TMessage failing{WM_USER, 0, 0, 0};
  // True says that the handle had a receiver, not that the handler succeeded. The exception must
  // not leave DeliverMessage; it goes to the application, whose test double records the text and
  // the sender.
  EXPECT_TRUE(forms::DeliverMessage(button->Handle(), failing));
  EXPECT_EQ(app.messages, std::vector<UnicodeString>{u"handler failed"});
  // The sender is the control whose handler threw, here the button itself and not the form that
  // owns it.
  EXPECT_EQ(app.senders, std::vector<TObject*>{button});
}

TEST(WindowHandles, ControlsAndFormsAreNamedAndFoundByTheirHandles) {
  ui_thread_support::TestApplication app;
  TForm* form = nullptr;
  app.App().CreateForm(form);
  auto* button = new TButton(form);
  const HWND form_handle = form->Handle();
  const HWND button_handle = button->Handle();
  EXPECT_EQ(form->Handle(), form_handle);  // made once
  EXPECT_EQ(FindControl(form_handle), form);
  EXPECT_EQ(FindControl(button_handle), button);
  // The control is its own receiver, so both lookups lead to the same object.
  EXPECT_EQ(forms::FindWindowReceiver(button_handle), button);
  // Deleting the control early must take its handle out of the table, or a later lookup would
  // return a pointer to freed memory.
  delete button;
  EXPECT_FALSE(forms::IsWindowHandle(button_handle));
  EXPECT_EQ(FindControl(button_handle), nullptr);
}

}  // namespace
