// THmThreadedComm on a simulated device with a real worker thread: the life of a connection,
// bytes both ways, the notifications of a pass (line errors, breaks, signal changes), the
// worker's failures reaching OnError, and the settings of the worker.
#include "components/hmcomm/HmCustomThreadedComm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ThreadedCommEvents.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "platform/forms/runtime/memorystream.h"
#include "platform/forms/runtime/palette.h"
#include "platform/forms/threads/event.h"
#include "platform/forms/winapi/winuser.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/serial_simulated.h"
#include "platform/os/sync/thread.h"

namespace HmComm {
namespace {

using namespace threaded_test;
using namespace std::chrono_literals;

using ThreadedCommTest = SimulatedDeviceTest<THmThreadedComm, 31>;

TEST_F(ThreadedCommTest, OpenStartsTheWorkerAndCloseEndsIt) {
  EXPECT_EQ(comm_->Close(), 0);  // closed: nothing happens
  EXPECT_EQ(log_.closes, 0);
  ASSERT_EQ(comm_->Open(), 0);
  EXPECT_TRUE(comm_->Opened());
  EXPECT_EQ(log_.opens, 1);
  EXPECT_NE(comm_->WindowHandle(), nullptr);
  EXPECT_NE(comm_->ThreadHandle(), nullptr);
  EXPECT_NE(comm_->ThreadId(), 0u);
  EXPECT_EQ(forms::HiddenWindowCount(), windows_before_ + 1);
  EXPECT_TRUE(comm_->SendEnabled());
  EXPECT_EQ(comm_->Open(), 0);  // open already
  EXPECT_EQ(log_.opens, 1);

  EXPECT_EQ(comm_->Close(), 0);
  EXPECT_FALSE(comm_->Opened());
  EXPECT_FALSE(device_->IsOpen());
  EXPECT_EQ(log_.closes, 1);
  EXPECT_EQ(comm_->WindowHandle(), nullptr);
  EXPECT_EQ(comm_->ThreadHandle(), nullptr);
  EXPECT_EQ(comm_->ThreadId(), 0u);
  EXPECT_EQ(forms::HiddenWindowCount(), windows_before_);
  EXPECT_EQ(comm_->Close(), 0);
  EXPECT_EQ(log_.closes, 1);

  ASSERT_EQ(comm_->Open(), 0);  // and again
  EXPECT_EQ(log_.opens, 2);
  EXPECT_TRUE(log_.errors.empty());
}

TEST_F(ThreadedCommTest, SentBytesGoOutInOrderAndOnSentFollows) {
  EXPECT_EQ(comm_->Send("abc", 3), 0);  // closed
  OpenAndSettle();
  EXPECT_EQ(comm_->Send(nullptr, 3), 0);
  EXPECT_EQ(comm_->Send("abc", 0), 0);
  EXPECT_EQ(comm_->Send("abc", -1), 0);
  const std::string bytes = Pattern(100000, 1);
  for (std::size_t at = 0; at < bytes.size(); at += 1000) {
    EXPECT_EQ(comm_->Send(bytes.data() + at, 1000), 1000);
  }
  std::string written;
  ASSERT_TRUE(PumpUntil([&] {
    written += device_->TakeWritten();
    return written.size() >= bytes.size() && comm_->GetSendCount() == 0 && log_.sents > 0;
  }));
  EXPECT_EQ(written, bytes);
  EXPECT_TRUE(log_.errors.empty());
}

// A line that drains slowly behind a driver that reports its queue rounded up to whole write
// buffers (as a USB CDC-ACM driver does): the worker's 1-ms writes neither lose nor repeat a
// byte, and OnSent comes once at most the line's lead (64 bytes at 9600 baud) waits to go out.
TEST_F(ThreadedCommTest, ASlowLineBehindARoundedQueueGetsEveryByteOnceAndOnSentAfterIt) {
  device_->SetQueueGranule(512);
  device_->SetLineCapacity(0);
  std::size_t queued_at_sent = 0;
  comm_->SetOnSent([&](TObject*) {
    queued_at_sent = device_->OutputQueued();
    ++log_.sents;
  });
  OpenAndSettle();
  const std::string bytes = Pattern(20000, 4);
  ASSERT_EQ(comm_->Send(bytes.data(), static_cast<std::int32_t>(bytes.size())),
            static_cast<std::int32_t>(bytes.size()));
  std::atomic<bool> stop{false};
  std::thread line([&] {
    while (!stop) {
      device_->SetLineCapacity(50);  // about 50 bytes a millisecond go out
      std::this_thread::sleep_for(1ms);
    }
  });
  std::string written;
  const bool sent = PumpUntil([&] {
    written += device_->TakeWritten();
    return log_.sents > 0;
  });
  stop = true;
  line.join();
  device_->SetLineCapacity(os::SimulatedSerialDevice::kUnlimited);
  written += device_->TakeWritten();
  ASSERT_TRUE(sent);
  EXPECT_LE(queued_at_sent, 64u);
  EXPECT_EQ(written.size(), bytes.size());
  EXPECT_TRUE(written == bytes) << "bytes lost, repeated or out of order";
  EXPECT_TRUE(log_.errors.empty());
}

TEST_F(ThreadedCommTest, SendEnabledHoldsTheBytesWhileFalse) {
  comm_->SetSendEnabled(true);  // closed: nothing happens
  EXPECT_FALSE(comm_->SendEnabled());
  OpenAndSettle();
  comm_->SetSendEnabled(false);
  EXPECT_EQ(comm_->Send("held", 4), 4);
  // A pass that has seen the bytes waiting: the one that reads what the device sends now.
  device_->Feed("x");
  ASSERT_TRUE(PumpUntil([&] { return log_.receives > 0; }));
  EXPECT_EQ(device_->TakeWritten(), "");
  EXPECT_EQ(comm_->GetSendCount(), 4);
  comm_->SetSendEnabled(true);
  std::string written;
  ASSERT_TRUE(PumpUntil([&] {
    written += device_->TakeWritten();
    return written == "held";
  }));
}

TEST_F(ThreadedCommTest, ReceivedBytesAreTakenSkippedAndMoved) {
  char block[8];
  EXPECT_EQ(comm_->Receive(block, 8), 0);  // closed
  log_.take_received = false;
  OpenAndSettle();
  TMemoryStream stream;
  EXPECT_EQ(comm_->ReceiveStream(&stream), 0);  // nothing there: the stream is left alone
  EXPECT_EQ(stream.Size(), 0);
  device_->Feed("0123456789");
  ASSERT_TRUE(PumpUntil([&] { return comm_->GetReceiveCount() == 10 && log_.receives > 0; }));
  EXPECT_EQ(comm_->Receive(block, 0), 0);
  EXPECT_EQ(comm_->Receive(nullptr, 2), 2);  // skipped
  EXPECT_EQ(comm_->Receive(block, 3), 3);
  EXPECT_EQ(std::string(block, 3), "234");
  stream.Write("<", 1);
  EXPECT_EQ(comm_->ReceiveStream(&stream), 5);
  EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), 6), "<56789");
  EXPECT_EQ(comm_->GetReceiveCount(), 0);
}

