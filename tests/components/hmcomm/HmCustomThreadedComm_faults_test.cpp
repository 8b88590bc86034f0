// THmThreadedComm when things go wrong around it: handlers that raise or close the component,
// a stop that meets the worker waiting for its failure to be handled, a worker that cannot be
// started or does not stop in time, an exception that ends the worker, destruction with events
// still queued, and a handler that sends while the worker's write is stalled.
#include "components/hmcomm/HmCustomThreadedComm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "ScriptedDialogHost.h"
#include "ThreadedCommEvents.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/serial_simulated.h"

namespace HmComm {
namespace {

using namespace threaded_test;
using namespace std::chrono_literals;

// A component whose worker can be watched and made to fail.
class ProbedComm : public THmThreadedComm {
 public:
  using THmThreadedComm::THmThreadedComm;
  ~ProbedComm() override { DestroyConnection(); }

  std::atomic<bool> in_send_error{false};
  bool fail_creation = false;
  DWORD stop_limit = 10000;
  // Set before Open: what the worker does before its loop, and whether its read step raises.
  std::function<void()> before_loop;
  bool read_raises = false;

 protected:
  void SendError(THmCommErrorAt ErrorAt, std::int32_t Error) override {
    in_send_error = true;
    THmThreadedComm::SendError(ErrorAt, Error);
  }
  HANDLE CreateWorker(DWORD& Id) override {
    if (fail_creation) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    return THmThreadedComm::CreateWorker(Id);
  }
  DWORD StopWaitLimit() const override { return stop_limit; }
  void Execute() override {
    if (before_loop) {
      before_loop();
    }
    THmThreadedComm::Execute();
  }
  std::int32_t ReceiveData(THmCommEvents Events) override {
    if (read_raises) {
      throw Exception(u"read step failed");
    }
    return THmThreadedComm::ReceiveData(Events);
  }
};

using ThreadedCommFaultTest = SimulatedDeviceTest<ProbedComm, 32>;

TEST_F(ThreadedCommFaultTest, AHandlerThatRaisesLeavesTheComponentWorking) {
  OpenAndSettle();
  bool raised = false;
  log_.on_receive = [&] {
    if (!raised) {
      raised = true;
      throw EPropertyError(u"handler failed");
    }
  };
  device_->Feed("a");
  ASSERT_TRUE(PumpUntil([&] { return !app_.exceptions.empty(); }));
  EXPECT_EQ(app_.exceptions, (std::vector<UnicodeString>{u"handler failed"}));
  device_->Feed("b");
  ASSERT_TRUE(PumpUntil([&] { return log_.received == "ab"; }));
  EXPECT_TRUE(comm_->Opened());
}

TEST_F(ThreadedCommFaultTest, CloseFromOnReceiveDropsTheEventsStillQueued) {
  comm_->SetReceiveBufferSize(4096);  // the driver's queue holds all that is fed at once
  OpenAndSettle();
  std::int32_t closed = -1;
  log_.take_received = false;
  log_.on_receive = [&] { closed = comm_->Close(); };
  // Several reads, each with its message, before the user-interface thread looks.
  device_->Feed(Pattern(1000, 2));
  ASSERT_TRUE(WaitUntil([&] { return comm_->GetReceiveCount() == 1000; }));
  ASSERT_TRUE(PumpUntil([&] { return log_.closes > 0; }));
  PumpFor(50ms);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(log_.receives, 1);
  EXPECT_EQ(log_.closes, 1);
  EXPECT_FALSE(comm_->Opened());
  EXPECT_EQ(comm_->GetReceiveCount(), 0);
}

TEST_F(ThreadedCommFaultTest, CloseFromOnErrorDoesNotWaitForTheWorker) {
  OpenAndSettle();
  std::int32_t closed = -1;
  log_.on_error = [&] { closed = comm_->Close(); };
  device_->FailCall(os::SimulatedCall::kModemStatus, ERROR_INVALID_FUNCTION, 1);
  ASSERT_TRUE(PumpUntil([&] { return log_.closes > 0; }));
  // A stop that ran out of time would have been reported at hcaClose and returned its code.
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(log_.errors, (std::vector<ReportedError>{{hcaOther, ERROR_INVALID_FUNCTION}}));
  EXPECT_FALSE(comm_->Opened());
  EXPECT_EQ(comm_->ThreadHandle(), nullptr);
}

TEST_F(ThreadedCommFaultTest, AStopWhileTheWorkerWaitsForItsFailureCompletesAtOnce) {
  OpenAndSettle();
  device_->FailCall(os::SimulatedCall::kModemStatus, ERROR_INVALID_FUNCTION);
  // The worker has handed the failure over and waits; this thread does not handle it.
  ASSERT_TRUE(WaitUntil([&] { return comm_->in_send_error.load(); }));
  EXPECT_EQ(comm_->Close(), 0);
  EXPECT_EQ(log_.closes, 1);
  EXPECT_EQ(comm_->ThreadHandle(), nullptr);
  // The failure's hand-over went with the worker: nothing is reported after the close.
  PumpFor(50ms);
  EXPECT_TRUE(log_.errors.empty());
}

TEST_F(ThreadedCommFaultTest, DestroyingTheComponentDropsItsQueuedEvents) {
  OpenAndSettle();
  device_->Feed("data");
  device_->RaiseErrors(CE_BREAK);
  device_->SetModemStatus(MS_DSR_ON);
  ASSERT_TRUE(
      WaitUntil([&] { return device_->InputQueued() == 0 && comm_->Signals().Contains(hevDsr); }));
  comm_.reset();  // the handlers must not run for a component that is gone
  PumpFor(50ms);
  EXPECT_EQ(log_.receives, 0);
  EXPECT_EQ(log_.breaks, 0);
  EXPECT_EQ(log_.signal_changes.size(), 1u);  // the first pass's, handled before
  EXPECT_EQ(log_.closes, 0);
  EXPECT_TRUE(log_.errors.empty());
}

TEST_F(ThreadedCommFaultTest, AStopThatRunsOutOfTimeReportsATimeOut) {
  std::atomic<bool> release{false};
  comm_->stop_limit = 50;
  // A worker that does not look at Terminated until the report of the time-out lets it go.
  comm_->before_loop = [&] { WaitUntil([&] { return release.load(); }, 60s); };
  log_.on_error = [&] { release = true; };
  ASSERT_EQ(comm_->Open(), 0);
  EXPECT_EQ(comm_->Close(), static_cast<std::int32_t>(WAIT_TIMEOUT_ERROR));
  EXPECT_EQ(log_.errors, (std::vector<ReportedError>{{hcaClose, WAIT_TIMEOUT_ERROR}}));
  EXPECT_EQ(log_.closes, 0);
  EXPECT_FALSE(comm_->Opened());
  EXPECT_EQ(comm_->ThreadHandle(), nullptr);
}

TEST_F(ThreadedCommFaultTest, AWorkerThatCannotStartLeavesTheComponentClosed) {
  comm_->fail_creation = true;
  EXPECT_EQ(comm_->Open(), -static_cast<std::int32_t>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_TRUE(log_.errors.empty());  // returned, not reported
  EXPECT_EQ(log_.opens, 0);
  EXPECT_EQ(log_.closes, 0);
  EXPECT_FALSE(comm_->Opened());
  EXPECT_FALSE(device_->IsOpen());
  EXPECT_EQ(comm_->WindowHandle(), nullptr);
  EXPECT_EQ(forms::HiddenWindowCount(), windows_before_);
  // The next connection opens and closes without waiting for the worker that never was.
  comm_->fail_creation = false;
  OpenAndSettle();
  EXPECT_EQ(comm_->Close(), 0);
  EXPECT_TRUE(log_.errors.empty());
  EXPECT_EQ(log_.closes, 1);
}

TEST_F(ThreadedCommFaultTest, AnExceptionThatEndsTheWorkerIsShownAndTheCloseIsPrompt) {
  ScriptedDialogHost host;
  os::ScopedDialogHost scope(host);
  host.AnswerMessageBox(IDOK);
  comm_->read_raises = true;
  OpenAndSettle();
  device_->Feed("x");
  ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty(); }));
  const ScriptedDialogHost::MessageBoxCall& box = host.MessageBoxes().front();
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.text, u"read step failed");
  EXPECT_EQ(box.caption, u"THmThreadedComm の補助スレッドで例外");
  EXPECT_EQ(box.type, MB_ICONERROR);
  EXPECT_EQ(comm_->Close(), 0);
  EXPECT_TRUE(log_.errors.empty());
  EXPECT_EQ(log_.closes, 1);
}

