// Simulated serial devices, driven through the Win32-shaped calls exactly as the tool drives a
// port. Every test pins the machine's ports away: an empty listing and no dosdevices folder.
#include "platform/os/serial/serial_simulated.h"
#include "ErrorText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/core/clock.h"
#include "platform/os/core/event.h"
#include "platform/os/core/fdobject.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comm.h"
#include "platform/os/serial/comname.h"

namespace {

// Gives every test a fresh simulated device under port number 3, with the machine's own ports out
// of reach. A test works from both ends: through a handle from Open it makes the calls a program
// would make, and through device_ it plays the far end, feeding bytes, raising errors and limiting
// the line. What one end does is then checked at the other.
class SimulatedPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder does not exist, so nothing that is looked up beside the executable can turn up a
    // port of the machine.
    os::SetExecutablePathForTesting(u"/nonexistent-sorix-folder/SorixUpdater");
  }
  // The override holds for the whole process, so it has to be lifted here or later tests would run
  // with the false path.
  void TearDown() override { os::SetExecutablePathForTesting(std::nullopt); }

  // Opens synchronously unless the caller passes FILE_FLAG_OVERLAPPED. A test that has to look at
  // the port while a transfer is pending needs that flag, since without it ReadFile and WriteFile
  // return only when the transfer has ended. The caller checks for INVALID_HANDLE_VALUE and closes
  // the handle.
  static HANDLE Open(const char16_t* path, DWORD access = GENERIC_READ | GENERIC_WRITE,
                     DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(path, access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  // True only if the call succeeded and took every byte; a short write counts as a failure. It
  // passes no OVERLAPPED, so it is for handles opened without FILE_FLAG_OVERLAPPED.
  static bool Write(HANDLE h, std::string_view bytes) {
    DWORD written = 0;
    return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }
  // Blocks until the whole count has come, because no read time-out is set by default: ask only
  // for bytes that are queued or that another thread will feed. The result is cut to the count
  // really read, so a short read shows up as a mismatch in the caller's comparison.
  static std::string Read(HANDLE h, DWORD count) {
    std::string bytes(count, '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(h, bytes.data(), count, &read, nullptr))
        << testing_support::ErrorText(GetLastError());
    bytes.resize(read);
    return bytes;
  }
  // The count comes from ClearCommError, which also takes the pending line errors with it. A test
  // that wants to see those errors must call ClearCommError itself before it calls this.
  static DWORD Waiting(HANDLE h) {
    COMSTAT stat{};
    DWORD errors = 0;
    EXPECT_TRUE(ClearCommError(h, &errors, &stat)) << testing_support::ErrorText(GetLastError());
    return stat.cbInQue;
  }
  // A responder for SetResponder: it gets the bytes just written and queues one answer of 14 bytes
  // for each carriage return among them. Other bytes get no answer, so "x" yields nothing and
  // "\r\r" yields 28 bytes.
  static void AnswerEachCr(os::SimulatedSerialDevice& device, std::string_view written) {
    for (char c : written) {
      if (c == '\r') {
        device.Feed("Synchronized\r\n");
      }
    }
  }

  // The order of these members matters: pinned_ is built from no_ports_, so no_ports_ must be
  // declared first. Members are destroyed in reverse, so the device goes first and the empty
  // listing last.
  os::NoSerialDevices no_ports_;
  os::ScopedSerialDeviceListing pinned_{no_ports_};
  os::ScopedSimulatedDevice device_{3};
};

TEST_F(SimulatedPort, FedBytesAreReadAndWrittenBytesAreSeen) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  // The length is given because the text holds a null byte; without it the string would end after
  // "he".
  device_->Feed(std::string("he\0lo", 5));
  EXPECT_EQ(Waiting(h), 5u);
  EXPECT_EQ(Read(h, 3), std::string("he\0", 3));
  EXPECT_EQ(Read(h, 2), "lo");
  EXPECT_EQ(Waiting(h), 0u);
  EXPECT_TRUE(Write(h, "abc"));
  EXPECT_TRUE(Write(h, std::string("\0\xff", 2)));
  // TakeWritten hands over what has gone out since the last call and empties the record, so the
  // next line finds nothing. Tests below rely on this to see the output of one step alone.
  EXPECT_EQ(device_->TakeWritten(), std::string("abc\0\xff", 5));
  EXPECT_EQ(device_->TakeWritten(), "");
  // No descriptor stands behind a simulated port: it cannot become a child's standard handle.
  auto object = os::FindHandleAs<os::FdObject>(h);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Fd(), -1);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(SimulatedPort, NulsAreDiscardedOnArrivalWhenAsked) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fNull = 1;
  ASSERT_TRUE(SetCommState(h, &dcb));
  // Four of the six bytes are nulls. The count of 2 is taken before any read, which shows that
  // they are dropped as they arrive and not when they are read.
  device_->Feed(std::string("\0a\0\0b\0", 6));
  EXPECT_EQ(Waiting(h), 2u);
  EXPECT_EQ(Read(h, 2), "ab");
  // The setting acts only on later arrivals: the null fed after this is kept and read like any
  // other byte.
  dcb.fNull = 0;
  ASSERT_TRUE(SetCommState(h, &dcb));
  device_->Feed(std::string("\0c", 2));
  EXPECT_EQ(Read(h, 2), std::string("\0c", 2));
  CloseHandle(h);
}

// fAbortOnError: after a line error, transfers fail until ClearCommError has reported it.
struct AbortCase {
  const char* name;
  bool abort_on_error;
  DWORD raised;  // CE_* flags of what happened on the line
  bool aborted;  // reads and writes fail until the error is cleared
};

class AbortOnErrorTest : public SimulatedPort, public ::testing::WithParamInterface<AbortCase> {};

// Runs one read and one write after a line error, then clears the error and repeats them. The
// bytes seen at the end show whether the first pair moved anything.
TEST_P(AbortOnErrorTest, TransfersFailUntilTheErrorIsCleared) {
  const AbortCase& c = GetParam();
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fAbortOnError = c.abort_on_error ? 1 : 0;
  ASSERT_TRUE(SetCommState(h, &dcb));
  // A byte has to be waiting, or the read in the case that does not abort would block for good.
  device_->Feed("ab");
  device_->RaiseErrors(c.raised);
  char byte = 0;
  DWORD done = 99;
  // A call that succeeds need not touch the last error, so it is reset before each call; otherwise
  // a code left from earlier could be taken for this call's.
  SetLastError(0);
  EXPECT_EQ(ReadFile(h, &byte, 1, &done, nullptr) == FALSE, c.aborted);
  EXPECT_EQ(GetLastError(), c.aborted ? ERROR_OPERATION_ABORTED : ERROR_SUCCESS);
  SetLastError(0);
  EXPECT_EQ(WriteFile(h, "x", 1, &done, nullptr) == FALSE, c.aborted);
  EXPECT_EQ(GetLastError(), c.aborted ? ERROR_OPERATION_ABORTED : ERROR_SUCCESS);
  DWORD errors = 0;
  // Reporting the error is what ends the failing state. An aborted read must have consumed
  // nothing, so the next read gets "a"; where nothing was aborted, "a" is already gone and the
  // next read gets "b".
  ASSERT_TRUE(ClearCommError(h, &errors, nullptr));
  EXPECT_EQ(errors, c.raised);
  // Reported: transfers go on.
  EXPECT_EQ(Read(h, 1), c.aborted ? "a" : "b");
  EXPECT_TRUE(Write(h, "y"));
  // An aborted write leaves nothing behind for later: "x" is on the line only in the case where
  // the first write went through.
  EXPECT_EQ(device_->TakeWritten(), c.aborted ? "y" : "xy");
  CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, AbortOnErrorTest,
                         ::testing::Values(AbortCase{"AFramingError", true, CE_FRAME, true},
                                           AbortCase{"AParityError", true, CE_RXPARITY, true},
                                           AbortCase{"AnOverrun", true, CE_OVERRUN, true},
                                           AbortCase{"ABreak", true, CE_BREAK, true},
                                           AbortCase{"AQueueOverflow", true, CE_RXOVER, true},
                                           AbortCase{"NotAskedFor", false, CE_FRAME, false}),
                         [](const ::testing::TestParamInfo<AbortCase>& info) {
                           // The name becomes part of the test's name, where googletest allows
                           // only letters, digits and underscores. That is why the cases are named
                           // without spaces.
                           return info.param.name;
                         });

