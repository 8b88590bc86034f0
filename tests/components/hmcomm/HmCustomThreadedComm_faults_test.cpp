// THmThreadedComm when things go wrong around it: handlers that raise or close the component,
// a stop that meets the worker waiting for its failure to be handled, a worker that cannot be
// started or does not stop in time, an exception that ends the worker, destruction with events
// still queued, a handler that sends while the worker's write is stalled, and handlers that free
// the component.
#include "components/hmcomm/HmCustomThreadedComm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedDialogHost.h"
#include "ThreadedCommEvents.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "platform/forms/runtime/sysutils.h"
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
  // Set before Open: what the worker does before and after its loop, and whether its read step
  // raises.
  std::function<void()> before_loop;
  std::function<void()> after_loop;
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
    if (after_loop) {
      after_loop();
    }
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

// ---- Handlers that free the component ----

// The handler that frees the component.
enum class FreedBy { kOpen, kClose, kReceive, kSent, kLineError, kBreak, kChangeSignal, kError };

// What a case's steps work on. The component may be gone once `trigger` has begun.
struct FreeContext {
  ProbedComm* comm;
  os::SimulatedSerialDevice& device;
  // While false the worker does not begin its loop (nor look at Terminated).
  std::atomic<bool>& worker_may_run;
};

struct FreeCase {
  const char* name;
  FreedBy by;
  // Open first and wait for the worker's first pass.
  bool open;
  // What makes the event come.
  std::function<void(FreeContext&)> trigger;
  // OnError only: the failure it hears, and whether it leaves ThrowException set, so that the
  // report's exception still comes (to the caller, or from the event loop for the worker's).
  ReportedError error = {};
  bool raise = false;
  // Before the component is opened.
  std::function<void(FreeContext&)> prepare = nullptr;
};

