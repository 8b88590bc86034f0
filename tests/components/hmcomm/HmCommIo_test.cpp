// THmCustomCommIo: the port number and mode writers, the raw operations on a simulated device
// and on a closed component, the error report with its filter, handler and switches, copying and
// destruction.
#include "components/hmcomm/HmCommIo.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/serial_simulated.h"

namespace HmComm {
namespace {

// The port number the fixture gives both the simulated device and io_, so io_.OpenPort reaches
// that device. Other numbers have no device behind them: kPort + 2 = 7 is the missing port in the
// failure test.
constexpr int kPort = 5;

// One OnError call as the handler saw it.
struct ErrorCall {
  TObject* sender;
  THmCommErrorAt at;
  std::int32_t error;
  // The flag as it arrived, before the recorder wrote its own answer into it.
  bool throw_exception;
};

// A handler that records each call and sets ThrowException to `let_throw`.
THmNotifyCommError Recorder(std::vector<ErrorCall>* calls, bool let_throw) {
  // The vector is captured by address, so it has to outlive any report made through this handler.
  // let_throw is copied.
  return [calls, let_throw](TObject* sender, THmCommErrorAt at, std::int32_t error,
                            bool& throw_exception) {
    // The record is taken before the flag is overwritten; the other way round, the tests could not
    // see the value ReportError passed in.
    calls->push_back({sender, at, error, throw_exception});
    throw_exception = let_throw;
  };
}

// Counts ResetState and can make FilterError answer a code of its choice.
class WatchedIo : public THmCustomCommIo {
 public:
  using THmCustomCommIo::THmCustomCommIo;
  int resets = 0;
  // Empty leaves the decision to the base class. A stored 0 is different: it is an answer, and
  // means there is no error to report.
  std::optional<std::int32_t> filtered;
  // Counts and then forwards, so the component still resets its own state and behaves as it would
  // without the watching.
  void ResetState() override {
    ++resets;
    THmCustomCommIo::ResetState();
  }
  std::int32_t FilterError(THmCommErrorAt at, std::int32_t error) override {
    // Tests whether a value is present, not whether it is nonzero, so filtered = 0 really answers
    // 0.
    return filtered ? *filtered : THmCustomCommIo::FilterError(at, error);
  }
};

// Every name reaches only the simulated device registered here.
class HmCommIoTest : public ::testing::Test {
 protected:
  HmCommIoTest() { io_.SetPortNumber(kPort); }