TEST_F(ThreadedCommTest, SendStreamSendsTheWholeStreamFromItsFirstByte) {
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  EXPECT_EQ(comm_->SendStream(&stream), 0);  // closed
  OpenAndSettle();
  TMemoryStream empty;
  EXPECT_EQ(comm_->SendStream(&empty), 0);
  stream.SetPosition(4);
  EXPECT_EQ(comm_->SendStream(&stream), 6);
  std::string written;
  ASSERT_TRUE(PumpUntil([&] {
    written += device_->TakeWritten();
    return written.size() >= 6;
  }));
  EXPECT_EQ(written, "abcdef");
}

TEST_F(ThreadedCommTest, APassThatSeesALineErrorDropsItsBytes) {
  OpenAndSettle();
  // While the queue status cannot be read, no pass sees anything: the line error, the bytes and
  // the read failure below are then all met by one and the same pass.
  device_->FailCall(os::SimulatedCall::kClearError, ERROR_GEN_FAILURE);
  device_->Feed("lost");
  device_->RaiseErrors(CE_FRAME);
  device_->FailCall(os::SimulatedCall::kClearError, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !log_.line_errors.empty(); }));
  const THmCommEvents seen = log_.line_errors.front();
  EXPECT_TRUE(seen.Contains(hevErrFraming));
  EXPECT_TRUE(seen.Contains(hevError));
  EXPECT_TRUE(seen.Contains(hevReceive));
  // The pass reads after it posted the line error: once the bytes have left the device, what
  // comes next belongs to a later pass.
  ASSERT_TRUE(WaitUntil([&] { return device_->InputQueued() == 0; }));
  device_->Feed("kept");
  ASSERT_TRUE(PumpUntil([&] { return log_.received.size() >= 4; }));
  EXPECT_EQ(log_.received, "kept");
  EXPECT_EQ(log_.line_errors.size(), 1u);
  EXPECT_TRUE(log_.errors.empty());
}

