// Simulated serial devices, driven through the Win32-shaped calls exactly as the tool drives a
// port. Every test pins the machine's ports away: an empty listing and no dosdevices folder.
#include "platform/os/serial/serial_simulated.h"
#include "ErrorText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/os/core/clock.h"
#include "platform/os/core/fdobject.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comm.h"
#include "platform/os/serial/comname.h"
#include "platform/os/sync/event.h"

namespace {

class SimulatedPort : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetExecutablePathForTesting(u"/nonexistent-sorix-folder/SorixUpdater");
  }
  void TearDown() override { os::SetExecutablePathForTesting(std::nullopt); }

  static HANDLE Open(const char16_t* path, DWORD access = GENERIC_READ | GENERIC_WRITE,
                     DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(path, access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  static bool Write(HANDLE h, std::string_view bytes) {
    DWORD written = 0;
    return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }
  static std::string Read(HANDLE h, DWORD count) {
    std::string bytes(count, '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(h, bytes.data(), count, &read, nullptr))
        << testing_support::ErrorText(GetLastError());
    bytes.resize(read);
    return bytes;
  }
  static DWORD Waiting(HANDLE h) {
    COMSTAT stat{};
    DWORD errors = 0;
    EXPECT_TRUE(ClearCommError(h, &errors, &stat)) << testing_support::ErrorText(GetLastError());
    return stat.cbInQue;
  }
  static void AnswerEachCr(os::SimulatedSerialDevice& device, std::string_view written) {
    for (char c : written) {
      if (c == '\r') {
        device.Feed("Synchronized\r\n");
      }
    }
  }

  os::NoSerialDevices no_ports_;
  os::ScopedSerialDeviceListing pinned_{no_ports_};
  os::ScopedSimulatedDevice device_{3};
};

TEST_F(SimulatedPort, FedBytesAreReadAndWrittenBytesAreSeen) {
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  device_->Feed(std::string("he\0lo", 5));
  EXPECT_EQ(Waiting(h), 5u);
  EXPECT_EQ(Read(h, 3), std::string("he\0", 3));
  EXPECT_EQ(Read(h, 2), "lo");
  EXPECT_EQ(Waiting(h), 0u);
  EXPECT_TRUE(Write(h, "abc"));
  EXPECT_TRUE(Write(h, std::string("\0\xff", 2)));
  EXPECT_EQ(device_->TakeWritten(), std::string("abc\0\xff", 5));
  EXPECT_EQ(device_->TakeWritten(), "");
  // No descriptor stands behind a simulated port: it cannot become a child's standard handle.
  auto object = os::FindHandleAs<os::FdObject>(h);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Fd(), -1);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(SimulatedPort, ZeroByteTransfersReturnAtOnce) {
  int calls = 0;
  device_->SetResponder([&](os::SimulatedSerialDevice&, std::string_view) { ++calls; });
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 99;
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
  const DCB wanted = dcb;
  ASSERT_TRUE(SetCommState(h, &dcb));
  CloseHandle(h);
  h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(std::memcmp(&back, &wanted, sizeof(DCB)), 0);
  CloseHandle(h);
}

TEST_F(SimulatedPort, RefusedSettingsChangeNothing) {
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
    DCB dcb = before;
    change(dcb);
    SetLastError(0);
    EXPECT_FALSE(SetCommState(h, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DCB now{};
    ASSERT_TRUE(GetCommState(h, &now));
    EXPECT_EQ(std::memcmp(&now, &before, sizeof(DCB)), 0);
  }
  DCB dcb = before;
  dcb.BaudRate = 115200;
  EXPECT_TRUE(SetCommState(h, &dcb));
  EXPECT_EQ(device_->State().BaudRate, 115200u);
  CloseHandle(h);
}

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
    device_->Feed("zz");  // so that the reads let through return at once
    device_->FailCall(c.call, ERROR_GEN_FAILURE, 1);
    SetLastError(0);
    EXPECT_FALSE(c.run(h)) << static_cast<int>(c.call);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE) << static_cast<int>(c.call);
    EXPECT_TRUE(c.run(h)) << static_cast<int>(c.call) << ": only once";

    device_->FailCall(c.call, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(c.run(h));
    EXPECT_FALSE(c.run(h));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    device_->ClearFailures();
    EXPECT_TRUE(c.run(h)) << static_cast<int>(c.call);
  }
  CloseHandle(h);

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

TEST_F(SimulatedPort, AStalledWriteEndsAsItsTimeOutOrAPurgeSays) {
  HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  device_->SetWriteCapacity(3);
  // The total time-out ends the write with what went out, successfully.
  COMMTIMEOUTS timeouts{0, 0, 0, 1, 20};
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
  while (device_->WaitingWrites() == 0) {
    std::this_thread::yield();
  }
  SetLastError(0);
  EXPECT_FALSE(GetOverlappedResult(h, &record, &done, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  ASSERT_TRUE(PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR));
  SetLastError(0);
  EXPECT_FALSE(GetOverlappedResult(h, &record, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(device_->TakeWritten(), "ab");

  // Raising the capacity lets a waiting write finish.
  device_->SetWriteCapacity(0);
  EXPECT_FALSE(WriteFile(h, "xyz", 3, &done, &record));
  device_->SetWriteCapacity(os::SimulatedSerialDevice::kUnlimited);
  ASSERT_TRUE(GetOverlappedResult(h, &record, &done, TRUE));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(device_->TakeWritten(), "xyz");
  CloseHandle(h);
}

TEST_F(SimulatedPort, ARefusedWriteFailsAtOnceWithItsCode) {
  HANDLE h = Open(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED record{};
  record.hEvent = event;
  device_->FailCall(os::SimulatedCall::kWrite, ERROR_GEN_FAILURE, 1);
  DWORD done = 7;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, &record));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_EQ(done, 0u);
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
  device_->FailAfterBytes(os::SimulatedCall::kRead, 4, ERROR_NOT_READY,
                          os::SimulatedSerialDevice::kEveryCall);
  const Step reads[] = {{"0123", FALSE, 4}, {"456", TRUE, 3}, {"7", FALSE, 1}};
  for (const Step& step : reads) {
    SCOPED_TRACE(step.bytes);
    char buffer[10] = {};
    DWORD done = 99;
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
  EXPECT_TRUE(CloseHandle(h));
  SetLastError(0);
  EXPECT_EQ(Open(u"\\\\.\\COM3"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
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
  EXPECT_FALSE(ReadFile(h, &b, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  DCB dcb{};
  EXPECT_TRUE(GetCommState(h, &dcb));  // settings need no data access
  CloseHandle(h);
}

TEST_F(SimulatedPort, DelayedBytesFollowTheVirtualClock) {
  os::VirtualClock clock;
  os::ScopedClock scoped(clock);
  HANDLE h = Open(u"\\\\.\\COM3");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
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
  device_->Feed("!");
  Sleep(100);
  EXPECT_EQ(Waiting(h), 10u);
  EXPECT_EQ(Read(h, 10), "late!later");
  CloseHandle(h);
}

TEST_F(SimulatedPort, SleepHookFeedsAfterAPause) {
  os::VirtualClock clock;
  os::ScopedClock scoped(clock);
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
  std::thread reader([&] {
    char buffer[4];
    ok = ReadFile(h, buffer, sizeof(buffer), &read, nullptr);
    error = GetLastError();
  });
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
  EXPECT_EQ(Read(h, count), "Synchronized\r\n");
  EXPECT_EQ(Waiting(h), 0u);
  EXPECT_EQ(device_->TakeWritten(), "\r");
  CloseHandle(h);
}

TEST_F(SimulatedPort, ALateAnswerStaysQueuedForTheNextRead) {
  os::VirtualClock clock;
  os::ScopedClock scoped(clock);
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
  EXPECT_EQ(os::ResolveComPort(os::ParseComName(u"com9").value_or(0), &target), ERROR_SUCCESS);
  EXPECT_EQ(target.simulated, device);
  const auto other = std::make_shared<os::SimulatedSerialDevice>();
  EXPECT_EQ(os::RegisterSimulatedDevice(9, other), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(os::FindSimulatedDevice(9), device);  // the first registration stays
  os::UnregisterSimulatedDevice(9);
  EXPECT_EQ(os::FindSimulatedDevice(9), nullptr);
  os::UnregisterSimulatedDevice(9);  // unknown now: ignored
  EXPECT_EQ(os::RegisterSimulatedDevice(9, other), ERROR_SUCCESS);
  os::UnregisterSimulatedDevice(9);

  // A device that no shared_ptr owns cannot hand out ports.
  os::SimulatedSerialDevice loose;
  std::shared_ptr<os::SerialPort> port;
  EXPECT_EQ(loose.Open(GENERIC_READ, &port), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(port, nullptr);
}

}  // namespace
