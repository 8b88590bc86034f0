// The comm calls' handling of handles and records, before any device is involved.
#include "platform/os/serial/comm.h"
#include "ScopedHooks.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/serial_simulated.h"

namespace {

// A live kernel object that is not a port. A handle to it passes the handle lookup and fails only
// on its type, which is why its row expects ERROR_INVALID_FUNCTION and not ERROR_INVALID_HANDLE.
class Inert : public os::KernelObject {};

TEST(CommCalls, HandlesThatNameNoPort) {
  HANDLE inert = os::AddHandle(std::make_shared<Inert>());
  // Added while the inert handle is still open, so the two values differ. The test adds no handle
  // after closing this one, so the closed value is not given out again before the calls use it.
  HANDLE closed = os::AddHandle(std::make_shared<Inert>());
  CloseHandle(closed);
  DCB dcb{};
  // The rate, the data bits and an XOFF character different from the zero XON character make the
  // record acceptable in itself. SetCommState is then left with only the handle to refuse.
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.XoffChar = 0x13;
  const std::function<BOOL(HANDLE)> calls[] = {
      [&](HANDLE h) { return GetCommState(h, &dcb); },
      [&](HANDLE h) { return SetCommState(h, &dcb); },
      [&](HANDLE h) {
        DWORD errors = 0;
        COMSTAT stat{};
        return ClearCommError(h, &errors, &stat);
      },
      [&](HANDLE h) {
        COMMTIMEOUTS timeouts{};
        return GetCommTimeouts(h, &timeouts);
      },
      [&](HANDLE h) {
        COMMTIMEOUTS timeouts{};
        return SetCommTimeouts(h, &timeouts);
      },
      [&](HANDLE h) {
        DWORD status = 0;
        return GetCommModemStatus(h, &status);
      },
      [&](HANDLE h) { return SetCommBreak(h); },
      [&](HANDLE h) { return ClearCommBreak(h); },
      [&](HANDLE h) { return PurgeComm(h, PURGE_RXCLEAR); },
      [&](HANDLE h) { return SetupComm(h, 1024, 1024); },
      [&](HANDLE h) {
        COMMPROP props{};
        return GetCommProperties(h, &props);
      },
      [&](HANDLE h) { return TransmitCommChar(h, 'x'); },
  };
  struct Case {
    const char* name;
    HANDLE handle;
    DWORD error;
  };
  const Case cases[] = {
      {"null", nullptr, ERROR_INVALID_HANDLE},
      {"invalid", INVALID_HANDLE_VALUE, ERROR_INVALID_HANDLE},
      {"closed", closed, ERROR_INVALID_HANDLE},
      {"not a port", inert, ERROR_INVALID_FUNCTION},
  };
  for (const auto& c : cases) {
    int index = 0;
    for (const auto& call : calls) {
      // Neighbouring calls expect the same code, so without this reset a call that failed without
      // setting an error would pass on the code left by the one before.
      SetLastError(0);
      EXPECT_FALSE(call(c.handle)) << c.name << " call " << index;
      EXPECT_EQ(GetLastError(), c.error) << c.name << " call " << index;
      ++index;
    }
  }
  CloseHandle(inert);
}

TEST(CommCalls, NullRecords) {
  os::NoSerialDevices no_ports;
  // Declared after the listing it refers to, so it is destroyed first. With an empty listing
  // pinned, ports present on the test machine play no part.
  os::ScopedSerialDeviceListing pinned(no_ports);
  os::ScopedSimulatedDevice device(5);
  HANDLE h = CreateFileW(u"\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_FALSE(GetCommState(h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_FALSE(SetCommState(h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Used after the null calls: the same handle must still answer once it is given real records, so
  // a refused null leaves the port usable.
  COMMTIMEOUTS timeouts{};
  COMMPROP props{};
  const std::function<BOOL()> null_records[] = {
      [&] { return GetCommTimeouts(h, nullptr); },
      [&] { return SetCommTimeouts(h, nullptr); },
      [&] { return GetCommModemStatus(h, nullptr); },
      [&] { return GetCommProperties(h, nullptr); },
  };
  for (const auto& call : null_records) {
    SetLastError(0);
    EXPECT_FALSE(call());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_TRUE(GetCommTimeouts(h, &timeouts));
  EXPECT_TRUE(GetCommProperties(h, &props));
  // Both results of ClearCommError are optional.
  device->RaiseErrors(CE_OVERRUN);
  // Passing no result pointers still clears the pending CE_OVERRUN, so the next call must report
  // 0.
  EXPECT_TRUE(ClearCommError(h, nullptr, nullptr));
  // Starts at 1 so that the 0 expected below has to be written by the call.
  DWORD errors = 1;
  EXPECT_TRUE(ClearCommError(h, &errors, nullptr));
  EXPECT_EQ(errors, 0u);  // the first call took them
  CloseHandle(h);
}

// Port numbers that name no port: 0, negative, absurdly large, or beyond every device there is.
TEST(CommCalls, PortNumbersThatNameNoPort) {
  os::NoSerialDevices no_ports;
  os::ScopedSerialDeviceListing pinned(no_ports);
  testing_support::ScopedExecutablePath executable(u"/nonexistent-sorix-folder/SorixUpdater");
  // Only port 2 exists, which makes COM1 and COM3 its nearest missing neighbours. The other names
  // cover zero, both ends of the 32-bit signed range, 2^32 + 1 and a name without digits.
  os::ScopedSimulatedDevice device(2);
  const char16_t* names[] = {
      u"\\\\.\\COM0",  u"\\\\.\\COM-1",         u"\\\\.\\COM-2147483648",
      u"\\\\.\\COM1",  u"\\\\.\\COM3",          u"\\\\.\\COM4294967297",
      u"\\\\.\\COM99", u"\\\\.\\COM2147483647", u"\\\\.\\COM",
  };
  for (const char16_t* name : names) {
    // Synchronous and overlapped opens must fail alike. The DWORD braces give both list elements
    // one type, which the loop needs to deduce the list.
    for (DWORD flags : {DWORD{FILE_ATTRIBUTE_NORMAL}, FILE_FLAG_OVERLAPPED}) {
      SetLastError(0);
      EXPECT_EQ(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags,
                            nullptr),
                INVALID_HANDLE_VALUE)
          << os::ToUtf8(name);
      EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << os::ToUtf8(name);
    }
  }
  // Checks that none of the refused names reached the one device that does exist.
  EXPECT_EQ(device->OpenCount(), 0);
}

}  // namespace