TEST_F(ThreadedCommTest, EachMessageIsHandledWithItsOwnValues) {
  OpenAndSettle();
  // One pass posts the line error and then hands over a read failure; the user-interface thread
  // handles neither until both wait.
  device_->FailCall(os::SimulatedCall::kClearError, ERROR_GEN_FAILURE);
  device_->Feed("x");
  device_->RaiseErrors(CE_RXPARITY);
  device_->FailCall(os::SimulatedCall::kRead, ERROR_ACCESS_DENIED, 1);
  device_->FailCall(os::SimulatedCall::kClearError, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !log_.errors.empty() && !log_.line_errors.empty(); }));
  EXPECT_EQ(log_.errors.front(), (ReportedError{hcaReceive, ERROR_ACCESS_DENIED}));
  EXPECT_TRUE(log_.line_errors.front().Contains(hevErrParity));
  EXPECT_TRUE(log_.line_errors.front().Contains(hevError));
}

TEST_F(ThreadedCommTest, OnlyTheWorkersMessagesWithTheirValuesAreDispatched) {
  OpenAndSettle();
  const int breaks = log_.breaks;
  // Nobody queued a value for this one: it is taken for nothing.
  ASSERT_TRUE(PostMessageW(comm_->WindowHandle(), HMCM_BREAK, 0, 0));
  EXPECT_EQ(SendMessageW(comm_->WindowHandle(), WM_USER, 0, 0), 0);
  PumpFor(20ms);
  EXPECT_EQ(log_.breaks, breaks);
  // The worker's own still arrive.
  device_->RaiseErrors(CE_BREAK);
  ASSERT_TRUE(PumpUntil([&] { return log_.breaks == breaks + 1; }));
}

TEST_F(ThreadedCommTest, SignalsAndTheirChangesAreTold) {
  OpenAndSettle();
  // The first pass tells the signals that are on: the line is not held by XOff.
  EXPECT_TRUE(comm_->Signals().Contains(hevXOn));
  device_->SetModemStatus(MS_CTS_ON | MS_RLSD_ON);
  ASSERT_TRUE(PumpUntil([&] { return log_.signal_changes.size() >= 2; }));
  const THmCommEvents changed = log_.signal_changes.back();
  EXPECT_TRUE(changed.Contains(hevCts));
  EXPECT_TRUE(changed.Contains(hevRlsd));
  EXPECT_FALSE(changed.Contains(hevDsr));
  EXPECT_EQ(comm_->Signals(), (THmCommEvents{hevCts, hevRlsd, hevXOn}));
}

// With ThreadSleep 0 an idle worker makes no passes: it waits until the next pass would see
// something, and each kind of news ends the wait. Passes are counted by the port's status polls.
TEST_F(ThreadedCommTest, AnIdleWorkerMakesNoPassesUntilSomethingHappens) {
  OpenAndSettle();
  const auto idle_passes = [&] {
    PumpFor(30ms);  // the passes of what came before
    const int before = device_->Calls(os::SimulatedCall::kModemStatus);
    PumpFor(100ms);
    return device_->Calls(os::SimulatedCall::kModemStatus) - before;
  };
  EXPECT_LE(idle_passes(), 1);
  device_->SetModemStatus(MS_DSR_ON);
  ASSERT_TRUE(PumpUntil([&] { return comm_->Signals().Contains(hevDsr); }));
  EXPECT_LE(idle_passes(), 1);
  device_->Feed("in");
  ASSERT_TRUE(PumpUntil([&] { return log_.received == "in"; }));
  EXPECT_LE(idle_passes(), 1);
  comm_->Send("out", 3);
  ASSERT_TRUE(PumpUntil([&] { return device_->TakeWritten() == "out"; }));
  EXPECT_LE(idle_passes(), 1);
  device_->RaiseErrors(CE_FRAME);
  ASSERT_TRUE(PumpUntil([&] { return !log_.line_errors.empty(); }));
  EXPECT_LE(idle_passes(), 1);
  // A pause of its own length after every pass, whatever happens.
  comm_->SetThreadSleep(10);
  EXPECT_GE(idle_passes(), 3);
  EXPECT_TRUE(log_.errors.empty());
}

