// CreateFileW's own checks and what ReadFile/WriteFile do with handles and arguments, before any
// device is involved. The ports used are simulated; the machine's ports are pinned away.
#include "platform/os/file/fileio.h"
#include "ErrorText.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/pipe/pipe.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/serial_simulated.h"

namespace {

// Fixture for calls that go through CreateFileW to a simulated COM4, so that what the device saw
// can be checked next to what the caller got back.
class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetExecutablePathForTesting(u"/nonexistent-sorix-folder/SorixUpdater");
  }
  // Clears the override, which would otherwise outlast the test and reach later ones in this
  // executable.
  void TearDown() override { os::SetExecutablePathForTesting(std::nullopt); }

  // Declared ahead of pinned_, whose initializer uses it: members are built in this order and
  // destroyed in reverse.
  os::NoSerialDevices no_ports_;
  os::ScopedSerialDeviceListing pinned_{no_ports_};
  os::ScopedSimulatedDevice device_{4};
};

TEST_F(FileIo, CreationArguments) {
  struct Case {
    const char* name;
    DWORD disposition;
    DWORD flags;
    // ERROR_SUCCESS marks a row that must open; any other value is the exact last error expected.
    DWORD error;
  };
  const Case cases[] = {
      {"open existing", OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, ERROR_SUCCESS},
      {"a device always exists", OPEN_ALWAYS, 0, ERROR_SUCCESS},
      {"nor is it created", CREATE_NEW, 0, ERROR_SUCCESS},
      {"no buffering means nothing to a port", OPEN_EXISTING, FILE_FLAG_NO_BUFFERING,
       ERROR_SUCCESS},
      {"disposition 0", 0, 0, ERROR_INVALID_PARAMETER},
      {"disposition 6", 6, 0, ERROR_INVALID_PARAMETER},
      {"overlapped I/O", OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL,
       ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    // Without this reset, a code left by the row before could pass for this row's own.
    SetLastError(0);
    HANDLE h =
        CreateFileW(u"\\\\.\\COM4", GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, c.disposition, c.flags, nullptr);
    if (c.error == ERROR_SUCCESS) {
      EXPECT_NE(h, INVALID_HANDLE_VALUE)
          << c.name << ": " << testing_support::ErrorText(GetLastError());
      // CreateFileW reports failure with INVALID_HANDLE_VALUE, so a null result would slip through
      // the check above.
      EXPECT_NE(h, nullptr) << c.name;
      // The close is also what lets the next row open COM4: a port still held is refused with
      // ERROR_ACCESS_DENIED, as the end of this test shows.
      EXPECT_TRUE(CloseHandle(h)) << c.name;
    } else {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.name;
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
  }
  // Sharing does not make a port shareable.
  HANDLE first =
      CreateFileW(u"\\\\.\\COM4", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"\\\\.\\COM4", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(first);
  // Five rows of the table open the port and first is the sixth. The two bad dispositions and the
  // refused second open never reach the device.
  EXPECT_EQ(device_->OpenCount(), 6);
}

// A handle whose object does not read or write.
class Inert : public os::KernelObject {};

TEST_F(FileIo, TransfersNeedAReadableHandleAndSaneArguments) {
  HANDLE port = CreateFileW(u"\\\\.\\COM4", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  HANDLE inert = os::AddHandle(std::make_shared<Inert>());
  HANDLE closed = os::AddHandle(std::make_shared<Inert>());
  // The value is kept after the close, as a handle that was once good and now names nothing.
  CloseHandle(closed);

  HANDLE pipe_read = nullptr;
  HANDLE pipe_write = nullptr;
  ASSERT_TRUE(CreatePipe(&pipe_read, &pipe_write, nullptr, 0));
  char buffer[4] = {};
  OVERLAPPED record{};
  OVERLAPPED* overlapped = &record;
  struct Case {
    const char* name;
    HANDLE handle;
    void* buffer;
    DWORD count;
    // When false, the call gets a null count pointer; with no overlapped record either, it has
    // nowhere to report the bytes moved.
    bool with_count;
    LPOVERLAPPED overlapped;
    DWORD error;
  };
  const Case cases[] = {
      {"null handle", nullptr, buffer, 1, true, nullptr, ERROR_INVALID_HANDLE},
      {"invalid handle", INVALID_HANDLE_VALUE, buffer, 1, true, nullptr, ERROR_INVALID_HANDLE},
      {"closed handle", closed, buffer, 1, true, nullptr, ERROR_INVALID_HANDLE},
      {"no I/O object", inert, buffer, 1, true, nullptr, ERROR_INVALID_HANDLE},
      {"no count record", port, buffer, 1, false, nullptr, ERROR_INVALID_PARAMETER},
      {"no buffer", port, nullptr, 1, true, nullptr, ERROR_NOACCESS},
      {"overlapped record on a pipe (read end)", pipe_read, buffer, 1, true, overlapped,
       ERROR_NOT_SUPPORTED},
      {"overlapped record on a pipe (write end)", pipe_write, buffer, 1, true, overlapped,
       ERROR_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    // Each row runs in both directions, so the pipe rows also write to the read end and read from
    // the write end. ERROR_NOT_SUPPORTED is expected there too: the overlapped record is refused
    // whichever way the end works.
    for (bool reading : {true, false}) {
      // Any nonzero start value will do: the zero checked below then proves that the failed call
      // itself cleared the count.
      DWORD done = 77;
      SetLastError(0);
      const BOOL ok = reading ? ReadFile(c.handle, c.buffer, c.count,
                                         c.with_count ? &done : nullptr, c.overlapped)
                              : WriteFile(c.handle, c.buffer, c.count,
                                          c.with_count ? &done : nullptr, c.overlapped);
      EXPECT_FALSE(ok) << c.name << (reading ? " (read)" : " (write)");
      EXPECT_EQ(GetLastError(), c.error) << c.name << (reading ? " (read)" : " (write)");
      if (c.with_count) {
        EXPECT_EQ(done, 0u) << c.name;
      }
    }
  }
  // The failed writes to the port, with no count or no buffer, must not have sent a byte.
  EXPECT_EQ(device_->TakeWritten(), "");
  // Only a port has overlapped results to collect.
  for (HANDLE h : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, closed, inert, pipe_read}) {
    // Nonzero for the same reason as done above: a refused call still has to set the count to 0.
    DWORD count = 5;
    SetLastError(0);
    EXPECT_FALSE(GetOverlappedResult(h, &record, &count, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
  }
  CloseHandle(inert);
  CloseHandle(port);
  CloseHandle(pipe_read);
  CloseHandle(pipe_write);
}

}  // namespace