TEST_F(ThreadedCommFaultTest, APortThatDoesNotExistIsReportedAtOpen) {
  os::NoSerialDevices no_ports;
  os::ScopedSerialDeviceListing pinned(no_ports);
  comm_->SetPortNumber(kPort + 1);
  EXPECT_EQ(comm_->Open(), static_cast<std::int32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(log_.errors, (std::vector<ReportedError>{{hcaOpen, ERROR_FILE_NOT_FOUND}}));
  EXPECT_FALSE(comm_->Opened());
  EXPECT_EQ(comm_->WindowHandle(), nullptr);
  EXPECT_EQ(comm_->ThreadHandle(), nullptr);
  log_.raise = true;
  EXPECT_THROW(comm_->Open(), EPropertyError);
  EXPECT_FALSE(comm_->Opened());
}

TEST_F(ThreadedCommFaultTest, AHandlerMaySendWhileTheWorkersWriteIsStalled) {
  comm_->SetSendTimeoutConstant(0);  // no time-out: a stalled write waits until the device takes
  device_->SetWriteCapacity(0);
  OpenAndSettle();
  const std::string first = Pattern(100, 3);
  const std::string more = Pattern(1 << 20, 4);
  comm_->Send(first.data(), static_cast<std::int32_t>(first.size()));
  ASSERT_TRUE(WaitUntil([&] { return device_->WaitingWrites() == 1; }));
  std::int32_t taken = -1;
  // Appending a mebibyte moves the send buffer's storage while the stalled write still reads
  // the bytes it was started with.
  log_.on_receive = [&] {
    taken = comm_->Send(more.data(), static_cast<std::int32_t>(more.size()));
  };
  device_->Feed("go");
  ASSERT_TRUE(PumpUntil([&] { return log_.receives > 0; }));
  EXPECT_EQ(taken, static_cast<std::int32_t>(more.size()));
  device_->SetWriteCapacity(os::SimulatedSerialDevice::kUnlimited);
  std::string written;
  ASSERT_TRUE(PumpUntil([&] {
    written += device_->TakeWritten();
    return written.size() >= first.size() + more.size();
  }));
  EXPECT_TRUE(written == first + more) << "the bytes came lost, repeated or out of order";
  EXPECT_TRUE(log_.errors.empty());
}

TEST(ThreadedCommWithoutApplicationTest, AWindowThatCannotBeMadeIsReportedAtOpen) {
  constexpr unsigned kPort = 33;
  os::ScopedSimulatedDevice device(kPort);
  THmThreadedComm comm(nullptr);
  comm.SetPortNumber(kPort);
  std::vector<ReportedError> errors;
  comm.SetOnError([&](TObject*, THmCommErrorAt at, std::int32_t code, bool& raise) {
    errors.push_back({at, code});
    raise = false;
  });
  EXPECT_EQ(comm.Open(), static_cast<std::int32_t>(ERROR_NO_MORE_USER_HANDLES));
  EXPECT_EQ(errors, (std::vector<ReportedError>{{hcaOpen, ERROR_NO_MORE_USER_HANDLES}}));
  EXPECT_FALSE(comm.Opened());
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(comm.ThreadHandle(), nullptr);
}

}  // namespace
}  // namespace HmComm