TEST_F(ThreadedCommTest, AReceivedBreakIsToldAsBreakAndLineError) {
  OpenAndSettle();
  device_->RaiseErrors(CE_BREAK);
  ASSERT_TRUE(PumpUntil([&] { return log_.breaks > 0 && !log_.line_errors.empty(); }));
  EXPECT_EQ(log_.breaks, 1);
  EXPECT_EQ(log_.line_errors.front(), (THmCommEvents{hevBreak, hevError}));
}

TEST_F(ThreadedCommTest, EachFailureOfTheWorkerReachesOnErrorOnce) {
  struct Case {
    const char* name;
    os::SimulatedCall call;
    THmCommErrorAt at;
  };
  const Case cases[] = {
      {"poll", os::SimulatedCall::kModemStatus, hcaOther},
      {"read", os::SimulatedCall::kRead, hcaReceive},
      {"write", os::SimulatedCall::kWrite, hcaSend},
  };
  OpenAndSettle();
  std::string written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.errors.clear();
    log_.received.clear();
    written.clear();
    device_->FailCall(c.call, ERROR_INVALID_FUNCTION, 1);
    device_->Feed("in");
    comm_->Send("out", 3);
    // The failed step is tried again by a later pass: nothing is lost.
    ASSERT_TRUE(PumpUntil([&] {
      written += device_->TakeWritten();
      return written == "out" && log_.received == "in";
    }));
    EXPECT_EQ(log_.errors, (std::vector<ReportedError>{{c.at, ERROR_INVALID_FUNCTION}}));
    EXPECT_TRUE(comm_->Opened());
  }
  EXPECT_EQ(comm_->Close(), 0);
  EXPECT_EQ(log_.closes, 1);
}

// One unplug, one report: the closing purge fails the same way as the worker's pass did, and
// Close does not tell it again; it releases the port, returns 0 and runs OnClose.
TEST_F(ThreadedCommTest, AVanishedDeviceIsReportedOnceAndTheComponentStillCloses) {
  OpenAndSettle();
  device_->Unplug();
  ASSERT_TRUE(PumpUntil([&] { return !log_.errors.empty(); }));
  PumpFor(100ms);  // pass after pass fails the same way meanwhile
  EXPECT_EQ(log_.errors, (std::vector<ReportedError>{{hcaOther, ERROR_GEN_FAILURE}}));
  log_.raise = true;
  EXPECT_EQ(comm_->Close(), 0);
  EXPECT_FALSE(comm_->Opened());
  EXPECT_EQ(comm_->ThreadHandle(), nullptr);
  EXPECT_EQ(comm_->WindowHandle(), nullptr);
  EXPECT_EQ(log_.errors, (std::vector<ReportedError>{{hcaOther, ERROR_GEN_FAILURE}}));
  EXPECT_EQ(log_.closes, 1);
  EXPECT_FALSE(device_->IsOpen());
}