TEST_F(SimulatedPort, ALineErrorEndsAWaitingReadWhenAskedTo) {
  HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fAbortOnError = 1;
  ASSERT_TRUE(SetCommState(h, &dcb));
  char buffer[4];
  OVERLAPPED record{};
  DWORD done = 0;
  // The queue is empty, so the read stays pending. The error raised below has to end it by itself,
  // as no byte ever comes.
  ASSERT_FALSE(ReadFile(h, buffer, sizeof(buffer), &done, &record));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  device_->RaiseErrors(CE_FRAME);
  SetLastError(0);
  EXPECT_FALSE(GetOverlappedResult(h, &record, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  CloseHandle(h);
}

// Output flow on the modem lines: while the line is off the write waits, its bytes counted in
// cbOutQue and the hold reported; it completes when the line comes on.
struct LineFlowCase {
  const char* name;
  // Switches on the flow control under test. It is a plain function pointer, so the lambdas in the
  // cases cannot capture anything.
  void (*set)(DCB&);
  DWORD line;  // the MS_*_ON bit the flow waits for
  bool cts_hold;
  bool dsr_hold;
};

class LineFlowTest : public SimulatedPort, public ::testing::WithParamInterface<LineFlowCase> {};

TEST_P(LineFlowTest, OutputWaitsForTheLine) {
  const LineFlowCase& c = GetParam();
  HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  c.set(dcb);
  ASSERT_TRUE(SetCommState(h, &dcb));
  constexpr DWORD kAll = MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON;
  // All lines are on but the one under test, so a hold can only come from that one. In
  // BothWaitingForCts both flows are on, DSR is on and CTS is off: fCtsHold must be set and
  // fDsrHold must not.
  device_->SetModemStatus(kAll & ~c.line);
  OVERLAPPED record{};
  DWORD done = 0;
  ASSERT_FALSE(WriteFile(h, "abc", 3, &done, &record));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.fCtsHold != 0, c.cts_hold);
  EXPECT_EQ(stat.fDsrHold != 0, c.dsr_hold);
  EXPECT_EQ(stat.cbOutQue, 3u);
  EXPECT_EQ(device_->TakeWritten(), "");
  // The change of the line alone must release the waiting write; no further call is made on the
  // handle to push it on.
  device_->SetModemStatus(kAll);
  ASSERT_TRUE(GetOverlappedResult(h, &record, &done, TRUE)) << GetLastError();
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(device_->TakeWritten(), "abc");
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.fCtsHold | stat.fDsrHold, 0u);
  CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineFlowTest,
                         ::testing::Values(LineFlowCase{"Cts", [](DCB& d) { d.fOutxCtsFlow = 1; },
                                                        MS_CTS_ON, true, false},
                                           LineFlowCase{"Dsr", [](DCB& d) { d.fOutxDsrFlow = 1; },
                                                        MS_DSR_ON, false, true},
                                           LineFlowCase{"BothWaitingForCts",
                                                        [](DCB& d) {
                                                          d.fOutxCtsFlow = 1;
                                                          d.fOutxDsrFlow = 1;
                                                        },
                                                        MS_CTS_ON, true, false}),
                         [](const ::testing::TestParamInfo<LineFlowCase>& info) {
                           return info.param.name;
                         });

TEST_F(SimulatedPort, WithDsrSensitivityWhatArrivesWhileDsrIsOffIsDiscarded) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A fresh device has all its modem lines off, so DSR is off here without being set. "1" was
  // queued before the setting, "off" is dropped under it, and "on" comes after DSR has risen,
  // which leaves the 3 bytes "1on".
  device_->Feed("1");  // not sensitive yet: kept
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fDsrSensitivity = 1;
  ASSERT_TRUE(SetCommState(h, &dcb));
  device_->Feed("off");
  device_->SetModemStatus(MS_DSR_ON);
  device_->Feed("on");
  EXPECT_EQ(Waiting(h), 3u);
  EXPECT_EQ(Read(h, 3), "1on");
  CloseHandle(h);
}

// RTS by its control mode, idle and while a write's bytes go out.
struct RtsCase {
  const char* name;
  DWORD control;
  bool idle;
  bool sending;
};

class RtsControlTest : public SimulatedPort, public ::testing::WithParamInterface<RtsCase> {};

TEST_P(RtsControlTest, RtsFollowsItsMode) {
  const RtsCase& c = GetParam();
  HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fRtsControl = c.control;
  ASSERT_TRUE(SetCommState(h, &dcb));
  EXPECT_EQ(device_->RtsOn(), c.idle);
  // Lets one of the three bytes out, so the write stays pending and RTS can be looked at in the
  // middle of sending. Toggle is the case that needs this: its RTS is on only while bytes go out
  // and must be off again once the write is complete.
  device_->SetLineCapacity(1);
  OVERLAPPED record{};
  DWORD done = 0;
  ASSERT_FALSE(WriteFile(h, "abc", 3, &done, &record));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(device_->RtsOn(), c.sending);
  device_->SetLineCapacity(os::SimulatedSerialDevice::kUnlimited);
  ASSERT_TRUE(GetOverlappedResult(h, &record, &done, TRUE));
  EXPECT_EQ(device_->RtsOn(), c.idle);
  CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, RtsControlTest,
                         ::testing::Values(RtsCase{"Enable", RTS_CONTROL_ENABLE, true, true},
                                           RtsCase{"Disable", RTS_CONTROL_DISABLE, false, false},
                                           RtsCase{"Handshake", RTS_CONTROL_HANDSHAKE, true, true},
                                           RtsCase{"Toggle", RTS_CONTROL_TOGGLE, false, true}),
                         [](const ::testing::TestParamInfo<RtsCase>& info) {
                           return info.param.name;
                         });