void PrintTo(const FreeCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr unsigned kFreedPort = 35;

class FreedFromHandlerTest : public SimulatedDeviceTest<ProbedComm, kFreedPort>,
                             public ::testing::WithParamInterface<FreeCase> {
 protected:
  // Every event the log has seen.
  std::size_t Logged() const {
    return static_cast<std::size_t>(log_.opens + log_.closes + log_.sents + log_.breaks +
                                    log_.receives) +
           log_.line_errors.size() + log_.signal_changes.size() + log_.errors.size();
  }

  // Makes the case's event free the component, in place of the log's handler for it.
  void FreeOn(FreedBy by, const std::function<void()>& free) {
    const auto notify = [free](TObject*) { free(); };
    const auto notify_events = [free](TObject*, THmCommEvents) { free(); };
    switch (by) {
      case FreedBy::kOpen:
        comm_->SetOnOpen(notify);
        break;
      case FreedBy::kClose:
        comm_->SetOnClose(notify);
        break;
      case FreedBy::kReceive:
        comm_->SetOnReceive(notify);
        break;
      case FreedBy::kSent:
        comm_->SetOnSent(notify);
        break;
      case FreedBy::kLineError:
        comm_->SetOnLineError(notify_events);
        break;
      case FreedBy::kBreak:
        comm_->SetOnBreak(notify);
        break;
      case FreedBy::kChangeSignal:
        comm_->SetOnChangeSignal(notify_events);
        break;
      case FreedBy::kError:
        log_.on_error = free;  // after the log has noted the failure and set ThrowException
        break;
    }
  }
};

TEST_P(FreedFromHandlerTest, NothingOfTheComponentIsTouchedOnceItsHandlerFreedIt) {
  const FreeCase& c = GetParam();
  std::atomic<bool> worker_may_run{true};
  FreeContext context{comm_.get(), *device_, worker_may_run};
  std::atomic<bool> loop_began{false};
  std::atomic<bool> loop_ended{false};
  comm_->before_loop = [&] {
    loop_began = true;
    WaitUntil([&] { return worker_may_run.load(); }, 60s);
  };
  comm_->after_loop = [&] { loop_ended = true; };
  comm_->SetReceiveBufferSize(4096);  // what is fed at once arrives in several reads
  log_.raise = c.raise;
  if (c.prepare) {
    c.prepare(context);
  }
  if (c.open) {
    OpenAndSettle();
  }

  int frees = 0;
  std::size_t logged_at_free = 0;
  FreeOn(c.by, [&] {
    ++frees;
    worker_may_run = true;
    comm_.reset();
    // Gone with the delete: the worker (a loop that began has ended), the port and the window.
    EXPECT_EQ(loop_ended.load(), loop_began.load());
    EXPECT_FALSE(device_->IsOpen());
    EXPECT_EQ(forms::HiddenWindowCount(), windows_before_);
    logged_at_free = Logged();
  });
  std::vector<UnicodeString> raised;
  try {
    c.trigger(context);
  } catch (const EPropertyError& e) {
    raised.push_back(e.Message());
  }
  ASSERT_TRUE(PumpUntil([&] { return comm_ == nullptr; }));
  PumpFor(50ms);  // events still queued for the component would be handled now

  EXPECT_EQ(frees, 1);
  EXPECT_EQ(Logged(), logged_at_free);
  raised.insert(raised.end(), app_.exceptions.begin(), app_.exceptions.end());
  if (c.raise) {
    const UnicodeString message =
        ErrorPrefix(c.error.at) + u" : " + SysErrorMessage(static_cast<DWORD>(c.error.code));
    EXPECT_EQ(raised, (std::vector<UnicodeString>{message}));
  } else {
    EXPECT_TRUE(raised.empty());
  }
  if (c.by == FreedBy::kError) {
    EXPECT_EQ(log_.errors, (std::vector<ReportedError>{c.error}));
  } else {
    EXPECT_TRUE(log_.errors.empty());
  }
}

using Call = os::SimulatedCall;

void OpenComponent(FreeContext& x) {
  x.comm->Open();
}

void CloseComponent(FreeContext& x) {
  x.comm->Close();
}

// Opens a port that is not there.
void OpenMissingPort(FreeContext& x) {
  os::NoSerialDevices no_ports;
  os::ScopedSerialDeviceListing pinned(no_ports);
  x.comm->SetPortNumber(kFreedPort + 1);
  x.comm->Open();
}

void RefuseEverySetting(FreeContext& x) {
  x.device.RefuseDcb([](const DCB&) { return true; });
}

void UnplugDevice(FreeContext& x) {
  x.device.Unplug();
}

void PurgeFailsAtClose(FreeContext& x) {
  x.device.FailCall(Call::kPurge, ERROR_GEN_FAILURE);
  x.comm->Close();
}

void FlowControlRefused(FreeContext& x) {
  RefuseEverySetting(x);
  x.comm->SetFlowControl(hfcHardware);  // eight switches, the first one refused
}

constexpr ReportedError kRefusedSetting{hcaProperty, ERROR_INVALID_PARAMETER};
constexpr ReportedError kVanished{hcaOther, ERROR_GEN_FAILURE};
constexpr ReportedError kMissingPort{hcaOpen, ERROR_FILE_NOT_FOUND};
constexpr ReportedError kPurgeAtClose{hcaOther, ERROR_GEN_FAILURE};

INSTANTIATE_TEST_SUITE_P(
    EveryHandler, FreedFromHandlerTest,
    ::testing::Values(
        FreeCase{"OnOpen", FreedBy::kOpen, false, OpenComponent},
        FreeCase{"OnClose", FreedBy::kClose, true, CloseComponent},
        FreeCase{"OnReceive", FreedBy::kReceive, true,
                 [](FreeContext& x) { x.device.Feed(Pattern(1000, 5)); }},
        FreeCase{"OnSent", FreedBy::kSent, true, [](FreeContext& x) { x.comm->Send("out", 3); }},
        FreeCase{"OnLineError", FreedBy::kLineError, true,
                 [](FreeContext& x) { x.device.RaiseErrors(CE_FRAME); }},
        FreeCase{"OnBreak", FreedBy::kBreak, true,
                 [](FreeContext& x) { x.device.RaiseErrors(CE_BREAK); }},
        FreeCase{"OnChangeSignal", FreedBy::kChangeSignal, true,
                 [](FreeContext& x) { x.device.SetModemStatus(MS_CTS_ON | MS_DSR_ON); }},
        // The worker's failures, handed over to the user-interface thread.
        FreeCase{"OnErrorOfThePoll",
                 FreedBy::kError,
                 true,
                 [](FreeContext& x) {
                   x.device.FailCall(Call::kModemStatus, ERROR_INVALID_FUNCTION, 1);
                 },
                 {hcaOther, ERROR_INVALID_FUNCTION}},
        FreeCase{"OnErrorOfARead",
                 FreedBy::kError,
                 true,
                 [](FreeContext& x) {
                   x.device.FailCall(Call::kRead, ERROR_INVALID_FUNCTION, 1);
                   x.device.Feed("in");
                 },
                 {hcaReceive, ERROR_INVALID_FUNCTION}},
        FreeCase{"OnErrorOfAWrite",
                 FreedBy::kError,
                 true,
                 [](FreeContext& x) {
                   x.device.FailCall(Call::kWrite, ERROR_INVALID_FUNCTION, 1);
                   x.comm->Send("out", 3);
                 },
                 {hcaSend, ERROR_INVALID_FUNCTION}},
        FreeCase{"OnErrorOfAnUnpluggedDevice", FreedBy::kError, true, UnplugDevice, kVanished},
        FreeCase{"OnErrorOfAnUnpluggedDeviceThatRaises", FreedBy::kError, true, UnplugDevice,
                 kVanished, true},
        // Failures the user-interface thread's own operations report.
        FreeCase{"OnErrorOfAnOpenWithoutPort", FreedBy::kError, false, OpenMissingPort,
                 kMissingPort},
        FreeCase{"OnErrorOfAnOpenWithoutPortThatRaises", FreedBy::kError, false, OpenMissingPort,
                 kMissingPort, true},
        FreeCase{"OnErrorOfAnOpenWithQueuesRefused",
                 FreedBy::kError,
                 false,
                 [](FreeContext& x) {
                   x.device.FailCall(Call::kSetupComm, ERROR_INVALID_PARAMETER);
                   x.comm->Open();
                 },
                 {hcaOpen, ERROR_INVALID_PARAMETER}},
        FreeCase{"OnErrorOfAnOpenWithSettingsRefused", FreedBy::kError, false, OpenComponent,
                 kRefusedSetting, false, RefuseEverySetting},
        FreeCase{"OnErrorOfAnOpenWithSettingsRefusedThatRaises", FreedBy::kError, false,
                 OpenComponent, kRefusedSetting, true, RefuseEverySetting},
        FreeCase{"OnErrorOfACloseWhosePurgeFails", FreedBy::kError, true, PurgeFailsAtClose,
                 kPurgeAtClose},
        FreeCase{"OnErrorOfACloseWhosePurgeFailsThatRaises", FreedBy::kError, true,
                 PurgeFailsAtClose, kPurgeAtClose, true},
        FreeCase{"OnErrorOfAStopThatRunsOutOfTime",
                 FreedBy::kError,
                 false,
                 [](FreeContext& x) {
                   x.worker_may_run = false;
                   x.comm->stop_limit = 50;
                   x.comm->Open();
                   x.comm->Close();
                 },
                 {hcaClose, WAIT_TIMEOUT_ERROR}},
        FreeCase{"OnErrorOfAPurge",
                 FreedBy::kError,
                 true,
                 [](FreeContext& x) {
                   x.device.FailCall(Call::kPurge, ERROR_GEN_FAILURE);
                   x.comm->Purge();
                 },
                 {hcaOther, ERROR_GEN_FAILURE}},
        FreeCase{"OnErrorOfALineSetting", FreedBy::kError, true,
                 [](FreeContext& x) {
                   RefuseEverySetting(x);
                   x.comm->SetBaudRate(9600);
                 },
                 kRefusedSetting},
        FreeCase{"OnErrorOfAFlowControlPreset", FreedBy::kError, true, FlowControlRefused,
                 kRefusedSetting},
        FreeCase{"OnErrorOfAFlowControlPresetThatRaises", FreedBy::kError, true, FlowControlRefused,
                 kRefusedSetting, true},
        FreeCase{"OnErrorOfAReceiveQueueSize",
                 FreedBy::kError,
                 true,
                 [](FreeContext& x) {
                   x.device.FailCall(Call::kSetupComm, ERROR_INVALID_PARAMETER);
                   x.device.FailCall(Call::kProperties, ERROR_INVALID_FUNCTION);
                   x.comm->SetReceiveBufferSize(8192);
                 },
                 {hcaProperty, ERROR_INVALID_PARAMETER}},
        FreeCase{"OnErrorOfAnAssign",
                 FreedBy::kError,
                 true,
                 [](FreeContext& x) {
                   THmThreadedComm source(nullptr);
                   source.SetOnError(x.comm->OnError());  // Assign takes the source's handler
                   source.SetSendBufferSize(512);
                   x.device.FailCall(Call::kSetupComm, ERROR_INVALID_PARAMETER);
                   x.comm->Assign(&source);
                 },
                 {hcaProperty, ERROR_INVALID_PARAMETER}}),
    [](const ::testing::TestParamInfo<FreeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace HmComm