  // The order of these members matters. The listing is constructed before the guard that refers to
  // it, and io_ comes last, so it is destroyed first, while the simulated device it may still hold
  // open exists.
  os::NoSerialDevices no_ports_;
  os::ScopedSerialDeviceListing pinned_{no_ports_};
  os::ScopedSimulatedDevice device_{kPort};
  WatchedIo io_{nullptr};
};

TEST_F(HmCommIoTest, ANewComponentIsClosedOnPortOneAndSynchronous) {
  WatchedIo fresh(nullptr);
  EXPECT_EQ(fresh.PortNumber(), 1);
  EXPECT_FALSE(fresh.Opened());
  EXPECT_EQ(fresh.Handle(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(fresh.Overlapped());
  EXPECT_FALSE(fresh.SendPending());
  EXPECT_FALSE(fresh.ReceivePending());
  EXPECT_FALSE(fresh.SuppressExceptions());
  EXPECT_EQ(fresh.ErrorCode(), 0);
  EXPECT_FALSE(fresh.OnError());
}

TEST_F(HmCommIoTest, PortNumberTakesValuesAboveZeroWhileClosed) {
  // Refused values are dropped silently: no exception, and the earlier number stays.
  for (std::int32_t refused : {0, -1, INT_MIN}) {
    io_.SetPortNumber(refused);
    EXPECT_EQ(io_.PortNumber(), kPort) << refused;
  }
  io_.SetPortNumber(INT_MAX);  // no upper bound
  EXPECT_EQ(io_.PortNumber(), INT_MAX);
  io_.SetPortNumber(kPort);
  ASSERT_EQ(io_.OpenPort(), 0);
  // 9 is valid in itself; it is ignored only because the port is open, so the number keeps naming
  // the port the handle belongs to.
  io_.SetPortNumber(9);
  EXPECT_EQ(io_.PortNumber(), kPort);
}

TEST_F(HmCommIoTest, OverlappedChangesOnlyWhileClosed) {
  io_.SetOverlapped(true);
  EXPECT_TRUE(io_.Overlapped());
  io_.SetOverlapped(false);
  EXPECT_FALSE(io_.Overlapped());
  ASSERT_EQ(io_.OpenPort(), 0);
  // Ignored without an error while open, so a caller has to choose the mode before OpenPort.
  io_.SetOverlapped(true);
  EXPECT_FALSE(io_.Overlapped());
}

TEST_F(HmCommIoTest, OpenPortOpensTheNumberedPortOnceAndClosePortReleasesIt) {
  const std::size_t handles = os::OpenHandleCount();
  // A stale code, so that the 0 read after OpenPort shows the call cleared it rather than that it
  // was never set.
  io_.SetErrorCode(42);
  EXPECT_EQ(io_.OpenPort(), 0);
  EXPECT_EQ(io_.ErrorCode(), 0);
  EXPECT_TRUE(io_.Opened());
  EXPECT_TRUE(device_->IsOpen());
  // A successful open resets the state once. The count then tells the later steps apart: the
  // repeated open leaves it at 1, the close makes it 2 and the second close 3.
  EXPECT_EQ(io_.resets, 1);
  const HANDLE handle = io_.Handle();
  // Open already: nothing happens.
  EXPECT_EQ(io_.OpenPort(), 0);
  EXPECT_EQ(io_.Handle(), handle);
  EXPECT_EQ(device_->OpenCount(), 1);
  EXPECT_EQ(io_.resets, 1);

  EXPECT_EQ(io_.ClosePort(), 0);
  EXPECT_FALSE(io_.Opened());
  EXPECT_FALSE(device_->IsOpen());
  EXPECT_EQ(io_.resets, 2);
  EXPECT_EQ(os::OpenHandleCount(), handles);
  // Closed already: no call, but the state is reset all the same.
  EXPECT_EQ(io_.ClosePort(), 0);
  EXPECT_EQ(io_.resets, 3);
}

TEST_F(HmCommIoTest, OpenPortFailureReturnsTheCodeAndStaysClosed) {
  // OpenPort gives the failure only as its return value. ErrorCode stays 0 because storing a code
  // is the work of ReportError, which these calls do not go through.
  const auto expect_refused = [](WatchedIo& io, std::int32_t code, const char* what) {
    EXPECT_EQ(io.OpenPort(), code) << what;
    EXPECT_FALSE(io.Opened()) << what;
    EXPECT_EQ(io.Handle(), INVALID_HANDLE_VALUE) << what;
    EXPECT_EQ(io.ErrorCode(), 0) << what;  // a raw operation stores no code
  };
  WatchedIo missing(nullptr);
  missing.SetPortNumber(kPort + 2);
  expect_refused(missing, ERROR_FILE_NOT_FOUND, "no such port");

  // io_ takes the port first, so the second component meets a device that exists but is already
  // held.
  ASSERT_EQ(io_.OpenPort(), 0);
  WatchedIo second(nullptr);
  second.SetPortNumber(kPort);
  expect_refused(second, ERROR_ACCESS_DENIED, "held by another handle");
  // The close has to come before the unplugging check: on a component that is still open, OpenPort
  // returns 0 without trying the device, and the failure would not show.
  io_.ClosePort();

  device_->Unplug();
  expect_refused(io_, ERROR_FILE_NOT_FOUND, "unplugged");
}

TEST_F(HmCommIoTest, RawOperationsOnAClosedComponentReturnZeroAndZeroTheirResults) {
  char buffer[4] = {};
  // The output arguments start with nonzero values, so the zeros checked at the end must have been
  // written by the calls.
  DWORD errors = 0xFFFF;
  COMSTAT stat{};
  stat.cbInQue = 9;
  DCB dcb{};
  dcb.BaudRate = 9600;
  DWORD modem = 0xFF;
  COMMTIMEOUTS timeouts{1, 2, 3, 4, 5};
  COMMPROP properties{};
  properties.dwMaxTxQueue = 7;
  // The list runs in order on shared variables: GetPortState has already zeroed dcb when
  // SetPortState receives it, and the timeouts pass through the same way.
  const std::vector<std::pair<const char*, std::function<std::int32_t()>>> operations = {
      {"WritePort", [&] { return io_.WritePort("abc", 3); }},
      {"ReadPort", [&] { return io_.ReadPort(buffer, 3); }},
      {"GetPendingResult", [&] { return io_.GetPendingResult(hcdReceive, true); }},
      {"GetErrorStatus", [&] { return io_.GetErrorStatus(errors, stat); }},
      {"GetPortState", [&] { return io_.GetPortState(dcb); }},
      {"SetPortState", [&] { return io_.SetPortState(dcb); }},
      {"GetModemStatus", [&] { return io_.GetModemStatus(modem); }},
      {"SetPortBreak", [&] { return io_.SetPortBreak(); }},
      {"ClearPortBreak", [&] { return io_.ClearPortBreak(); }},
      {"GetPortTimeouts", [&] { return io_.GetPortTimeouts(timeouts); }},
      {"SetPortTimeouts", [&] { return io_.SetPortTimeouts(timeouts); }},
      {"SetupBuffers", [&] { return io_.SetupBuffers(1, 1); }},
      {"GetPortProperties", [&] { return io_.GetPortProperties(properties); }},
      {"PurgePort", [&] { return io_.PurgePort(true, true); }},
      {"TransmitPortChar", [&] { return io_.TransmitPortChar('x'); }},
      {"ClosePort", [&] { return io_.ClosePort(); }},
  };
  for (const auto& [name, operation] : operations) {
    // Set again before each operation, so the 0 afterwards proves that this one cleared the code,
    // not an earlier one.
    io_.SetErrorCode(7);
    EXPECT_EQ(operation(), 0) << name;
    EXPECT_EQ(io_.ErrorCode(), 0) << name;
  }
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(stat.cbInQue, 0u);
  EXPECT_EQ(dcb.BaudRate, 0u);
  EXPECT_EQ(modem, 0u);
  // The last of the five initial values, 5, landed in this field, so 0 here shows the structure
  // was cleared to its end.
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);
  EXPECT_EQ(properties.dwMaxTxQueue, 0u);
  EXPECT_EQ(device_->OpenCount(), 0);
  io_.ClearError();  // nothing to clear, nothing called
}

TEST_F(HmCommIoTest, SynchronousTransfersMoveTheBytes) {
  ASSERT_EQ(io_.OpenPort(), 0);
  // A transfer that completes at once returns its byte count, here 5, which is why failures have
  // to come back negative.
  EXPECT_EQ(io_.WritePort("hello", 5), 5);
  EXPECT_EQ(device_->TakeWritten(), "hello");
  device_->Feed("abc");
  char buffer[3] = {};
  EXPECT_EQ(io_.ReadPort(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(io_.WritePort("x", -4), 0);  // a negative count moves nothing
  EXPECT_FALSE(io_.SendPending());
  EXPECT_FALSE(io_.ReceivePending());
}

// A failed call returns its code (negated for transfers) and, but for GetErrorStatus, collects
// the line errors with ClearError, so that they do not reach the next poll.
TEST_F(HmCommIoTest, FailedCallsReturnTheirCodeAndClearTheLineErrors) {
  char buffer[2] = {};
  DCB dcb{};
  struct Case {
    const char* name;
    os::SimulatedCall call;
    std::function<std::int32_t()> operation;
    // The expected return value. Transfers negate the code to keep it apart from a byte count; the
    // other calls have no count to return and give the code as it is.
    std::int32_t result;
  };
  const std::vector<Case> cases = {
      {"WritePort", os::SimulatedCall::kWrite, [&] { return io_.WritePort("ab", 2); },
       -static_cast<std::int32_t>(ERROR_GEN_FAILURE)},
      {"ReadPort", os::SimulatedCall::kRead, [&] { return io_.ReadPort(buffer, 2); },
       -static_cast<std::int32_t>(ERROR_GEN_FAILURE)},
      {"GetPortState", os::SimulatedCall::kGetState, [&] { return io_.GetPortState(dcb); },
       ERROR_GEN_FAILURE},
      {"SetPortState", os::SimulatedCall::kSetState, [&] { return io_.SetPortState(dcb); },
       ERROR_GEN_FAILURE},
  };
  ASSERT_EQ(io_.OpenPort(), 0);
  ASSERT_EQ(io_.GetPortState(dcb), 0);
  for (const Case& c : cases) {
    // Leaves a line error waiting before the call fails. If the failing operation did not collect
    // it, the GetErrorStatus below would return CE_FRAME in errors.
    device_->RaiseErrors(CE_FRAME);
    device_->FailCall(c.call, ERROR_GEN_FAILURE, 1);
    EXPECT_EQ(c.operation(), c.result) << c.name;
    DWORD errors = 0;
    COMSTAT stat{};
    EXPECT_EQ(io_.GetErrorStatus(errors, stat), 0) << c.name;
    EXPECT_EQ(errors, 0u) << c.name;
  }
  // GetErrorStatus itself clears nothing more when it fails.
  device_->FailCall(os::SimulatedCall::kClearError, ERROR_GEN_FAILURE, 1);
  DWORD errors = 0;
  COMSTAT stat{};
  EXPECT_EQ(io_.GetErrorStatus(errors, stat), static_cast<std::int32_t>(ERROR_GEN_FAILURE));
}

TEST_F(HmCommIoTest, AnOverlappedWriteGoesPendingAndIsCollected) {
  io_.SetOverlapped(true);
  ASSERT_EQ(io_.OpenPort(), 0);
  // With no room to write, the device holds the transfer back, so it stays pending until the
  // capacity is raised.
  device_->SetWriteCapacity(0);
  // 0 is not a failure here: the write was started but has not finished. SendPending tells this
  // apart from a write that moved nothing.
  EXPECT_EQ(io_.WritePort("data", 4), 0);
  EXPECT_TRUE(io_.SendPending());
  EXPECT_EQ(io_.GetPendingResult(hcdSend, false), 0);  // still running
  EXPECT_TRUE(io_.SendPending());
  // Asked to wait, yet it returns at once, since no receive is in flight to wait for.
  EXPECT_EQ(io_.GetPendingResult(hcdReceive, true), 0);  // nothing pending that way
  device_->SetWriteCapacity(os::SimulatedSerialDevice::kUnlimited);
  // Collecting the finished write returns its 4 bytes and ends the pending state. The result is
  // given once: the same call further down returns 0.
  EXPECT_EQ(io_.GetPendingResult(hcdSend, true), 4);
  EXPECT_FALSE(io_.SendPending());
  EXPECT_EQ(device_->TakeWritten(), "data");
  EXPECT_EQ(io_.GetPendingResult(hcdSend, true), 0);
}

TEST_F(HmCommIoTest, AReadAndAWriteAreInFlightTogether) {
  io_.SetOverlapped(true);
  ASSERT_EQ(io_.OpenPort(), 0);
  device_->SetWriteCapacity(0);
  // An overlapped read fills this after ReadPort has returned, so the buffer must live until the
  // result is collected.
  char buffer[2];
  EXPECT_EQ(io_.ReadPort(buffer, 2), 0);
  EXPECT_EQ(io_.WritePort("w", 1), 0);
  EXPECT_TRUE(io_.ReceivePending());
  EXPECT_TRUE(io_.SendPending());
  // Two bytes are just what the read asked for, so it can finish while the write is still held
  // back. Collecting one direction leaves the other's flag alone.
  device_->Feed("rr");
  EXPECT_EQ(io_.GetPendingResult(hcdReceive, true), 2);
  EXPECT_TRUE(io_.SendPending());
  device_->SetWriteCapacity(os::SimulatedSerialDevice::kUnlimited);
  EXPECT_EQ(io_.GetPendingResult(hcdSend, true), 1);
}

TEST_F(HmCommIoTest, ATransferThatFailsWhilePendingGivesItsCodeNegated) {
  io_.SetOverlapped(true);
  ASSERT_EQ(io_.OpenPort(), 0);
  char buffer[2];
  EXPECT_EQ(io_.ReadPort(buffer, 2), 0);
  // The read is already in flight, so the loss of the device shows up when its result is
  // collected, not as a return value of ReadPort.
  device_->Unplug();
  EXPECT_EQ(io_.GetPendingResult(hcdReceive, true), -static_cast<std::int32_t>(ERROR_GEN_FAILURE));
  EXPECT_FALSE(io_.ReceivePending());
}

// A transfer that breaks off part way fails with its code, and tells what it moved all the same.
TEST_F(HmCommIoTest, ATransferThatBreaksOffTellsWhatItMoved) {
  constexpr auto kFailed = -static_cast<std::int32_t>(ERROR_GEN_FAILURE);
  ASSERT_EQ(io_.OpenPort(), 0);
  // Breaks the five-byte write after three: "hel" reaches the device, WritePort returns only the
  // negated code, and the 3 has to be asked for separately.
  device_->FailAfterBytes(os::SimulatedCall::kWrite, 3, ERROR_GEN_FAILURE);
  EXPECT_EQ(io_.WritePort("hello", 5), kFailed);
  EXPECT_EQ(io_.MovedBeforeFailure(hcdSend), 3);
  EXPECT_EQ(device_->TakeWritten(), "hel");
  // Six bytes for a read of four, so a lack of input cannot be what stops it after two.
  device_->Feed("abcdef");
  device_->FailAfterBytes(os::SimulatedCall::kRead, 2, ERROR_GEN_FAILURE);
  char buffer[4] = {};
  EXPECT_EQ(io_.ReadPort(buffer, 4), kFailed);  // waits for all four, gets two
  EXPECT_EQ(io_.MovedBeforeFailure(hcdReceive), 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  EXPECT_EQ(io_.MovedBeforeFailure(hcdSend), 3);  // each direction keeps its own
  // Sends the rest, 3 + 2 = 5 bytes in all. A write that succeeds sets the count for its direction
  // back to 0.
  EXPECT_EQ(io_.WritePort("lo", 2), 2);
  EXPECT_EQ(io_.MovedBeforeFailure(hcdSend), 0);
  EXPECT_EQ(device_->TakeWritten(), "lo");
  EXPECT_EQ(io_.ClosePort(), 0);
  // Was 2 until the close, which the successful write in between did not touch; closing resets it.
  EXPECT_EQ(io_.MovedBeforeFailure(hcdReceive), 0);

  // A pending write that breaks off on the port's worker: collected with its code and count.
  io_.SetOverlapped(true);
  ASSERT_EQ(io_.OpenPort(), 0);
  device_->SetWriteCapacity(0);
  EXPECT_EQ(io_.WritePort("data", 4), 0);
  EXPECT_EQ(io_.MovedBeforeFailure(hcdSend), 0);
  // Waits until the write has reached the device and is held there. Only then is the break-off
  // armed and the capacity raised, so the failure strikes a transfer that is really pending.
  while (device_->WaitingWrites() == 0) {
    std::this_thread::yield();
  }
  device_->FailAfterBytes(os::SimulatedCall::kWrite, 2, ERROR_GEN_FAILURE);
  device_->SetWriteCapacity(os::SimulatedSerialDevice::kUnlimited);
  EXPECT_EQ(io_.GetPendingResult(hcdSend, true), kFailed);
  EXPECT_EQ(io_.MovedBeforeFailure(hcdSend), 2);
  EXPECT_FALSE(io_.SendPending());
  EXPECT_EQ(device_->TakeWritten(), "da");
}

TEST_F(HmCommIoTest, PurgePortClearsThePendingFlagsItWasAskedAbout) {
  io_.SetOverlapped(true);
  ASSERT_EQ(io_.OpenPort(), 0);
  device_->SetWriteCapacity(0);
  char buffer[2];
  ASSERT_EQ(io_.ReadPort(buffer, 2), 0);
  ASSERT_EQ(io_.WritePort("w", 1), 0);
  // The first argument is for sending and the second for receiving, so only the write's flag goes.
  EXPECT_EQ(io_.PurgePort(true, false), 0);
  EXPECT_FALSE(io_.SendPending());
  EXPECT_TRUE(io_.ReceivePending());
  // Asked about neither: PurgeComm is called all the same and refuses the empty flags.
  EXPECT_EQ(io_.PurgePort(false, false), static_cast<std::int32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(io_.ReceivePending());
  // Makes the purge itself fail, to show that the receive flag is cleared whatever the call
  // returns.
  device_->FailCall(os::SimulatedCall::kPurge, ERROR_GEN_FAILURE, 1);
  EXPECT_EQ(io_.PurgePort(false, true), static_cast<std::int32_t>(ERROR_GEN_FAILURE));
  EXPECT_FALSE(io_.ReceivePending());  // cleared in every case
}

TEST_F(HmCommIoTest, DestroyingAComponentWithTransfersInFlightEndsThem) {
  const std::size_t handles = os::OpenHandleCount();
  auto io = std::make_unique<WatchedIo>(nullptr);
  io->SetPortNumber(kPort);
  io->SetOverlapped(true);
  ASSERT_EQ(io->OpenPort(), 0);
  device_->SetWriteCapacity(0);
  // Both buffers stay in scope past io.reset(), so the transfers still in flight when the
  // component is destroyed have valid memory behind them.
  std::vector<char> in(8);
  const std::string out = "outgoing";
  ASSERT_EQ(io->ReadPort(in.data(), 8), 0);
  ASSERT_EQ(io->WritePort(out.data(), 8), 0);
  io.reset();
  EXPECT_FALSE(device_->IsOpen());
  EXPECT_EQ(os::OpenHandleCount(), handles);
}

TEST_F(HmCommIoTest, TheOtherRawOperationsReachThePort) {
  ASSERT_EQ(io_.OpenPort(), 0);
  device_->SetModemStatus(MS_CTS_ON | MS_RLSD_ON);
  DWORD modem = 0;
  EXPECT_EQ(io_.GetModemStatus(modem), 0);
  EXPECT_EQ(modem, MS_CTS_ON | MS_RLSD_ON);
  EXPECT_EQ(io_.SetPortBreak(), 0);
  EXPECT_TRUE(device_->BreakOn());
  EXPECT_EQ(io_.ClearPortBreak(), 0);
  EXPECT_FALSE(device_->BreakOn());
  // Only the last field, 4, is read back below; it is WriteTotalTimeoutConstant.
  COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 3, 4};
  EXPECT_EQ(io_.SetPortTimeouts(timeouts), 0);
  COMMTIMEOUTS read{};
  EXPECT_EQ(io_.GetPortTimeouts(read), 0);
  EXPECT_EQ(read.WriteTotalTimeoutConstant, 4u);
  EXPECT_EQ(io_.SetupBuffers(100, 300), 0);  // send size, then receive size
  EXPECT_EQ(device_->InputCapacity(), 300u);
  COMMPROP properties{};
  EXPECT_EQ(io_.GetPortProperties(properties), 0);
  EXPECT_EQ(properties.dwCurrentRxQueue, 300u);
  // Only the low byte is sent: 0x2A5 becomes 0xA5.
  EXPECT_EQ(io_.TransmitPortChar(0x2A5), 0);
  EXPECT_EQ(device_->TakeWritten(), "\xA5");
}

// Every raw operation that fails returns the code and collects the line errors (ClearError).
TEST_F(HmCommIoTest, FailedControlCallsReturnTheirCodeAndClearTheLineErrors) {
  DWORD modem = 0;
  COMMTIMEOUTS timeouts{};
  COMMPROP properties{};
  struct Case {
    const char* name;
    os::SimulatedCall call;
    std::function<std::int32_t()> operation;
  };
  // Setting and clearing the break share one simulated call, kBreak, so the failure is armed anew
  // for each of the two.
  const std::vector<Case> cases = {
      {"GetModemStatus", os::SimulatedCall::kModemStatus,
       [&] { return io_.GetModemStatus(modem); }},
      {"SetPortBreak", os::SimulatedCall::kBreak, [&] { return io_.SetPortBreak(); }},
      {"ClearPortBreak", os::SimulatedCall::kBreak, [&] { return io_.ClearPortBreak(); }},
      {"GetPortTimeouts", os::SimulatedCall::kTimeouts,
       [&] { return io_.GetPortTimeouts(timeouts); }},
      {"SetPortTimeouts", os::SimulatedCall::kTimeouts,
       [&] { return io_.SetPortTimeouts(timeouts); }},
      {"SetupBuffers", os::SimulatedCall::kSetupComm, [&] { return io_.SetupBuffers(64, 64); }},
      {"GetPortProperties", os::SimulatedCall::kProperties,
       [&] { return io_.GetPortProperties(properties); }},
      {"PurgePort", os::SimulatedCall::kPurge, [&] { return io_.PurgePort(true, true); }},
      {"TransmitPortChar", os::SimulatedCall::kTransmitChar,
       [&] { return io_.TransmitPortChar('x'); }},
  };
  ASSERT_EQ(io_.OpenPort(), 0);
  for (const Case& c : cases) {
    device_->RaiseErrors(CE_OVERRUN);
    device_->FailCall(c.call, ERROR_NOT_SUPPORTED, 1);
    io_.SetErrorCode(9);
    EXPECT_EQ(c.operation(), static_cast<std::int32_t>(ERROR_NOT_SUPPORTED)) << c.name;
    EXPECT_EQ(io_.ErrorCode(), 0) << c.name;
    DWORD errors = 0;
    COMSTAT stat{};
    EXPECT_EQ(io_.GetErrorStatus(errors, stat), 0) << c.name;
    EXPECT_EQ(errors, 0u) << c.name;
  }
  // The failed GetModemStatus left no stray status bits in its result.
  EXPECT_EQ(modem, 0u);
}

TEST_F(HmCommIoTest, ReportErrorRaisesEPropertyErrorWithThePlacesPrefix) {
  const UnicodeString text = SysErrorMessage(ERROR_ACCESS_DENIED);
  for (THmCommErrorAt at : {hcaOpen, hcaClose, hcaSend, hcaReceive, hcaProperty, hcaOther}) {
    try {
      io_.ReportError(at, ERROR_ACCESS_DENIED);
      ADD_FAILURE() << "no exception at " << int(at);
    } catch (const EPropertyError& e) {
      EXPECT_EQ(e.Message(), ErrorPrefix(at) + u" : " + text) << int(at);
    }
    // The code is stored before the exception is thrown, so it can still be read after the catch.
    EXPECT_EQ(io_.ErrorCode(), static_cast<std::int32_t>(ERROR_ACCESS_DENIED));
  }
}

TEST_F(HmCommIoTest, TheHandlerSeesTheReportAndCanPreventTheException) {
  std::vector<ErrorCall> calls;
  io_.SetOnError(Recorder(&calls, false));
  EXPECT_EQ(io_.ReportError(hcaSend, ERROR_GEN_FAILURE),
            static_cast<std::int32_t>(ERROR_GEN_FAILURE));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].sender, &io_);
  EXPECT_EQ(calls[0].at, hcaSend);
  EXPECT_EQ(calls[0].error, static_cast<std::int32_t>(ERROR_GEN_FAILURE));
  EXPECT_TRUE(calls[0].throw_exception);  // it arrives true
  EXPECT_EQ(io_.ErrorCode(), static_cast<std::int32_t>(ERROR_GEN_FAILURE));
}

TEST_F(HmCommIoTest, SuppressExceptionsStillRunsTheHandler) {
  std::vector<ErrorCall> calls;
  // The handler asks for the exception, and the switch overrules it: the code is returned instead.
  io_.SetOnError(Recorder(&calls, true));
  io_.SetSuppressExceptions(true);
  EXPECT_EQ(io_.ReportError(hcaOther, ERROR_BUSY), static_cast<std::int32_t>(ERROR_BUSY));
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(HmCommIoTest, CodeZeroTakesTheThreadsLastError) {
  std::vector<ErrorCall> calls;
  io_.SetOnError(Recorder(&calls, false));
  // Set after the handler is installed and right before the report, since other calls in between
  // could change the thread's last error.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(io_.ReportError(hcaOpen, 0), static_cast<std::int32_t>(ERROR_ACCESS_DENIED));
  SetLastError(ERROR_SUCCESS);
  // With no code given and none on the thread, the report still overwrites this 3 with 0.
  io_.SetErrorCode(3);
  EXPECT_EQ(io_.ReportError(hcaOpen, 0), 0);
  EXPECT_EQ(io_.ErrorCode(), 0);
  EXPECT_EQ(calls.size(), 1u);  // nothing reported the second time
}

TEST_F(HmCommIoTest, FilterErrorDecidesWhatIsReported) {
  std::vector<ErrorCall> calls;
  io_.SetOnError(Recorder(&calls, false));
  io_.filtered = 0;
  EXPECT_EQ(io_.ReportError(hcaOpen, ERROR_GEN_FAILURE), 0);  // no exception either
  EXPECT_TRUE(calls.empty());
  // A replacement code is taken as it is, even a negative one: it is returned and also reaches the
  // handler.
  io_.filtered = -5;
  EXPECT_EQ(io_.ReportError(hcaOpen, ERROR_GEN_FAILURE), -5);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].error, -5);
}

TEST_F(HmCommIoTest, AnExceptionFromTheHandlerLeavesThroughReportError) {
  io_.SetOnError([](TObject*, THmCommErrorAt, std::int32_t, bool&) {
    throw std::runtime_error("handler failed");
  });
  EXPECT_THROW(io_.ReportError(hcaReceive, ERROR_GEN_FAILURE), std::runtime_error);
  // The code was stored before the handler ran, so an exception from the handler does not lose it.
  EXPECT_EQ(io_.ErrorCode(), static_cast<std::int32_t>(ERROR_GEN_FAILURE));
}

TEST_F(HmCommIoTest, AHandlerMayReplaceItselfWhileItRuns) {
  int second = 0;
  io_.SetOnError([&](TObject*, THmCommErrorAt, std::int32_t, bool& throw_exception) {
    throw_exception = false;
    // Replaces the very callable that is running, so ReportError has to keep that one alive until
    // it returns. The first report runs the outer handler and only the second runs this one, which
    // gives second == 1.
    io_.SetOnError([&](TObject*, THmCommErrorAt, std::int32_t, bool& again) {
      again = false;
      ++second;
    });
  });
  io_.ReportError(hcaOther, ERROR_BUSY);
  io_.ReportError(hcaOther, ERROR_BUSY);
  EXPECT_EQ(second, 1);
}

// A descendant whose destructor still reports, as a threaded one stopping its worker does.
class ReportingOnDestruction : public THmCustomCommIo {
 public:
  // The results go out through pointers because they are produced in the destructor, when the
  // object can no longer be asked.
  ReportingOnDestruction(std::int32_t* reported, std::int32_t* opened)
      : THmCustomCommIo(nullptr), reported_(reported), opened_(opened) {}
  ~ReportingOnDestruction() override {
    // Must come first: after it, ReportError and OpenPort do nothing and return 0. Without it the
    // report would throw out of a destructor, which ends the program.
    BeginDestruction();
    *reported_ = ReportError(hcaClose, ERROR_GEN_FAILURE);
    *opened_ = OpenPort();
  }

 private:
  std::int32_t* reported_;
  std::int32_t* opened_;
};

TEST_F(HmCommIoTest, WhileBeingDestroyedNothingIsReportedOrOpened) {
  // Starts at -1, so that a 0 can only have been written by the destructor.
  std::int32_t reported = -1;
  std::int32_t opened = -1;
  int handler_calls = 0;
  {
    ReportingOnDestruction io(&reported, &opened);
    io.SetPortNumber(kPort);
    // Leaves throw_exception as it arrives, so a report that got this far would also throw.
    io.SetOnError([&](TObject*, THmCommErrorAt, std::int32_t, bool&) { ++handler_calls; });
  }
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(handler_calls, 0);
  // The device is there and free, so an attempt to open it would have been counted.
  EXPECT_EQ(device_->OpenCount(), 0);
}

TEST_F(HmCommIoTest, DestroyingAnOpenComponentClosesItsPort) {
  const std::size_t handles = os::OpenHandleCount();
  auto io = std::make_unique<WatchedIo>(nullptr);
  io->SetPortNumber(kPort);
  ASSERT_EQ(io->OpenPort(), 0);
  io.reset();
  EXPECT_FALSE(device_->IsOpen());
  EXPECT_EQ(os::OpenHandleCount(), handles);
}

TEST_F(HmCommIoTest, AssignCopiesModeHandlerAndPortFromAnotherCommIo) {
  std::vector<ErrorCall> calls;
  WatchedIo source(nullptr);
  source.SetPortNumber(12);
  source.SetOverlapped(true);
  source.SetOnError(Recorder(&calls, false));

  // Anything else changes nothing.
  TComponent other(nullptr);
  // A plain TComponent has no port settings to take, and Assign passes over it without an
  // exception.
  io_.Assign(&other);
  EXPECT_EQ(io_.PortNumber(), kPort);
  EXPECT_FALSE(io_.OnError());

  WatchedIo closed(nullptr);
  closed.Assign(&source);
  EXPECT_EQ(closed.PortNumber(), 12);
  EXPECT_TRUE(closed.Overlapped());
  ASSERT_TRUE(closed.OnError());
  closed.ReportError(hcaOther, ERROR_BUSY);
  ASSERT_EQ(calls.size(), 1u);
  // The handler was copied but is called with the component that reports, not with the one it came
  // from.
  EXPECT_EQ(calls[0].sender, &closed);

  // Open: only the handler is taken.
  ASSERT_EQ(io_.OpenPort(), 0);
  // The source has port 12 and overlapped mode, and neither may change under an open handle.
  io_.Assign(&source);
  EXPECT_EQ(io_.PortNumber(), kPort);
  EXPECT_FALSE(io_.Overlapped());
  EXPECT_TRUE(io_.OnError());
}

}  // namespace
}  // namespace HmComm