TEST_F(SimulatedPort, ZeroByteTransfersReturnAtOnce) {
  int calls = 0;
  // Counts how often the responder is run; a write of no bytes must not reach it.
  device_->SetResponder([&](os::SimulatedSerialDevice&, std::string_view) { ++calls; });
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 99;
  // The queue is empty and no time-out is set, so a read that waited for data would never return.
  // With a count of 0 the buffer may be null.
  EXPECT_TRUE(ReadFile(h, nullptr, 0, &done, nullptr));
  EXPECT_EQ(done, 0u);
  done = 99;
  EXPECT_TRUE(WriteFile(h, "", 0, &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(calls, 0);
  CloseHandle(h);
}

TEST_F(SimulatedPort, ResponderAnswersEachCarriageReturn) {
  device_->SetResponder(AnswerEachCr);
  // The lower-case name must reach the same device as COM3.
  HANDLE h = Open(u"\\\\.\\com3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Write(h, "x"));
  EXPECT_EQ(Waiting(h), 0u);
  EXPECT_TRUE(Write(h, "\r\r"));
  EXPECT_EQ(Waiting(h), 28u);
  EXPECT_EQ(Read(h, 28), "Synchronized\r\nSynchronized\r\n");
  CloseHandle(h);
}

TEST_F(SimulatedPort, OpenIsExclusiveAndCounted) {
  EXPECT_EQ(device_->OpenCount(), 0);
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(device_->IsOpen());
  SetLastError(0);
  EXPECT_EQ(Open(u"\\\\.\\COM3"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Only opens that succeed are counted: the refused second open leaves the count at 1, and the
  // open after the close makes it 2.
  EXPECT_EQ(device_->OpenCount(), 1);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(device_->IsOpen());
  HANDLE again = Open(u"\\\\.\\COM3");
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_EQ(device_->OpenCount(), 2);
  // The old handle is gone for good, also for the new session.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(again));
}

TEST_F(SimulatedPort, SettingsAreKeptAcrossOpensWithWhatATtyCannotExpress) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  EXPECT_EQ(dcb.BaudRate, CBR_9600);
  dcb.BaudRate = 230400;
  dcb.fOutxDsrFlow = 1;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  dcb.fNull = 1;
  dcb.fAbortOnError = 1;
  dcb.EvtChar = '\n';
  dcb.XonLim = 3;
  dcb.XoffLim = 4;
  // The copy is taken before SetCommState, so the comparison is with what was asked for, whatever
  // the call may do to its argument.
  const DCB wanted = dcb;
  ASSERT_TRUE(SetCommState(h, &dcb));
  CloseHandle(h);
  h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  // Compares the whole structure, so a field that is lost or altered across the close fails the
  // test even if it is not one of those set above.
  EXPECT_EQ(std::memcmp(&back, &wanted, sizeof(DCB)), 0);
  CloseHandle(h);
}

TEST_F(SimulatedPort, RefusedSettingsChangeNothing) {
  // The function returns true for settings the device is to refuse. It comes on top of the checks
  // that apply to each port, which the other three changes run into.
  device_->RefuseDcb([](const DCB& d) { return d.BaudRate == 230400; });
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB before{};
  ASSERT_TRUE(GetCommState(h, &before));
  const std::function<void(DCB&)> refused[] = {
      [](DCB& d) { d.BaudRate = 230400; },  // the test's choice
      [](DCB& d) { d.ByteSize = 9; },       // what every port refuses
      [](DCB& d) { d.StopBits = ONE5STOPBITS; },
      [](DCB& d) { d.XonChar = d.XoffChar; },
  };
  for (const auto& change : refused) {
    // Each round starts from the accepted settings, so exactly one change is wrong and the refusal
    // can be put down to it.
    DCB dcb = before;
    change(dcb);
    SetLastError(0);
    EXPECT_FALSE(SetCommState(h, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DCB now{};
    ASSERT_TRUE(GetCommState(h, &now));
    EXPECT_EQ(std::memcmp(&now, &before, sizeof(DCB)), 0);
  }
  // A refusal must not stick: an acceptable rate goes through afterwards and reaches the device.
  DCB dcb = before;
  dcb.BaudRate = 115200;
  EXPECT_TRUE(SetCommState(h, &dcb));
  EXPECT_EQ(device_->State().BaudRate, 115200u);
  CloseHandle(h);
}

// Goes through the kinds of call that can be made to fail. For each one it checks a failure
// limited to one call, then a failure that lasts until ClearFailures, and that the same call works
// in between and afterwards.
TEST_F(SimulatedPort, ChosenCallsFailWithChosenCodes) {
  struct Case {
    os::SimulatedCall call;
    std::function<BOOL(HANDLE)> run;
  };
  const Case cases[] = {
      {os::SimulatedCall::kRead,
       [](HANDLE h) {
         char b = 0;
         DWORD n = 0;
         return ReadFile(h, &b, 1, &n, nullptr);
       }},
      {os::SimulatedCall::kWrite,
       [](HANDLE h) {
         DWORD n = 0;
         return WriteFile(h, "x", 1, &n, nullptr);
       }},
      {os::SimulatedCall::kGetState,
       [](HANDLE h) {
         DCB d{};
         return GetCommState(h, &d);
       }},
      {os::SimulatedCall::kSetState,
       [](HANDLE h) {
         // GetCommState fills the structure with settings the port accepts, so that SetCommState
         // can fail only by the injected code. It is a different kind of call and is not hit by
         // the failure set for kSetState.
         DCB d = {};
         GetCommState(h, &d);
         return SetCommState(h, &d);
       }},
      {os::SimulatedCall::kClearError,
       [](HANDLE h) { return ClearCommError(h, nullptr, nullptr); }},
      {os::SimulatedCall::kModemStatus,
       [](HANDLE h) {
         DWORD status = 0;
         return GetCommModemStatus(h, &status);
       }},
      {os::SimulatedCall::kBreak, [](HANDLE h) { return SetCommBreak(h); }},
      {os::SimulatedCall::kBreak, [](HANDLE h) { return ClearCommBreak(h); }},
      {os::SimulatedCall::kPurge, [](HANDLE h) { return PurgeComm(h, PURGE_TXABORT); }},
      {os::SimulatedCall::kSetupComm, [](HANDLE h) { return SetupComm(h, 512, 512); }},
      {os::SimulatedCall::kProperties,
       [](HANDLE h) {
         COMMPROP p{};
         return GetCommProperties(h, &p);
       }},
      {os::SimulatedCall::kTimeouts,
       [](HANDLE h) {
         COMMTIMEOUTS t{};
         return GetCommTimeouts(h, &t);
       }},
      {os::SimulatedCall::kTimeouts,
       [](HANDLE h) {
         COMMTIMEOUTS t{};
         return SetCommTimeouts(h, &t);
       }},
      {os::SimulatedCall::kTransmitChar, [](HANDLE h) { return TransmitCommChar(h, 'x'); }},
  };
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const auto& c : cases) {
    // Two bytes are enough: in the read case the call is let through twice, once after the single
    // failure and once after ClearFailures, and each time it takes one byte. Without them the
    // synchronous read would block.
    device_->Feed("zz");  // so that the reads let through return at once
    device_->FailCall(c.call, ERROR_GEN_FAILURE, 1);
    SetLastError(0);
    EXPECT_FALSE(c.run(h)) << static_cast<int>(c.call);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE) << static_cast<int>(c.call);
    EXPECT_TRUE(c.run(h)) << static_cast<int>(c.call) << ": only once";

    // Without a count the failure has no end of its own, so it has to be cleared; otherwise it
    // would carry on into the next round, where the table has the same kind of call twice.
    device_->FailCall(c.call, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(c.run(h));
    EXPECT_FALSE(c.run(h));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    device_->ClearFailures();
    EXPECT_TRUE(c.run(h)) << static_cast<int>(c.call);
  }
  CloseHandle(h);

  // The open is tested apart from the table because it needs no handle and the port has to be
  // closed: while it is held, an open is refused with ERROR_ACCESS_DENIED in any case.
  device_->FailCall(os::SimulatedCall::kOpen, ERROR_SHARING_VIOLATION, 1);
  SetLastError(0);
  EXPECT_EQ(Open(u"\\\\.\\COM3"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  h = Open(u"\\\\.\\COM3");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(SimulatedPort, RaisedErrorsAreReportedOnce) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  device_->RaiseErrors(CE_FRAME);
  // Errors raised before a report add up, so one ClearCommError returns both flags, and the next
  // one returns none.
  device_->RaiseErrors(CE_BREAK);
  DWORD errors = 0;
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(h, &errors, &stat));
  EXPECT_EQ(errors, CE_FRAME | CE_BREAK);
  ASSERT_TRUE(ClearCommError(h, &errors, nullptr));
  EXPECT_EQ(errors, 0u);
  // Each kind on its own, as the line produces them.
  for (DWORD flag : {CE_RXOVER, CE_OVERRUN, CE_RXPARITY, CE_FRAME, CE_BREAK, CE_TXFULL, CE_IOE,
                     CE_MODE, CE_DNS}) {
    device_->RaiseErrors(flag);
    ASSERT_TRUE(ClearCommError(h, &errors, &stat));
    EXPECT_EQ(errors, flag);
    ASSERT_TRUE(ClearCommError(h, &errors, &stat));
    EXPECT_EQ(errors, 0u) << flag;
  }
  CloseHandle(h);
}

TEST_F(SimulatedPort, ModemLinesAreReportedAsSet) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // An unlikely start value, so that the 0 expected below must have been written by the call.
  DWORD status = 99;
  ASSERT_TRUE(GetCommModemStatus(h, &status));
  EXPECT_EQ(status, 0u) << "all lines off at first";
  for (DWORD lines : {MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON, MS_CTS_ON | MS_DSR_ON,
                      MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON, 0u}) {
    device_->SetModemStatus(lines);
    ASSERT_TRUE(GetCommModemStatus(h, &status));
    EXPECT_EQ(status, lines);
  }
  SetLastError(0);
  EXPECT_FALSE(GetCommModemStatus(h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(h);
}

TEST_F(SimulatedPort, TheDeviceSeesTheBreak) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(device_->BreakOn());
  ASSERT_TRUE(SetCommBreak(h));
  ASSERT_TRUE(SetCommBreak(h));
  EXPECT_TRUE(device_->BreakOn());
  // Only the change from off to on counts as a break. The second SetCommBreak succeeds but adds
  // nothing, and the count rises to 2 only after a ClearCommBreak.
  EXPECT_EQ(device_->BreaksSent(), 1) << "a break already on is not a new one";
  ASSERT_TRUE(ClearCommBreak(h));
  EXPECT_FALSE(device_->BreakOn());
  ASSERT_TRUE(SetCommBreak(h));
  EXPECT_EQ(device_->BreaksSent(), 2);
  CloseHandle(h);
  EXPECT_FALSE(device_->BreakOn()) << "the close ends it";
}

TEST_F(SimulatedPort, AnXoffHoldStallsWritesButNotThePriorityByte) {
  HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Puts the port in the state it has after the far end sent XOFF: ordinary output must wait until
  // the hold is lifted.
  device_->SetXoffHold(true);
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.fXoffHold, 1u);

  OVERLAPPED record{};
  DWORD done = 0;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(h, "held", 4, &done, &record));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.cbOutQue, 4u) << "the bytes the handle still holds";
  // TransmitCommChar goes past the held bytes. The far end sees \x11 on its own while "held" is
  // still waiting, which is how a port can send a control character during a hold.
  ASSERT_TRUE(TransmitCommChar(h, '\x11'));
  EXPECT_EQ(device_->TakeWritten(), "\x11");

  device_->SetXoffHold(false);
  ASSERT_TRUE(GetOverlappedResult(h, &record, &done, TRUE))
      << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(device_->TakeWritten(), "held");
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.fXoffHold, 0u);
  EXPECT_EQ(stat.cbOutQue, 0u);
  CloseHandle(h);
}

// Input flow control by the receive queue (16 bytes here): XOFF once more than 16 - XoffLim bytes
// wait unread, XON once no more than XonLim do, each sent once per crossing.
TEST_F(SimulatedPort, InputFlowSendsXoffAndXonAtTheQueueLimits) {
  // What a step does: the far end feeds bytes, the program reads them, the program purges the
  // receive queue, or it turns the input flow off.
  enum class Op { kFeed, kRead, kPurge, kFlowOff };
  struct Step {
    Op op;
    std::size_t count;
    std::string sent;  // what the port sends on the line in this step
  };
  struct Case {
    const char* name;
    bool in_x;
    WORD xon_lim;
    WORD xoff_lim;
    char xon_char;
    char xoff_char;
    std::vector<Step> steps;
  };
  // In the first case the mark is 16 - 4 = 12. Twelve bytes send nothing, the 13th sends XOFF, and
  // 15 do not repeat it. Reading 10 leaves 5, still above XonLim 2; reading 3 more leaves 2 and
  // sends XON. Emptying the queue adds nothing, and 13 new bytes send XOFF again. With XoffLim 20
  // the mark is 0, not negative, so the first byte already sends XOFF. Turning the flow off sends
  // XON although 16 bytes are still unread.
  const Case cases[] = {
      {"xoff past the limit, xon at it",
       true,
       2,
       4,
       0x11,
       0x13,
       {{Op::kFeed, 12, ""},
        {Op::kFeed, 1, "\x13"},
        {Op::kFeed, 2, ""},
        {Op::kRead, 10, ""},
        {Op::kRead, 3, "\x11"},
        {Op::kRead, 2, ""},
        {Op::kFeed, 13, "\x13"}}},
      {"the characters of the settings",
       true,
       0,
       8,
       'Q',
       'S',
       {{Op::kFeed, 9, "S"}, {Op::kRead, 8, ""}, {Op::kRead, 1, "Q"}}},
      {"a limit beyond the queue leaves no room",
       true,
       0,
       20,
       0x11,
       0x13,
       {{Op::kFeed, 1, "\x13"}, {Op::kRead, 1, "\x11"}}},
      {"a purge empties the queue",
       true,
       1,
       1,
       0x11,
       0x13,
       {{Op::kFeed, 16, "\x13"}, {Op::kPurge, 0, "\x11"}, {Op::kFeed, 15, ""}}},
      {"turning it off releases the far end",
       true,
       0,
       1,
       0x11,
       0x13,
       {{Op::kFeed, 16, "\x13"}, {Op::kFlowOff, 0, "\x11"}}},
      {"off: nothing is sent", false, 0, 1, 0x11, 0x13, {{Op::kFeed, 16, ""}, {Op::kRead, 16, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = Open(u"\\\\.\\COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
    // Has to be done again after each open, since an open starts with the default queue size and
    // the limits in the cases are worked out for 16 bytes.
    ASSERT_TRUE(SetupComm(h, 16, 16));
    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.fInX = c.in_x ? 1 : 0;
    dcb.XonLim = c.xon_lim;
    dcb.XoffLim = c.xoff_lim;
    dcb.XonChar = c.xon_char;
    dcb.XoffChar = c.xoff_char;
    ASSERT_TRUE(SetCommState(h, &dcb)) << testing_support::ErrorText(GetLastError());
    DCB back{};
    ASSERT_TRUE(GetCommState(h, &back));
    // The limits read back as they were set, even the 20 that is larger than the queue: the cap
    // applies where the limit is used, not where it is stored.
    EXPECT_EQ(back.XonLim, c.xon_lim);
    EXPECT_EQ(back.XoffLim, c.xoff_lim);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      switch (step.op) {
        case Op::kFeed:
          device_->Feed(std::string(step.count, 'x'));
          break;
        case Op::kRead:
          EXPECT_EQ(Read(h, static_cast<DWORD>(step.count)).size(), step.count);
          break;
        case Op::kPurge:
          ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
          break;
        case Op::kFlowOff:
          dcb.fInX = 0;
          ASSERT_TRUE(SetCommState(h, &dcb));
          break;
      }
      // Taking the output after each step leaves only that step's bytes to compare, so a character
      // sent too early or twice is seen at the step that caused it.
      EXPECT_EQ(device_->TakeWritten(), step.sent);
    }
    CloseHandle(h);
    // What a case left unread must not reach the next one.
    h = Open(u"\\\\.\\COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Both the unread bytes and the settings outlive a close, so the queue is emptied and the
    // input flow turned off before the next case. The TakeWritten after the close throws away any
    // XON that this has sent.
    ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
    dcb.fInX = 0;
    ASSERT_TRUE(SetCommState(h, &dcb));
    CloseHandle(h);
    device_->TakeWritten();
  }
}

// With fTXContinueOnXoff 0 the port's output stops from its XOFF to its XON; with 1 it goes on.
TEST_F(SimulatedPort, OutputStopsAfterTheXoffSentUnlessItContinues) {
  for (const DWORD continue_on_xoff : {0u, 1u}) {
    SCOPED_TRACE(continue_on_xoff);
    HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetupComm(h, 16, 16));
    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.fInX = 1;
    dcb.fTXContinueOnXoff = continue_on_xoff;
    dcb.XonLim = 0;
    dcb.XoffLim = 8;
    ASSERT_TRUE(SetCommState(h, &dcb));
    DCB back{};
    ASSERT_TRUE(GetCommState(h, &back));
    EXPECT_EQ(back.fTXContinueOnXoff, continue_on_xoff);
    // With a queue of 16 and XoffLim 8, nine bytes are one more than the mark, so the port sends
    // its XOFF before the write below starts.
    device_->Feed(std::string(9, 'x'));
    ASSERT_EQ(device_->TakeWritten(), "\x13");

    OVERLAPPED record{};
    // The write may still be pending when the read starts. Each transfer gets its own event,
    // because two overlapped transfers on one handle cannot be told apart by the handle.
    record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD done = 0;
    const BOOL at_once = WriteFile(h, "out", 3, &done, &record);
    COMSTAT stat{};
    // The code of the write is looked at only after this call, so the check below also relies on a
    // successful ClearCommError leaving the last error as it was.
    ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
    if (continue_on_xoff == 0) {
      EXPECT_FALSE(at_once);
      EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
      EXPECT_EQ(stat.fXoffSent, 1u);
      EXPECT_EQ(stat.cbOutQue, 3u) << "the held bytes stay counted";
      EXPECT_EQ(device_->TakeWritten(), "");
    } else {
      EXPECT_EQ(stat.fXoffSent, 0u);
    }
    OVERLAPPED read_record{};
    read_record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char bytes[9];
    DWORD read = 0;
    // Takes all nine bytes. That brings the queue down to XonLim 0, the port sends XON, and this
    // is the only thing that lets a held write go on.
    if (!ReadFile(h, bytes, 9, &read, &read_record)) {
      ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    ASSERT_TRUE(GetOverlappedResult(h, &read_record, &read, TRUE));
    EXPECT_EQ(read, 9u);
    ASSERT_TRUE(GetOverlappedResult(h, &record, &done, TRUE))
        << testing_support::ErrorText(GetLastError());
    EXPECT_EQ(done, 3u);
    // The order on the line tells the two modes apart. Held output follows the XON that released
    // it; output that was allowed to continue went out before the read caused the XON.
    EXPECT_EQ(device_->TakeWritten(), continue_on_xoff == 0 ? "\x11out" : "out\x11");
    ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
    EXPECT_EQ(stat.fXoffSent, 0u);
    EXPECT_EQ(stat.cbOutQue, 0u);
    CloseHandle(read_record.hEvent);
    CloseHandle(record.hEvent);
    CloseHandle(h);
  }
}

// Follows one handle through three stalled writes: the first ends by its time-out, the second by a
// purge, the third when room appears. The same record is used for all of them, which works because
// each write has ended before the next one starts.
TEST_F(SimulatedPort, AStalledWriteEndsAsItsTimeOutOrAPurgeSays) {
  HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  device_->SetWriteCapacity(3);
  // The total time-out ends the write with what went out, successfully.
  COMMTIMEOUTS timeouts{0, 0, 0, 1, 20};
  // The last two values are the write time-outs: 1 ms for each byte plus 20 ms, which makes 30 ms
  // for the ten bytes below.
  ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
  OVERLAPPED record{};
  DWORD done = 0;
  EXPECT_FALSE(WriteFile(h, "0123456789", 10, &done, &record));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  ASSERT_TRUE(GetOverlappedResult(h, &record, &done, TRUE))
      << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(device_->TakeWritten(), "012");

  // Without a time-out it waits; a purge ends it with ERROR_OPERATION_ABORTED.
  timeouts = COMMTIMEOUTS{};
  ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
  device_->SetWriteCapacity(2);
  EXPECT_FALSE(WriteFile(h, "abcdef", 6, &done, &record));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  // Waits until the write is blocked in the device. Without this the purge could come before the
  // two bytes had moved, and the count checked below would depend on timing.
  while (device_->WaitingWrites() == 0) {
    std::this_thread::yield();
  }
  SetLastError(0);
  EXPECT_FALSE(GetOverlappedResult(h, &record, &done, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  // The aborted write fails but still reports the two bytes that went out. A caller needs that
  // count to know where to resume.
  ASSERT_TRUE(PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR));
  SetLastError(0);
  EXPECT_FALSE(GetOverlappedResult(h, &record, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(device_->TakeWritten(), "ab");

  // Raising the capacity lets a waiting write finish.
  device_->SetWriteCapacity(0);
  // With no room at all the write cannot finish by itself, so its completion must come from the
  // change of capacity on the next line.
  EXPECT_FALSE(WriteFile(h, "xyz", 3, &done, &record));
  device_->SetWriteCapacity(os::SimulatedSerialDevice::kUnlimited);
  ASSERT_TRUE(GetOverlappedResult(h, &record, &done, TRUE));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(device_->TakeWritten(), "xyz");
  CloseHandle(h);
}

// A write is complete once its bytes are on the line, not when the device took them: bytes
// waiting in the device's output queue count in cbOutQue and keep the write from completing. A
// write hands the device only the line's lead (64 bytes at 9600 baud) beyond what it queues, and
// never takes bytes back: a time-out or an abort counts what the device took, which goes out all
// the same, and nothing beyond it goes out later.
struct WriteOutCase {
  const char* name;
  std::size_t size;           // bytes written
  std::size_t line_capacity;  // bytes the line lets out
  DWORD total_ms;             // WriteTotalTimeoutConstant (0: none)
  DWORD purge;                // PurgeComm flags given while the write waits (0: none)
  DWORD error;                // how the write ends
  DWORD done;                 // the count it reports
  DWORD queued;               // cbOutQue once it ended
  std::size_t on_line;        // how many bytes the far end gets in the end
};

class WriteOutTest : public SimulatedPort, public ::testing::WithParamInterface<WriteOutCase> {};

TEST_P(WriteOutTest, AWriteCountsWhatTheDeviceTookAndNothingElseGoesOut) {
  const WriteOutCase& c = GetParam();
  std::string bytes(c.size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Repeating digits make a lost, doubled or reordered byte show up when the output is compared
    // with the start of the text.
    bytes[i] = static_cast<char>('0' + i % 10);
  }
  HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  COMMTIMEOUTS timeouts{0, 0, 0, 0, c.total_ms};
  ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
  device_->SetLineCapacity(c.line_capacity);
  OVERLAPPED record{};
  DWORD done = 0;
  SetLastError(0);
  // Only a write whose bytes all go out at once completes at once.
  const bool at_once =
      WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, &record) != FALSE;
  // The line capacity alone decides this: a write of ten bytes with room for four stays pending,
  // even though the device can take all ten into its queue at once.
  ASSERT_EQ(at_once, c.line_capacity == os::SimulatedSerialDevice::kUnlimited);
  ASSERT_EQ(GetLastError(), at_once ? ERROR_SUCCESS : ERROR_IO_PENDING);
  // Only a write without a time-out stays put long enough to be looked at. This is also why the
  // case with an unlimited line has a time-out of 20 ms: with 0 it would come in here and wait for
  // a blocked write that never appears.
  if (c.total_ms == 0) {
    // Taken by the device, not yet sent: still running, and counted as queued output.
    while (device_->WaitingWrites() == 0) {
      std::this_thread::yield();
    }
    SetLastError(0);
    EXPECT_FALSE(GetOverlappedResult(h, &record, &done, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
    // What is counted is the bytes not yet on the line: 10 written with 3 let out gives 7.
    EXPECT_EQ(stat.cbOutQue, c.size - c.line_capacity);
    if (c.purge != 0) {
      ASSERT_TRUE(PurgeComm(h, c.purge));
    } else {
      device_->SetLineCapacity(os::SimulatedSerialDevice::kUnlimited);
    }
  }
  SetLastError(0);
  EXPECT_EQ(GetOverlappedResult(h, &record, &done, TRUE) != FALSE, c.error == ERROR_SUCCESS);
  // The last error means something only after a failure, so for a successful ending it is not
  // consulted.
  EXPECT_EQ(c.error == ERROR_SUCCESS ? ERROR_SUCCESS : GetLastError(), c.error);
  EXPECT_EQ(done, c.done);
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.cbOutQue, c.queued);
  // Opens the line so that whatever the device still holds goes out. Only then can the output be
  // compared with on_line, and bytes that were never handed over, or that a purge dropped, must be
  // missing from it.
  device_->SetLineCapacity(os::SimulatedSerialDevice::kUnlimited);
  EXPECT_EQ(device_->TakeWritten(), bytes.substr(0, c.on_line));
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.cbOutQue, 0u);
  CloseHandle(h);
}

// In ALongWriteWithASlowLine 30 of 100 bytes go out and 64 more wait in the device, so the write
// reports 94 and the last 6 are never sent. In ATimeOutCountsWhatTheDeviceTook all 10 are taken, 4
// go out and 6 are queued, and the far end still gets 10. AnAbortAndClearDropsTheQueue also
// reports 10, but the 7 queued bytes are dropped and only 3 arrive.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteOutTest,
    ::testing::Values(
        WriteOutCase{"TheLineTakesItAll", 10, os::SimulatedSerialDevice::kUnlimited, 20, 0,
                     ERROR_SUCCESS, 10, 0, 10},
        WriteOutCase{"ATimeOutCountsWhatTheDeviceTook", 10, 4, 20, 0, ERROR_SUCCESS, 10, 6, 10},
        WriteOutCase{"ATimeOutWithNothingSentYet", 10, 0, 20, 0, ERROR_SUCCESS, 10, 10, 10},
        WriteOutCase{"ALongWriteHandsOverOnlyTheLead", 100, 0, 20, 0, ERROR_SUCCESS, 64, 64, 64},
        WriteOutCase{"ALongWriteWithASlowLine", 100, 30, 20, 0, ERROR_SUCCESS, 94, 64, 94},
        WriteOutCase{"WithoutATimeOutItWaitsForTheLine", 10, 3, 0, 0, ERROR_SUCCESS, 10, 0, 10},
        WriteOutCase{"AnAbortKeepsWhatTheDeviceTook", 10, 3, 0, PURGE_TXABORT,
                     ERROR_OPERATION_ABORTED, 10, 7, 10},
        WriteOutCase{"AnAbortAndClearDropsTheQueue", 10, 3, 0, PURGE_TXABORT | PURGE_TXCLEAR,
                     ERROR_OPERATION_ABORTED, 10, 0, 3}),
    [](const ::testing::TestParamInfo<WriteOutCase>& info) { return info.param.name; });

TEST_F(SimulatedPort, ARefusedWriteFailsAtOnceWithItsCode) {
  HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED record{};
  record.hEvent = event;
  device_->FailCall(os::SimulatedCall::kWrite, ERROR_GEN_FAILURE, 1);
  // Starts at a value other than 0 to show that the failing call sets the count itself.
  DWORD done = 7;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, &record));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_EQ(done, 0u);
  // The event is set although the write failed at once, so code that waits on it without looking
  // at the result does not hang. The zero time-out checks that it is already set.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(device_->TakeWritten(), "");
  CloseHandle(event);
  CloseHandle(h);
}

TEST_F(SimulatedPort, ATransferThatBreaksOffFailsWithTheCountItMoved) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct Step {
    std::string_view bytes;
    BOOL ok;
    DWORD done;
  };
  // Two breaks five bytes apart; the bytes past a break stay with the caller.
  device_->FailAfterBytes(os::SimulatedCall::kWrite, 5, ERROR_GEN_FAILURE, 2);
  // The first write breaks off after 5 bytes and the other five are never sent. "abc" then brings
  // the new count to 3, so "defgh" breaks off after "de". Both breaks are used up by then and
  // "xyz" goes through.
  const Step writes[] = {
      {"0123456789", FALSE, 5}, {"abc", TRUE, 3}, {"defgh", FALSE, 2}, {"xyz", TRUE, 3}};
  for (const Step& step : writes) {
    SCOPED_TRACE(step.bytes);
    DWORD done = 99;
    SetLastError(0);
    EXPECT_EQ(
        WriteFile(h, step.bytes.data(), static_cast<DWORD>(step.bytes.size()), &done, nullptr),
        step.ok);
    EXPECT_EQ(done, step.done);
    if (!step.ok) {
      EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    }
  }
  EXPECT_EQ(device_->TakeWritten(), "01234abcdexyz");

  // A read that waits for its whole count breaks off with the bytes before the break, every
  // four bytes until cleared; the bytes after the break stay queued.
  device_->Feed("0123456789");
  // Here the break comes back every four bytes: "0123" ends the first read, "456" passes with
  // three, and "7" is the fourth byte and ends the next one.
  device_->FailAfterBytes(os::SimulatedCall::kRead, 4, ERROR_NOT_READY,
                          os::SimulatedSerialDevice::kEveryCall);
  const Step reads[] = {{"0123", FALSE, 4}, {"456", TRUE, 3}, {"7", FALSE, 1}};
  for (const Step& step : reads) {
    SCOPED_TRACE(step.bytes);
    char buffer[10] = {};
    DWORD done = 99;
    // A read that should break off asks for more than it can get. One that should succeed asks for
    // its exact count and so stops short of the next break.
    const DWORD count = step.ok ? static_cast<DWORD>(step.bytes.size()) : 10;
    SetLastError(0);
    EXPECT_EQ(ReadFile(h, buffer, count, &done, nullptr), step.ok);
    EXPECT_EQ(std::string_view(buffer, done), step.bytes);
    if (!step.ok) {
      EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    }
  }
  device_->ClearFailures();
  EXPECT_EQ(Read(h, 2), "89");

  // With no byte before it the break fails the transfer as it starts; calls that move no bytes
  // take no break.
  device_->FailAfterBytes(os::SimulatedCall::kWrite, 0, ERROR_GEN_FAILURE);
  // This one never takes effect, because reading the settings moves no bytes; GetCommState below
  // succeeds. Unlike FailCall, FailAfterBytes without a count strikes once, so the write of "r"
  // already works.
  device_->FailAfterBytes(os::SimulatedCall::kGetState, 0, ERROR_GEN_FAILURE);
  DWORD done = 99;
  EXPECT_FALSE(WriteFile(h, "q", 1, &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(Write(h, "r"));
  DCB dcb{};
  EXPECT_TRUE(GetCommState(h, &dcb));
  EXPECT_EQ(device_->TakeWritten(), "r");
  CloseHandle(h);
}

TEST_F(SimulatedPort, AWriteThatBreaksOffOnTheWorkerKeepsItsCount) {
  HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  device_->SetWriteCapacity(0);  // no time-outs: the write waits on the handle's worker
  OVERLAPPED record{};
  DWORD done = 0;
  EXPECT_FALSE(WriteFile(h, "abcdef", 6, &done, &record));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  while (device_->WaitingWrites() == 0) {
    std::this_thread::yield();
  }
  // The break has to be in place before the capacity is raised. The other way round, the waiting
  // write could finish all six bytes before there was a break to meet.
  device_->FailAfterBytes(os::SimulatedCall::kWrite, 2, ERROR_GEN_FAILURE);
  device_->SetWriteCapacity(os::SimulatedSerialDevice::kUnlimited);
  SetLastError(0);
  EXPECT_FALSE(GetOverlappedResult(h, &record, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(device_->TakeWritten(), "ab");
  CloseHandle(h);
}

TEST_F(SimulatedPort, AFloodBeyondTheReceiveQueueIsLostWithAnOverflow) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(device_->InputCapacity(), os::SerialPort::kDefaultQueueSize);
  ASSERT_TRUE(SetupComm(h, 16, 16));
  EXPECT_EQ(device_->InputCapacity(), 16u);
  device_->Feed("0123456789");
  // The two feeds make 20 bytes for a queue of 16. The oldest are kept, the last four, "ghij", are
  // lost, and the loss is reported as CE_RXOVER.
  device_->Feed("abcdefghij");
  DWORD errors = 0;
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(h, &errors, &stat));
  EXPECT_EQ(errors, CE_RXOVER);
  EXPECT_EQ(stat.cbInQue, 16u);
  EXPECT_EQ(Read(h, 16), "0123456789abcdef");
  CloseHandle(h);
  // Each open starts with the default queues.
  h = Open(u"\\\\.\\COM3");
  EXPECT_EQ(device_->InputCapacity(), os::SerialPort::kDefaultQueueSize);
  CloseHandle(h);
}

TEST_F(SimulatedPort, RatesTheDeviceRoundsOrCannotMake) {
  // A clock of 1.8432 MHz / 16 divides down to these rates.
  device_->RoundRates([](DWORD requested) -> DWORD {
    // Rounds to the nearest divisor. 56000 gives 143200 / 56000 = 2 and so 57600, near enough to
    // be accepted. 40000 gives 135200 / 40000 = 3 and so 38400, which is refused. 250000 gives
    // 240200 / 250000 = 0, no rate at all.
    const DWORD divisor = (115200 + requested / 2) / requested;
    return divisor == 0 ? 0 : 115200 / divisor;
  });
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct Case {
    DWORD requested;
    bool ok;
    DWORD in_force;
  };
  // The order matters: both refused rates expect 57600, the rate in force since the 56000 before
  // them.
  const Case cases[] = {
      {9600, true, 9600},     {115200, true, 115200}, {56000, true, 57600},
      {250000, false, 57600},  // beyond the clock: refused, the last rate stays
      {40000, false, 57600},   // 38400 is 4 % off
      {300, true, 300},
  };
  for (const auto& c : cases) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.BaudRate = c.requested;
    SetLastError(0);
    EXPECT_EQ(SetCommState(h, &dcb), c.ok ? TRUE : FALSE) << c.requested;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.requested;
    }
    ASSERT_TRUE(GetCommState(h, &dcb));
    EXPECT_EQ(dcb.BaudRate, c.in_force) << c.requested;
    EXPECT_EQ(device_->State().BaudRate, c.in_force) << c.requested;
  }
  CloseHandle(h);
}

TEST_F(SimulatedPort, UnpluggedDeviceFailsEveryCallButTheClose) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Bytes that were queued before the device went must not be readable afterwards: the read below
  // fails although they are there.
  device_->Feed("left over");
  device_->Unplug();
  char buffer[4];
  DWORD n = 0;
  DCB dcb{};
  const std::function<BOOL()> calls[] = {
      [&] { return ReadFile(h, buffer, 1, &n, nullptr); },
      [&] { return WriteFile(h, "x", 1, &n, nullptr); },
      [&] { return GetCommState(h, &dcb); },
      [&] { return SetCommState(h, &dcb); },
      [&] { return ClearCommError(h, nullptr, nullptr); },
      [&] { return GetCommModemStatus(h, &n); },
      [&] { return SetCommBreak(h); },
      [&] { return ClearCommBreak(h); },
      [&] { return PurgeComm(h, PURGE_RXABORT); },
      [&] { return SetupComm(h, 64, 64); },
      [&] {
        COMMPROP p{};
        return GetCommProperties(h, &p);
      },
      [&] {
        COMMTIMEOUTS t{};
        return SetCommTimeouts(h, &t);
      },
      [&] { return TransmitCommChar(h, 'x'); },
  };
  for (const auto& call : calls) {
    SetLastError(0);
    EXPECT_FALSE(call());
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  }
  // The close still has to work, or a program could never give up the handle of a device that is
  // gone.
  EXPECT_TRUE(CloseHandle(h));
  SetLastError(0);
  // With the device gone its number no longer names anything, so the open reports a missing file
  // and not a failed device.
  EXPECT_EQ(Open(u"\\\\.\\COM3"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// As the CDC-ACM driver does: the old handle stays failed, and the device is back under its
// number only once it was plugged in with no handle from before still open.
TEST_F(SimulatedPort, AReplugBringsTheDeviceBackOnlyForOpensWithNoOldHandleHeld) {
  HANDLE old = Open(u"\\\\.\\COM3");
  ASSERT_NE(old, INVALID_HANDLE_VALUE);
  device_->Unplug();
  // The old handle is still open here, so the device comes back under another name and COM3 stays
  // missing, even after that handle has been closed.
  device_->Replug();
  DCB dcb{};
  SetLastError(0);
  EXPECT_FALSE(GetCommState(old, &dcb));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE) << "a handle from before stays failed";
  SetLastError(0);
  EXPECT_EQ(Open(u"\\\\.\\COM3"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "back under another name";
  EXPECT_TRUE(CloseHandle(old));
  SetLastError(0);
  EXPECT_EQ(Open(u"\\\\.\\COM3"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "still under the other name";

  // Only a second unplug and replug, now with no old handle held, brings the device back as COM3.
  device_->Unplug();
  device_->Replug();
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  device_->Feed("back");
  EXPECT_EQ(Read(h, 4), "back");
  EXPECT_TRUE(Write(h, "ok"));
  EXPECT_EQ(device_->TakeWritten(), "ok");
  // The two opens refused while the device was away are not counted: only the first one and the
  // one after the second replug are.
  EXPECT_EQ(device_->OpenCount(), 2);
  // Plugging in a device that is there changes nothing.
  device_->Replug();
  EXPECT_TRUE(Write(h, "!"));
  EXPECT_TRUE(CloseHandle(h));
}

// A break on the line, as the 8250 and CDC-ACM drivers deliver it: a null byte in its place among
// the received bytes and CE_BREAK reported once.
TEST_F(SimulatedPort, ABreakArrivesAsANullByteAndOneBreakReport) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  device_->Feed("before");
  device_->FeedBreak();
  device_->Feed("after");
  EXPECT_EQ(device_->BreaksReceived(), 1);
  DWORD errors = 0;
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(h, &errors, &stat));
  EXPECT_EQ(errors, static_cast<DWORD>(CE_BREAK));
  // 6 bytes, the null that stands for the break, and 5 more.
  EXPECT_EQ(stat.cbInQue, 12u);
  EXPECT_EQ(Read(h, 12), std::string("before\0after", 12));
  ASSERT_TRUE(ClearCommError(h, &errors, &stat));
  EXPECT_EQ(errors, 0u);
  CloseHandle(h);
}

TEST_F(SimulatedPort, AccessRightsOfTheHandleAreEnforced) {
  HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  device_->Feed("r");
  EXPECT_EQ(Read(h, 1), "r");
  DWORD n = 7;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(h, "w", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);
  CloseHandle(h);

  h = Open(u"\\\\.\\COM3", 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char b = 0;
  // The queue is empty, so a read that got past the check of rights would wait for ever. That it
  // fails at once shows that the rights are checked first.
  EXPECT_FALSE(ReadFile(h, &b, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  DCB dcb{};
  EXPECT_TRUE(GetCommState(h, &dcb));  // settings need no data access
  CloseHandle(h);
}

TEST_F(SimulatedPort, DelayedBytesFollowTheVirtualClock) {
  os::VirtualClock clock;
  // The clock must be in place before anything is fed with a delay, since the due times count from
  // it. From here on Sleep moves this clock.
  os::ScopedClock scoped(clock);
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Fed first but due at 150 ms, so "now" overtakes it. At 100 ms three bytes wait, at 150 ms all
  // seven, in the order of their arrival.
  device_->FeedAfter(150, "late");
  device_->FeedAfter(0, "now");
  EXPECT_EQ(Waiting(h), 3u);
  Sleep(100);
  EXPECT_EQ(Waiting(h), 3u);
  Sleep(50);
  EXPECT_EQ(Waiting(h), 7u);
  EXPECT_EQ(Read(h, 7), "nowlate");
  CloseHandle(h);
}

TEST_F(SimulatedPort, BytesFedNowComeAfterDelayedBytesAlreadyDue) {
  os::VirtualClock clock;
  os::ScopedClock scoped(clock);
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  device_->FeedAfter(50, "late");
  device_->FeedAfter(200, "later");
  Sleep(100);  // "late" is due; nothing has looked at the queue since
  // The feed must first move over what is already due: "late" was due at 50 ms and belongs before
  // "!", although nobody has asked for the queue since. "later" is due at 200 ms and comes last.
  device_->Feed("!");
  Sleep(100);
  EXPECT_EQ(Waiting(h), 10u);
  EXPECT_EQ(Read(h, 10), "late!later");
  CloseHandle(h);
}

TEST_F(SimulatedPort, SleepHookFeedsAfterAPause) {
  os::VirtualClock clock;
  os::ScopedClock scoped(clock);
  // The hook is a plain function with a context pointer, so the device is passed as that pointer.
  // Each Sleep then feeds one byte, which stands for a device that answers during a pause.
  clock.SetOnSleep(
      [](void* context, DWORD) { static_cast<os::SimulatedSerialDevice*>(context)->Feed("!"); },
      device_.device().get());
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Waiting(h), 0u);
  Sleep(100);
  EXPECT_EQ(Waiting(h), 1u);
  clock.SetOnSleep(nullptr, nullptr);
  CloseHandle(h);
}

// Waits until a read is blocked in the device (no time limit of its own: the test's time-out
// is the bound).
void AwaitBlockedRead(os::SimulatedSerialDevice& device) {
  while (device.WaitingReads() == 0) {
    std::this_thread::yield();
  }
}

TEST_F(SimulatedPort, ASynchronousReadWaitsForTheWholeCount) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Feeds the nine bytes in three pieces, the first only once the read is waiting. A read that was
  // content with what had arrived would return "abc" and fail the comparison.
  std::thread feeder([&] {
    for (const char* piece : {"abc", "def", "ghi"}) {
      AwaitBlockedRead(*device_);
      device_->Feed(piece);
    }
  });
  EXPECT_EQ(Read(h, 9), "abcdefghi");
  feeder.join();
  CloseHandle(h);
}

TEST_F(SimulatedPort, ClosingTheHandleEndsABlockedRead) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  device_->Feed("ab");
  BOOL ok = TRUE;
  DWORD error = 0;
  DWORD read = 0;
  // The last error belongs to the thread that made the call, so the reader has to fetch it here.
  // The main thread looks at these variables only after the join.
  std::thread reader([&] {
    char buffer[4];
    ok = ReadFile(h, buffer, sizeof(buffer), &read, nullptr);
    error = GetLastError();
  });
  // The close must meet a read that is already waiting. If it came first, ReadFile would be given
  // a closed handle and fail for a different reason.
  AwaitBlockedRead(*device_);
  EXPECT_TRUE(CloseHandle(h));
  reader.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
  EXPECT_EQ(read, 2u);  // what came before the close
  EXPECT_FALSE(device_->IsOpen());
}

TEST_F(SimulatedPort, UnpluggingEndsABlockedRead) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD error = 0;
  std::thread reader([&] {
    char buffer[4];
    DWORD read = 0;
    ReadFile(h, buffer, sizeof(buffer), &read, nullptr);
    // An unplugged device and a closed handle end a waiting read with different codes:
    // ERROR_GEN_FAILURE here, ERROR_OPERATION_ABORTED in the test above.
    error = GetLastError();
  });
  AwaitBlockedRead(*device_);
  device_->Unplug();
  reader.join();
  EXPECT_EQ(error, ERROR_GEN_FAILURE);
  CloseHandle(h);
}

// The exchange the tool makes with a port: open at 230400 8N1, write a carriage return, pause
// 100 ms, count what waits, read exactly that.
TEST_F(SimulatedPort, ToolExchangeCountThenRead) {
  os::VirtualClock clock;
  os::ScopedClock scoped(clock);
  device_->SetResponder(AnswerEachCr);
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  // The current settings are read first because BuildCommDCBW changes only the members its text
  // names. The results of these three calls are not checked one by one; the device's own state
  // below shows whether they worked.
  GetCommState(h, &dcb);
  BuildCommDCBW(u"baud=230400 parity=N data=8 stop=1", &dcb);
  SetCommState(h, &dcb);
  const DCB state = device_->State();
  EXPECT_EQ(state.BaudRate, 230400u);
  EXPECT_EQ(state.ByteSize, 8);
  EXPECT_EQ(state.Parity, NOPARITY);
  EXPECT_EQ(state.StopBits, ONESTOPBIT);

  EXPECT_TRUE(Write(h, "\r"));
  Sleep(100);
  const DWORD count = Waiting(h);
  ASSERT_EQ(count, 14u);
  // Asking for exactly the count that waits keeps the synchronous read from blocking.
  EXPECT_EQ(Read(h, count), "Synchronized\r\n");
  EXPECT_EQ(Waiting(h), 0u);
  EXPECT_EQ(device_->TakeWritten(), "\r");
  CloseHandle(h);
}

TEST_F(SimulatedPort, ALateAnswerStaysQueuedForTheNextRead) {
  os::VirtualClock clock;
  os::ScopedClock scoped(clock);
  // Each write is answered 150 ms later. The write at 0 ms is answered at 150 and the one at 100
  // ms at 250, so the look at 200 ms finds only the first answer, and the second is there after 50
  // ms more.
  device_->SetResponder([](os::SimulatedSerialDevice& device, std::string_view) {
    device.FeedAfter(150, "Synchronized\r\n");
  });
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Write(h, "\r"));
  Sleep(100);
  EXPECT_EQ(Waiting(h), 0u);  // too late for the first look
  EXPECT_TRUE(Write(h, "\r"));
  Sleep(100);
  ASSERT_EQ(Waiting(h), 14u);  // the first answer; the second is still on its way
  EXPECT_EQ(Read(h, 14), "Synchronized\r\n");
  Sleep(50);
  EXPECT_EQ(Waiting(h), 14u);
  CloseHandle(h);
}

TEST(SimulatedRegistry, RegistrationsByPortNumber) {
  auto device = std::make_shared<os::SimulatedSerialDevice>();
  EXPECT_EQ(os::RegisterSimulatedDevice(0, device), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(os::RegisterSimulatedDevice(9, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(os::FindSimulatedDevice(9), nullptr);
  ASSERT_EQ(os::RegisterSimulatedDevice(9, device), ERROR_SUCCESS);
  EXPECT_EQ(os::FindSimulatedDevice(9), device);
  // Names are parsed by the name resolver alone: "com9" in any case reaches the device.
  os::ComPortTarget target;
  // The name is parsed to a number and the number resolved to a target. A name that did not parse
  // would become 0, which is never a registered number, so the check would fail.
  EXPECT_EQ(os::ResolveComPort(os::ParseComName(u"com9").value_or(0), &target), ERROR_SUCCESS);
  EXPECT_EQ(target.simulated, device);
  const auto other = std::make_shared<os::SimulatedSerialDevice>();
  EXPECT_EQ(os::RegisterSimulatedDevice(9, other), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(os::FindSimulatedDevice(9), device);  // the first registration stays
  os::UnregisterSimulatedDevice(9);
  EXPECT_EQ(os::FindSimulatedDevice(9), nullptr);
  os::UnregisterSimulatedDevice(9);  // unknown now: ignored
  EXPECT_EQ(os::RegisterSimulatedDevice(9, other), ERROR_SUCCESS);
  // The registry is shared by the whole process: a device left under this number would still be
  // found by later tests.
  os::UnregisterSimulatedDevice(9);

  // A device that no shared_ptr owns cannot hand out ports.
  os::SimulatedSerialDevice loose;
  std::shared_ptr<os::SerialPort> port;
  EXPECT_EQ(loose.Open(GENERIC_READ, &port), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(port, nullptr);
}

}  // namespace

// ---- WaitCommActivity: the device tells every change to a waiter on its port. ----

struct NewsCase {
  const char* name;
  // What is done to the device while another thread waits on its port.
  std::function<void(os::SimulatedSerialDevice&)> change;
};

TEST_F(SimulatedPort, EveryChangeOfTheDeviceEndsAWaitOnItsPort) {
  const NewsCase cases[] = {
      {"bytes", [](os::SimulatedSerialDevice& d) { d.Feed("x"); }},
      {"line error", [](os::SimulatedSerialDevice& d) { d.RaiseErrors(CE_FRAME); }},
      {"modem lines", [](os::SimulatedSerialDevice& d) { d.SetModemStatus(MS_CTS_ON); }},
      {"xoff hold", [](os::SimulatedSerialDevice& d) { d.SetXoffHold(true); }},
      {"write room", [](os::SimulatedSerialDevice& d) { d.SetWriteCapacity(10); }},
      {"failing call",
       [](os::SimulatedSerialDevice& d) { d.FailCall(os::SimulatedCall::kModemStatus, 31, 1); }},
      {"unplug", [](os::SimulatedSerialDevice& d) { d.Unplug(); }},
  };
  for (const NewsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a device of its own on another number, so a held or unplugged device from one
    // case cannot affect the next.
    os::ScopedSimulatedDevice device(4);
    HANDLE h = Open(u"\\\\.\\COM4");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD notice = 99;
    ASSERT_TRUE(GetCommLineNotice(h, &notice));
    EXPECT_EQ(notice, COMM_LINES_SIGNALLED);
    // Nothing has happened yet: the wait runs out.
    EXPECT_EQ(WaitCommActivity(h, 0, nullptr, 20), WAIT_TIMEOUT);
    // The change comes from a second thread after a short pause, so that the wait has normally
    // begun by then. The ten seconds below are only an upper bound; the change is what has to end
    // the wait.
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      c.change(*device);
    });
    EXPECT_EQ(WaitCommActivity(h, 0, nullptr, 10000), WAIT_OBJECT_0);
    later.join();
    device->ClearFailures();
    CloseHandle(h);
  }
}

TEST_F(SimulatedPort, BytesWaitingEndEveryWaitUntilTheyAreRead) {
  HANDLE h = Open(u"\\\\.\\COM3");
  device_->Feed("abc");
  EXPECT_EQ(WaitCommActivity(h, 0, nullptr, 10000), WAIT_OBJECT_0);
  // The wait takes nothing from the queue. As long as bytes are unread each new wait ends at once,
  // so a program that does not read them would spin.
  EXPECT_EQ(WaitCommActivity(h, 0, nullptr, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(Read(h, 3), "abc");
  EXPECT_EQ(WaitCommActivity(h, 0, nullptr, 20), WAIT_TIMEOUT);
  CloseHandle(h);
}

TEST_F(SimulatedPort, AWaitOnThePortEndsForItsHandlesAndTakesThem) {
  HANDLE h = Open(u"\\\\.\\COM3");
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const HANDLE both[] = {manual, automatic};
  SetEvent(automatic);
  // The handles come first in the result: index 1 is the second handle of the list. The port
  // itself answers with the index just past the list, which is 2 in this test and 0 where no
  // handles are passed.
  EXPECT_EQ(WaitCommActivity(h, 2, both, 10000), WAIT_OBJECT_0 + 1);
  // Taken by the wait, as WaitForSingleObject takes it.
  EXPECT_EQ(WaitCommActivity(h, 2, both, 20), WAIT_TIMEOUT);
  SetEvent(manual);
  EXPECT_EQ(WaitCommActivity(h, 2, both, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitCommActivity(h, 2, both, 10000), WAIT_OBJECT_0);  // a manual event stays set
  ResetEvent(manual);
  device_->Feed("x");
  EXPECT_EQ(WaitCommActivity(h, 2, both, 10000), WAIT_OBJECT_0 + 2);
  CloseHandle(manual);
  CloseHandle(automatic);
  CloseHandle(h);
}

TEST_F(SimulatedPort, AWaitOnThePortRefusesWhatItCannotWaitFor) {
  HANDLE h = Open(u"\\\\.\\COM3");
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Nothing is opened after this, so the value cannot name a live handle again when the refusals
  // are tried.
  CloseHandle(closed);
  struct Refusal {
    const char* name;
    HANDLE port;
    const HANDLE* handles;
    DWORD count;
    DWORD error;
  };
  const HANDLE with_closed[] = {event, closed};
  const HANDLE with_port[] = {h};  // a port handle is not waitable
  // In the case with too many handles the count is 65 while the array holds two, so the count has
  // to be refused before the list is read. The closed handle is second in its list, which shows
  // that the check does not stop at the first entry.
  const Refusal refusals[] = {
      {"no port", closed, nullptr, 0, ERROR_INVALID_HANDLE},
      {"an event for the port", event, nullptr, 0, ERROR_INVALID_FUNCTION},
      {"a closed handle in the list", h, with_closed, 2, ERROR_INVALID_HANDLE},
      {"no list", h, nullptr, 1, ERROR_INVALID_PARAMETER},
      {"too many", h, with_closed, MAXIMUM_WAIT_OBJECTS + 1, ERROR_INVALID_PARAMETER},
      {"something not waitable", h, with_port, 1, ERROR_INVALID_HANDLE},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    SetLastError(0);
    EXPECT_EQ(WaitCommActivity(r.port, r.count, r.handles, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), r.error);
  }
  DWORD notice = 0;
  EXPECT_FALSE(GetCommLineNotice(h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetCommLineNotice(event, &notice));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(event);
  CloseHandle(h);
}

TEST_F(SimulatedPort, ACountOfEachRequestIsKept) {
  HANDLE h = Open(u"\\\\.\\COM3");
  DWORD status = 0;
  ASSERT_TRUE(GetCommModemStatus(h, &status));
  ASSERT_TRUE(GetCommModemStatus(h, &status));
  ASSERT_TRUE(ClearCommError(h, nullptr, nullptr));
  // Each kind of request has its own count and the open adds to neither of these, so the numbers
  // are exactly the calls made above. The helper Waiting would add to the count of kClearError.
  EXPECT_EQ(device_->Calls(os::SimulatedCall::kModemStatus), 2);
  EXPECT_EQ(device_->Calls(os::SimulatedCall::kClearError), 1);
  EXPECT_EQ(device_->Calls(os::SimulatedCall::kBreak), 0);
  CloseHandle(h);
}
