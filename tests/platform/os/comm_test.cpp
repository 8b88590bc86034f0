// The comm calls' handling of handles and records, before any device is involved.
#include "platform/os/serial/comm.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/serial_simulated.h"

namespace {

// An object with an open, valid handle that is not a port.
class Inert : public os::KernelObject {};

TEST(CommCalls, HandlesThatNameNoPort) {
  HANDLE inert = os::AddHandle(std::make_shared<Inert>());
  HANDLE closed = os::AddHandle(std::make_shared<Inert>());
  CloseHandle(closed);
  DCB dcb{};
  // Filled in so that the handle is the only thing wrong with the call. XoffChar is set to differ
  // from XonChar, which the braces leave at zero.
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
    // Each of the 3 calls meets each of the 4 handles. The last error is cleared every time, so a
    // code left by the call before cannot pass for this one's.
    for (const auto& call : calls) {
      SetLastError(0);
      EXPECT_FALSE(call(c.handle)) << c.name << " call " << index;
      EXPECT_EQ(GetLastError(), c.error) << c.name << " call " << index;
      ++index;
    }
  }
  CloseHandle(inert);
}

TEST(CommCalls, NullRecords) {
  // Declared before the scoped listing that is given it, so that it is destroyed after it. With no
  // devices listed, COM5 can only be the simulated one.
  os::NoSerialDevices no_ports;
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
  // Both results of ClearCommError are optional.
  device->RaiseErrors(CE_OVERRUN);
  // Null for both results still takes the pending errors: the overrun is gone for the next call.
  EXPECT_TRUE(ClearCommError(h, nullptr, nullptr));
  // Starts at 1, so the zero has to be written by the call.
  DWORD errors = 1;
  EXPECT_TRUE(ClearCommError(h, &errors, nullptr));
  EXPECT_EQ(errors, 0u);  // the first call took them
  CloseHandle(h);
}

}  // namespace