// The device goes while the worker writes (a USB device unplugged frees its write buffers, and the
// next write meets it gone before the next poll does): still one report for one unplug.
TEST_F(ThreadedCommTest, ADeviceGoneInMidWriteIsReportedOnceWhicheverStepMeetsItFirst) {
  device_->SetResponder(
      [](os::SimulatedSerialDevice& device, std::string_view) { device.Unplug(); });
  OpenAndSettle();
  const std::string bytes = Pattern(20000, 5);
  ASSERT_GT(comm_->Send(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
  ASSERT_TRUE(PumpUntil([&] { return !log_.errors.empty(); }));
  PumpFor(100ms);  // pass after pass fails the same way meanwhile
  EXPECT_EQ(log_.errors, (std::vector<ReportedError>{{hcaSend, ERROR_GEN_FAILURE}}));
  EXPECT_EQ(comm_->Close(), 0);
  EXPECT_EQ(log_.errors.size(), 1u);
}

// A failure that Close meets first is reported once, and Close returns it without OnClose:
// never both a report and success. So is one of another code than the worker told.
TEST_F(ThreadedCommTest, AFailureCloseMeetsFirstIsReportedAndReturnedWithoutOnClose) {
  struct Case {
    const char* name;
    bool worker_failed_first;
  };
  for (const Case c : {Case{"nothing told before", false}, Case{"another code told", true}}) {
    SCOPED_TRACE(c.name);
    log_.errors.clear();
    log_.closes = 0;
    log_.signal_changes.clear();
    OpenAndSettle();
    if (c.worker_failed_first) {
      device_->FailCall(os::SimulatedCall::kModemStatus, ERROR_INVALID_FUNCTION, 1);
      ASSERT_TRUE(PumpUntil([&] { return !log_.errors.empty(); }));
      log_.errors.clear();
    }
    device_->FailCall(os::SimulatedCall::kPurge, ERROR_GEN_FAILURE, 1);
    EXPECT_EQ(comm_->Close(), static_cast<std::int32_t>(ERROR_GEN_FAILURE));
    EXPECT_FALSE(comm_->Opened());
    EXPECT_EQ(log_.errors, (std::vector<ReportedError>{{hcaOther, ERROR_GEN_FAILURE}}));
    EXPECT_EQ(log_.closes, 0);
    EXPECT_FALSE(device_->IsOpen());
  }
}

TEST_F(ThreadedCommTest, OnCloseRunsLastWithThePortClosedAndBothBuffersEmpty) {
  log_.take_received = false;
  OpenAndSettle();
  comm_->SetSendEnabled(false);
  ASSERT_EQ(comm_->Send("held", 4), 4);
  device_->Feed("kept");
  ASSERT_TRUE(PumpUntil([&] { return comm_->GetReceiveCount() == 4; }));
  ASSERT_EQ(comm_->GetSendCount(), 4);
  int closes = 0;
  comm_->SetOnClose([&](TObject* sender) {
    ++closes;
    EXPECT_EQ(sender, comm_.get());
    EXPECT_FALSE(comm_->Opened());
    EXPECT_EQ(comm_->Handle(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(device_->IsOpen());
    EXPECT_EQ(comm_->ThreadHandle(), nullptr);
    EXPECT_EQ(comm_->WindowHandle(), nullptr);
    EXPECT_EQ(comm_->GetSendCount(), 0);
    EXPECT_EQ(comm_->GetReceiveCount(), 0);
    EXPECT_EQ(comm_->Send("late", 4), 0);
    char block[8];
    EXPECT_EQ(comm_->Receive(block, sizeof block), 0);
    EXPECT_EQ(comm_->GetSendCount(), 0);
  });
  EXPECT_EQ(comm_->Close(), 0);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(device_->TakeWritten(), "");  // the held bytes never went out
}

TEST_F(ThreadedCommTest, PurgeEmptiesBothBuffers) {
  log_.take_received = false;
  OpenAndSettle();
  comm_->SetSendEnabled(false);
  comm_->Send("abc", 3);
  device_->Feed("xyz");
  ASSERT_TRUE(PumpUntil([&] { return comm_->GetReceiveCount() == 3; }));
  EXPECT_EQ(comm_->Purge(), 0);
  EXPECT_EQ(comm_->GetSendCount(), 0);
  EXPECT_EQ(comm_->GetReceiveCount(), 0);
}

TEST_F(ThreadedCommTest, ThreadSleepTakesNoNegativeValue) {
  EXPECT_EQ(comm_->ThreadSleep(), 0);
  comm_->SetThreadSleep(-5);
  EXPECT_EQ(comm_->ThreadSleep(), 0);
  comm_->SetThreadSleep(20);
  EXPECT_EQ(comm_->ThreadSleep(), 20);
  // A worker that pauses 20 ms after each pass still gets everything through.
  OpenAndSettle();
  comm_->Send("slow", 4);
  device_->Feed("ly");
  std::string written;
  ASSERT_TRUE(PumpUntil([&] {
    written += device_->TakeWritten();
    return written == "slow" && log_.received == "ly";
  }));
}

// The priority a new thread of this process runs at once it was given `priority`: a thread takes
// the nearest one it may (as root every one; an ordinary user may not raise a thread above the
// process).
int PriorityANewThreadTakes(int priority) {
  TEvent release(nullptr, true, false, UnicodeString());
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID event) -> DWORD {
        static_cast<TEvent*>(event)->WaitFor(INFINITE);
        return 0;
      },
      &release, 0, nullptr);
  EXPECT_NE(thread, nullptr);
  EXPECT_TRUE(SetThreadPriority(thread, priority));
  const int taken = GetThreadPriority(thread);
  release.SetEvent();
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return taken;
}

TEST_F(ThreadedCommTest, ThreadPriorityIsReadFromAndAppliedToTheWorker) {
  struct Case {
    THmThreadPriority priority;
    int value;
  };
  const Case cases[] = {
      {htpLowest, THREAD_PRIORITY_LOWEST},   {htpLower, THREAD_PRIORITY_BELOW_NORMAL},
      {htpNormal, THREAD_PRIORITY_NORMAL},   {htpHigher, THREAD_PRIORITY_ABOVE_NORMAL},
      {htpHighest, THREAD_PRIORITY_HIGHEST},
  };
  const auto read_back = [&](int value) {
    for (const Case& c : cases) {
      if (c.value == value) {
        return c.priority;
      }
    }
    return htpNormal;
  };
  EXPECT_EQ(comm_->ThreadPriority(), htpNormal);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const int taken = PriorityANewThreadTakes(c.value);
    // Given while closed: kept, and applied to the next worker as it starts.
    comm_->SetThreadPriority(c.priority);
    EXPECT_EQ(comm_->ThreadPriority(), c.priority);
    ASSERT_EQ(comm_->Open(), 0);
    EXPECT_EQ(GetThreadPriority(comm_->ThreadHandle()), taken);
    EXPECT_EQ(comm_->ThreadPriority(), read_back(taken));
    comm_->Close();
    // Given to a running worker: applied at once.
    comm_->SetThreadPriority(htpNormal);
    ASSERT_EQ(comm_->Open(), 0);
    comm_->SetThreadPriority(c.priority);
    EXPECT_EQ(GetThreadPriority(comm_->ThreadHandle()), taken);
    EXPECT_EQ(comm_->ThreadPriority(), read_back(taken));
    comm_->Close();
  }
  // Lowered by another hand: the reader tells what the worker runs at, and keeps it once closed.
  comm_->SetThreadPriority(htpNormal);
  ASSERT_EQ(comm_->Open(), 0);
  ASSERT_TRUE(SetThreadPriority(comm_->ThreadHandle(), THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(comm_->ThreadPriority(), htpLowest);
  comm_->Close();
  EXPECT_EQ(comm_->ThreadPriority(), htpLowest);
}

TEST_F(ThreadedCommTest, AssignCopiesTheEventsButNotTheWorkerSettings) {
  THmThreadedComm copy(nullptr);
  copy.SetThreadSleep(7);
  comm_->SetThreadSleep(3);
  comm_->SetThreadPriority(htpLowest);
  copy.Assign(comm_.get());
  EXPECT_TRUE(copy.OnOpen());
  EXPECT_TRUE(copy.OnClose());
  EXPECT_TRUE(copy.OnSent());
  EXPECT_TRUE(copy.OnBreak());
  EXPECT_TRUE(copy.OnReceive());
  EXPECT_TRUE(copy.OnLineError());
  EXPECT_TRUE(copy.OnChangeSignal());
  EXPECT_TRUE(copy.OnError());
  EXPECT_EQ(copy.PortNumber(), static_cast<std::int32_t>(ThreadedCommTest::kPort));
  EXPECT_EQ(copy.ThreadSleep(), 7);
  EXPECT_EQ(copy.ThreadPriority(), htpNormal);
  EXPECT_TRUE(copy.Overlapped());
}

TEST(ThreadedCommRegisterTest, RegisteredOnTheSamplesPage) {
  Register();
  const std::vector<UnicodeString> classes = forms::PaletteClasses(u"Samples");
  EXPECT_NE(std::find(classes.begin(), classes.end(), u"THmThreadedComm"), classes.end());
  std::unique_ptr<TComponent> made(forms::CreateComponent(u"THmThreadedComm", nullptr));
  EXPECT_NE(dynamic_cast<THmThreadedComm*>(made.get()), nullptr);
}

}  // namespace
}  // namespace HmComm
