// What every port does the same on both backends, driven through the Win32-shaped calls: the
// time-outs, overlapped transfers and their events, purging, the close that ends what runs, the
// queue sizes and properties, break and the priority byte. Each test runs once on a simulated
// device and once on a pseudo-terminal reached through a dosdevices link.
#include "platform/os/serial/serialport.h"
#include "ErrorText.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "PtyPair.h"
#include "TempDir.h"
#include "platform/os/core/event.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comm.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/serial_simulated.h"

namespace fs = std::filesystem;

namespace {

// The far end of the port under test.
class FarEnd {
 public:
  // Virtual because the fixture deletes the far end through a pointer to this base.
  virtual ~FarEnd() = default;
  // Returning does not mean that the bytes can be read yet: on a terminal they arrive a little
  // later, so tests that need them queued call AwaitQueued.
  virtual void Send(std::string_view bytes) = 0;
  // Exactly count bytes the port wrote (waits for them).
  virtual std::string Receive(std::size_t count) = 0;
  // The device goes away.
  virtual void Vanish() = 0;
};

// A simulated device registered as COM6.
class SimulatedEnd : public FarEnd {
 public:
  void Send(std::string_view bytes) override { device_->Feed(bytes); }
  // TakeWritten empties the device's record and may return more than was asked for. The bytes
  // gather in taken_, the first count of them are returned, and the rest wait for the next call.
  // There is no time limit.
  std::string Receive(std::size_t count) override {
    while (taken_.size() < count) {
      const std::string more = device_->TakeWritten();
      if (more.empty()) {
        // Nothing new has been written, so the loop pauses for a millisecond before it looks
        // again.
        usleep(1000);
      }
      taken_ += more;
    }
    std::string out = taken_.substr(0, count);
    taken_.erase(0, count);
    return out;
  }
  void Vanish() override { device_->Unplug(); }

 private:
  // Registers the device under the number that the fixture's Open uses.
  os::ScopedSimulatedDevice device_{6};
  // Bytes already taken from the device but not yet returned by Receive, in the order written.
  std::string taken_;
};

// A pseudo-terminal linked as dosdevices/com6 beside the executable.
class PtyEnd : public FarEnd {
 public:
  // The folder and the terminal pair are members and so exist already when this body runs. The
  // link must be in place before the test opens COM6.
  PtyEnd() {
    os::SetExecutablePathForTesting(os::FromUtf8(dir_ / "SorixUpdater"));
    fs::create_directories(dir_ / "dosdevices");
    // The link names the terminal side, which the port opens. The test keeps the master side as
    // the far end of the line.
    fs::create_symlink(pty_.Terminal(), dir_ / "dosdevices/com6");
  }
  // Undoes the path set in the constructor, which would otherwise go on naming a temporary folder
  // that is about to be removed.
  ~PtyEnd() override { os::SetExecutablePathForTesting(std::nullopt); }
  void Send(std::string_view bytes) override { pty_.MasterWrite(bytes); }
  std::string Receive(std::size_t count) override { return pty_.MasterRead(count); }
  // For the port the closed master looks like a device that has gone.
  void Vanish() override { pty_.CloseMaster(); }

 private:
  testing_support::TempDir dir_{"serialport"};
  testing_support::PtyPair pty_;
};

// The parameter of the suite; it decides which far end SetUp builds.
enum class Backend { kSimulated, kPty };

class SerialPortTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Only the simulated backend needs a path without a dosdevices folder here; PtyEnd sets the path
  // to its own folder.
  void SetUp() override {
    if (GetParam() == Backend::kSimulated) {
      os::SetExecutablePathForTesting(u"/nonexistent-sorix-folder/SorixUpdater");
      end_ = std::make_unique<SimulatedEnd>();
    } else {
      end_ = std::make_unique<PtyEnd>();
    }
    // Counted before the test opens anything, as the mark that TearDown compares with.
    handles_before_ = os::OpenHandleCount();
  }
  void TearDown() override {
    // The handles go first, while the far end still exists, so that a port is not left open on a
    // device already destroyed.
    for (HANDLE h : open_) {
      CloseHandle(h);
    }
    end_.reset();
    os::SetExecutablePathForTesting(std::nullopt);
    // A handle that a test opened past the helpers and did not close shows up here as a higher
    // count.
    EXPECT_EQ(os::OpenHandleCount(), handles_before_) << "a handle leaked";
  }

  // A port handle closed when the test ends (unless the test closes it: Forget).
  HANDLE Open(DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    // Share mode 0 asks for the port alone, so a test that needs a second handle on COM6 has to
    // close the first one.
    const HANDLE h = CreateFileW(u"\\\\.\\COM6", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, flags, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << os::ToUtf8(SysErrorMessage(GetLastError()));
    open_.push_back(h);
    return h;
  }
  HANDLE OpenOverlapped() { return Open(FILE_FLAG_OVERLAPPED); }
  // A manual-reset event, initially set, as the serial component makes them.
  HANDLE Event() {
    // Starting in the set state lets a test see that the start of a transfer resets the event.
    const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_NE(event, nullptr);
    open_.push_back(event);
    return event;
  }
  // Call this for a handle the test closes itself, so that TearDown does not close it a second
  // time. It closes nothing.
  void Forget(HANDLE h) { std::erase(open_, h); }

  static bool IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
  static void SetTimeouts(HANDLE h, COMMTIMEOUTS timeouts) {
    ASSERT_TRUE(SetCommTimeouts(h, &timeouts)) << testing_support::ErrorText(GetLastError());
  }
  // The bytes sent from the far end reach the port's queue asynchronously on a terminal.
  static void AwaitQueued(HANDLE h, DWORD count) {
    COMSTAT stat{};
    while (ClearCommError(h, nullptr, &stat) && stat.cbInQue != count) {
      usleep(1000);
    }
    EXPECT_EQ(stat.cbInQue, count);
  }
  // Starts an overlapped read that has to wait; the test sees it pending.
  static void StartPendingRead(HANDLE h, char* buffer, DWORD count, OVERLAPPED* record) {
    DWORD done = 99;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, buffer, count, &done, record));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(done, 0u);
  }
  // GetOverlappedResult as a (result, code, count) triple.
  struct Outcome {
    BOOL ok;
    DWORD error;
    DWORD count;
  };
  static Outcome Collect(HANDLE h, OVERLAPPED* record, bool wait) {
    DWORD count = 99;
    SetLastError(0);
    const BOOL ok = GetOverlappedResult(h, record, &count, wait ? TRUE : FALSE);
    return {ok, ok ? ERROR_SUCCESS : GetLastError(), count};
  }

  // Built in SetUp and released in TearDown after the port handles are closed.
  std::unique_ptr<FarEnd> end_;
  os::NoSerialDevices no_ports_;
  // Built from no_ports_ and so declared after it. It keeps the machine's own ports out of both
  // backends.
  os::ScopedSerialDeviceListing pinned_{no_ports_};

 private:
  std::size_t handles_before_ = 0;
  // What TearDown has to close: ports and events in the order they were opened.
  std::vector<HANDLE> open_;
};

// ---- Overlapped transfers ---------------------------------------------------------------------

TEST_P(SerialPortTest, AnOverlappedReadPendsThenIsCollected) {
  const HANDLE h = OpenOverlapped();
  OVERLAPPED record{};
  record.hEvent = Event();
  // One byte more than is read, left at zero, so that the result can be compared as a C string.
  char buffer[6] = {};
  StartPendingRead(h, buffer, 5, &record);
  EXPECT_FALSE(IsSet(record.hEvent)) << "the start resets the event";
  EXPECT_FALSE(HasOverlappedIoCompleted(&record));
  const Outcome running = Collect(h, &record, false);
  EXPECT_FALSE(running.ok);
  EXPECT_EQ(running.error, ERROR_IO_INCOMPLETE);

  // Two pieces of 3 and 2 bytes: the read must not end with the first but go on until it has its
  // five.
  end_->Send("hel");
  end_->Send("lo");
  EXPECT_EQ(WaitForSingleObject(record.hEvent, INFINITE), WAIT_OBJECT_0);
  // The event is set, so the result must be there without waiting.
  const Outcome done = Collect(h, &record, false);
  EXPECT_TRUE(done.ok) << done.error;
  EXPECT_EQ(done.count, 5u);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_TRUE(HasOverlappedIoCompleted(&record));
  // Collecting again gives the same outcome.
  const Outcome again = Collect(h, &record, true);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.count, 5u);
}

TEST_P(SerialPortTest, WhatCanBeDoneAtOnceCompletesAtOnce) {
  const HANDLE h = OpenOverlapped();
  OVERLAPPED record{};
  record.hEvent = Event();
  end_->Send("abc");
  AwaitQueued(h, 3);
  char buffer[4] = {};
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(h, buffer, 3, &done, &record)) << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(done, 3u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_TRUE(IsSet(record.hEvent));
  const Outcome collected = Collect(h, &record, false);
  EXPECT_TRUE(collected.ok);
  EXPECT_EQ(collected.count, 3u);

  ASSERT_TRUE(WriteFile(h, "xyz", 3, &done, &record)) << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(end_->Receive(3), "xyz");
}

TEST_P(SerialPortTest, OneReadAndOneWriteInFlightPerHandle) {
  const HANDLE h = OpenOverlapped();
  OVERLAPPED read_record{};
  read_record.hEvent = Event();
  char buffer[2] = {};
  StartPendingRead(h, buffer, 2, &read_record);

  // A write goes past the pending read.
  OVERLAPPED write_record{};
  write_record.hEvent = Event();
  DWORD done = 0;
  // Both ways are correct: the write may finish at once or stay pending for a moment. Only another
  // error is a failure.
  if (!WriteFile(h, "ping", 4, &done, &write_record)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  EXPECT_EQ(end_->Receive(4), "ping");
  // Waits for the write in case it was pending, and must not be held up by the read that still
  // runs.
  EXPECT_EQ(Collect(h, &write_record, true).count, 4u);

  // A second read while the first is in flight is refused and leaves its record alone.
  OVERLAPPED second{};
  // A mark in the record, to show that the refused start does not write to it.
  second.Internal = 1234;
  char other[2];
  SetLastError(0);
  EXPECT_FALSE(ReadFile(h, other, 2, &done, &second));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_EQ(second.Internal, 1234u);

  end_->Send("ok");
  // The first read is undisturbed by the refusal and gets its two bytes.
  const Outcome read = Collect(h, &read_record, true);
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(std::string(buffer, 2), "ok");
}

TEST_P(SerialPortTest, PurgeAbortsThePendingReadOnly) {
  const HANDLE h = OpenOverlapped();
  OVERLAPPED record{};
  record.hEvent = Event();
  char buffer[4] = {};
  end_->Send("a");
  AwaitQueued(h, 1);
  // The read takes the byte at once and goes on waiting for three more.
  StartPendingRead(h, buffer, 4, &record);
  ASSERT_TRUE(PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR))
      << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(Collect(h, &record, false).error, ERROR_IO_INCOMPLETE) << "a write purge";

  ASSERT_TRUE(PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR))
      << testing_support::ErrorText(GetLastError());
  const Outcome aborted = Collect(h, &record, true);
  EXPECT_FALSE(aborted.ok);
  EXPECT_EQ(aborted.error, ERROR_OPERATION_ABORTED);
  EXPECT_EQ(aborted.count, 1u);
  EXPECT_TRUE(IsSet(record.hEvent));

  // Later reads are not aborted by the purge before them.
  StartPendingRead(h, buffer, 2, &record);
  end_->Send("zz");
  const Outcome later = Collect(h, &record, true);
  EXPECT_TRUE(later.ok);
  EXPECT_EQ(std::string(buffer, 2), "zz");
}

TEST_P(SerialPortTest, PurgeAbortsABlockedSynchronousRead) {
  const HANDLE h = Open();
  end_->Send("a");
  AwaitQueued(h, 1);
  BOOL ok = TRUE;
  DWORD error = 0;
  DWORD read = 0;
  std::thread reader([&] {
    // Two bytes wanted and one sent, so the read has to block.
    char buffer[2];
    ok = ReadFile(h, buffer, sizeof(buffer), &read, nullptr);
    // Taken on the reading thread, since the last error is kept per thread.
    error = GetLastError();
  });
  AwaitQueued(h, 0);  // the reader holds the first byte and waits for the second
  // Without PURGE_RXCLEAR: the abort flag alone ends the read.
  EXPECT_TRUE(PurgeComm(h, PURGE_RXABORT));
  reader.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
  EXPECT_EQ(read, 1u);
}

TEST_P(SerialPortTest, ClearFlagsDropWhatIsQueued) {
  const HANDLE h = Open();
  end_->Send("stale bytes");
  AwaitQueued(h, 11);
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR))
      << testing_support::ErrorText(GetLastError());
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.cbInQue, 0u);
  EXPECT_EQ(stat.cbOutQue, 0u);
}

TEST_P(SerialPortTest, APurgeAfterACompletedWriteLosesNothing) {
  const HANDLE h = Open();
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "hello\r\n", 7, &written, nullptr)) << GetLastError();
  EXPECT_EQ(written, 7u);
  ASSERT_TRUE(PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
  // A mark behind them: what the far end gets up to it is all it will get of the write.
  ASSERT_TRUE(WriteFile(h, "|", 1, &written, nullptr)) << GetLastError();
  std::string got;
  while (got.empty() || got.back() != '|') {
    got += end_->Receive(1);
  }
  EXPECT_EQ(got, "hello\r\n|");
}

TEST_P(SerialPortTest, PurgeFlagsMustNameSomething) {
  const HANDLE h = Open();
  // No flag at all, an unknown bit alone, and all four known flags (0x0F) with one unknown bit: a
  // single unknown bit makes the whole call invalid.
  for (DWORD flags : {0x0u, 0x10u, 0x8000000Fu}) {
    SetLastError(0);
    EXPECT_FALSE(PurgeComm(h, flags)) << flags;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << flags;
  }
}

TEST_P(SerialPortTest, ClosingEndsPendingTransfersAndReleasesThePort) {
  const HANDLE h = OpenOverlapped();
  OVERLAPPED record{};
  record.hEvent = Event();
  char buffer[4];
  StartPendingRead(h, buffer, 4, &record);
  // Before the close, because the test closes this handle itself.
  Forget(h);
  EXPECT_TRUE(CloseHandle(h));
  // The worker has ended the read before the close returned.
  EXPECT_TRUE(IsSet(record.hEvent));
  // The handle is gone, so the outcome is read from the record directly. A finished transfer
  // leaves its error code in Internal.
  EXPECT_EQ(record.Internal, ERROR_OPERATION_ABORTED);
  SetLastError(0);
  DWORD count = 0;
  // Even with the record complete the call fails, because the handle is checked and no longer
  // exists.
  EXPECT_FALSE(GetOverlappedResult(h, &record, &count, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The port is free again.
  const HANDLE again = OpenOverlapped();
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
}

TEST_P(SerialPortTest, AVanishingDeviceEndsPendingTransfersWithACode) {
  const HANDLE h = OpenOverlapped();
  OVERLAPPED record{};
  record.hEvent = Event();
  char buffer[4];
  StartPendingRead(h, buffer, 4, &record);
  end_->Vanish();
  // Waiting must come to an end here although no byte arrives: the loss of the device completes
  // the read.
  const Outcome ended = Collect(h, &record, true);
  EXPECT_FALSE(ended.ok);
  EXPECT_EQ(ended.error, ERROR_GEN_FAILURE);
  // Every request fails from now on, and the handle still closes.
  DWORD done = 0;
  SetLastError(0);
  // This read fails at the start and does not become pending, as the device is known to be gone.
  EXPECT_FALSE(ReadFile(h, buffer, 4, &done, &record));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_TRUE(IsSet(record.hEvent)) << "a failed start leaves the event set";
  COMMTIMEOUTS timeouts{};
  DWORD status = 0;
  // A sample of calls of different kinds, run on the same dead handle. They must all give the code
  // that the pending read gave.
  const std::function<BOOL()> calls[] = {
      [&] { return WriteFile(h, "x", 1, &done, &record); },
      [&] { return GetCommModemStatus(h, &status); },
      [&] { return SetCommBreak(h); },
      [&] { return PurgeComm(h, PURGE_RXCLEAR); },
      [&] { return SetupComm(h, 100, 100); },
      [&] { return GetCommTimeouts(h, &timeouts); },
      [&] { return TransmitCommChar(h, 'x'); },
  };
  // Names the failing call in the message, since the functions in the table have no names.
  int index = 0;
  for (const auto& call : calls) {
    SetLastError(0);
    EXPECT_FALSE(call()) << index;
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE) << index;
    ++index;
  }
}

TEST_P(SerialPortTest, RecordAndHandleMustMatch) {
  const HANDLE overlapped = OpenOverlapped();
  char buffer[2];
  DWORD done = 0;
  // An overlapped handle needs a record for every transfer.
  SetLastError(0);
  EXPECT_FALSE(ReadFile(overlapped, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_FALSE(WriteFile(overlapped, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // GetOverlappedResult needs both records; a record that is marked running but that no transfer
  // of the handle knows cannot be waited for.
  OVERLAPPED stranger{};
  stranger.Internal = STATUS_PENDING;
  const Outcome unknown = Collect(overlapped, &stranger, true);
  EXPECT_EQ(unknown.error, ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_FALSE(GetOverlappedResult(overlapped, nullptr, &done, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_FALSE(GetOverlappedResult(overlapped, &stranger, nullptr, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(overlapped);
  Forget(overlapped);

  // On a handle opened without the flag a record changes nothing but that it is completed.
  const HANDLE plain = Open();
  OVERLAPPED record{};
  record.hEvent = Event();
  ASSERT_TRUE(ResetEvent(record.hEvent));
  ASSERT_TRUE(WriteFile(plain, "hi", 2, &done, &record))
      << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(done, 2u);
  EXPECT_TRUE(IsSet(record.hEvent));
  EXPECT_EQ(record.InternalHigh, 2u);
  EXPECT_EQ(end_->Receive(2), "hi");
  const Outcome collected = Collect(plain, &record, false);
  EXPECT_TRUE(collected.ok);
  EXPECT_EQ(collected.count, 2u);
}

// ---- Time-outs --------------------------------------------------------------------------------

TEST_P(SerialPortTest, TimeoutsStartAtZeroAndAreKeptAsGiven) {
  const HANDLE h = Open();
  // Filled with values other than zero, so that the zeros below must come from the port.
  COMMTIMEOUTS timeouts{1, 2, 3, 4, 5};
  ASSERT_TRUE(GetCommTimeouts(h, &timeouts));
  EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);

  // A MAXDWORD interval is fine together with ordinary totals, and the values must come back as
  // given.
  SetTimeouts(h, {MAXDWORD, 7, 8, 9, 10});
  COMMTIMEOUTS back{};
  ASSERT_TRUE(GetCommTimeouts(h, &back));
  EXPECT_EQ(back.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(back.ReadTotalTimeoutConstant, 8u);
  EXPECT_EQ(back.WriteTotalTimeoutConstant, 10u);

  // With interval and multiplier both MAXDWORD the constant is the time to wait for the first byte
  // and must lie below MAXDWORD, so this record is invalid.
  COMMTIMEOUTS contradictory{MAXDWORD, MAXDWORD, MAXDWORD, 0, 0};
  SetLastError(0);
  EXPECT_FALSE(SetCommTimeouts(h, &contradictory));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(GetCommTimeouts(h, &back));
  EXPECT_EQ(back.ReadTotalTimeoutConstant, 8u) << "the refused record changed nothing";
  SetLastError(0);
  EXPECT_FALSE(SetCommTimeouts(h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetCommTimeouts(h, nullptr));
}

TEST_P(SerialPortTest, ReadTimeoutsEndReadsWithWhatCame) {
  // One read: the time-outs in force, the bytes queued before it, the count asked for and the
  // bytes it must return.
  struct Case {
    const char* name;
    COMMTIMEOUTS timeouts;
    std::string waiting;  // bytes queued before the read
    DWORD count;
    std::string read;
  };
  // Examples: {0, 1, 20} with a count of 6 allows 1 * 6 + 20 = 26 ms and returns the three bytes
  // that came. An interval of 15 ends the read once no byte has followed for 15 ms. MAXDWORD with
  // zero totals does not wait at all.
  const Case cases[] = {
      {"MAXDWORD interval, zero totals, nothing there", {MAXDWORD, 0, 0, 0, 0}, "", 4, ""},
      {"MAXDWORD interval, zero totals, some there", {MAXDWORD, 0, 0, 0, 0}, "ab", 4, "ab"},
      {"first byte or the constant: none comes", {MAXDWORD, MAXDWORD, 20, 0, 0}, "", 4, ""},
      {"first byte or the constant: some there", {MAXDWORD, MAXDWORD, 5000, 0, 0}, "xyz", 8, "xyz"},
      {"total time-out: fewer bytes, success", {0, 1, 20, 0, 0}, "abc", 6, "abc"},
      {"interval time-out after the bytes", {15, 0, 0, 0, 0}, "abcd", 9, "abcd"},
      {"count met before any time-out", {0, 0, 5000, 0, 0}, "abcdef", 4, "abcd"},
  };
  const HANDLE h = Open();
  for (const auto& c : cases) {
    // Starts each row with an empty queue, so that bytes a read left behind cannot turn up in the
    // next one.
    ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
    if (!c.waiting.empty()) {
      end_->Send(c.waiting);
      // Some rows return at once with what is queued, so the bytes have to be there before the
      // read begins.
      AwaitQueued(h, static_cast<DWORD>(c.waiting.size()));
    }
    SetTimeouts(h, c.timeouts);
    std::string buffer(c.count, '\0');
    DWORD read = 99;
    // A time-out counts as success. Only the number of bytes tells that the read ended early, so
    // both are checked.
    ASSERT_TRUE(ReadFile(h, buffer.data(), c.count, &read, nullptr)) << c.name;
    EXPECT_EQ(buffer.substr(0, read), c.read) << c.name;
  }
}

TEST_P(SerialPortTest, AFirstByteEndsAWaitingRead) {
  const HANDLE h = OpenOverlapped();
  // Interval and multiplier MAXDWORD: the read ends with the first byte, or after 60 s without
  // one. The long limit makes sure that the byte ends it and not the time.
  SetTimeouts(h, {MAXDWORD, MAXDWORD, 60000, 0, 0});
  OVERLAPPED record{};
  record.hEvent = Event();
  char buffer[8] = {};
  StartPendingRead(h, buffer, 8, &record);
  end_->Send("Q");
  const Outcome outcome = Collect(h, &record, true);
  EXPECT_TRUE(outcome.ok);
  // Eight bytes were asked for, and one is enough to complete the read.
  EXPECT_EQ(outcome.count, 1u);
  EXPECT_EQ(buffer[0], 'Q');
}

// ---- Queues, properties, line requests --------------------------------------------------------

TEST_P(SerialPortTest, QueueSizesAndProperties) {
  const HANDLE h = Open();
  COMMPROP props{};
  ASSERT_TRUE(GetCommProperties(h, &props)) << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(props.wPacketLength, sizeof(COMMPROP));
  EXPECT_EQ(props.dwServiceMask, SP_SERIALCOMM);
  EXPECT_EQ(props.dwProvSubType, PST_RS232);
  EXPECT_EQ(props.dwMaxTxQueue, os::SerialPort::kMaxQueueSize);
  EXPECT_EQ(props.dwMaxRxQueue, os::SerialPort::kMaxQueueSize);
  EXPECT_EQ(props.dwCurrentRxQueue, os::SerialPort::kDefaultQueueSize);
  EXPECT_EQ(props.dwCurrentTxQueue, os::SerialPort::kDefaultQueueSize);
  EXPECT_EQ(props.dwMaxBaud, BAUD_USER);
  EXPECT_NE(props.dwSettableBaud & BAUD_115200, 0u);
  EXPECT_NE(props.dwSettableBaud & BAUD_USER, 0u);
  EXPECT_EQ(props.wSettableData, DATABITS_5 | DATABITS_6 | DATABITS_7 | DATABITS_8);
  EXPECT_EQ(props.wSettableStopParity & (STOPBITS_10 | STOPBITS_15 | STOPBITS_20),
            STOPBITS_10 | STOPBITS_15 | STOPBITS_20);
  EXPECT_EQ(props.wSettableStopParity & PARITY_SPACE, PARITY_SPACE);
  EXPECT_NE(props.dwProvCapabilities & PCF_TOTALTIMEOUTS, 0u);
  EXPECT_NE(props.dwProvCapabilities & PCF_INTTIMEOUTS, 0u);
  EXPECT_NE(props.dwProvCapabilities & PCF_XONXOFF, 0u);
  EXPECT_NE(props.dwProvCapabilities & PCF_RTSCTS, 0u);
  EXPECT_NE(props.dwProvCapabilities & PCF_DTRDSR, 0u);
  // The event character is kept, not carried out.
  EXPECT_EQ(props.dwProvCapabilities & PCF_SPECIALCHARS, 0u);

  struct Case {
    DWORD in, out;
    bool ok;
    DWORD current_in, current_out;  // afterwards
  };
  const Case cases[] = {
      {100, 200, true, 100, 200},
      {0, 300, true, 100, 300},  // 0 keeps a size
      {65536, 65536, true, 65536, 65536},
      {65537, 100, false, 65536, 65536},
      {100, 0x7FFFFFFF, false, 65536, 65536},
      {256, 256, true, 256, 256},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(SetupComm(h, c.in, c.out), c.ok ? TRUE : FALSE) << c.in << "/" << c.out;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    ASSERT_TRUE(GetCommProperties(h, &props));
    EXPECT_EQ(props.dwCurrentRxQueue, c.current_in) << c.in << "/" << c.out;
    EXPECT_EQ(props.dwCurrentTxQueue, c.current_out) << c.in << "/" << c.out;
  }
  EXPECT_FALSE(GetCommProperties(h, nullptr));
}

TEST_P(SerialPortTest, BreakAndThePriorityByte) {
  const HANDLE h = Open();
  EXPECT_TRUE(SetCommBreak(h)) << testing_support::ErrorText(GetLastError());
  EXPECT_TRUE(ClearCommBreak(h)) << testing_support::ErrorText(GetLastError());
  EXPECT_TRUE(TransmitCommChar(h, '\x11')) << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(end_->Receive(1), "\x11");
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "after", 5, &written, nullptr));
  EXPECT_EQ(end_->Receive(5), "after");
}

TEST_P(SerialPortTest, AFloodArrivesWhole) {
  // The far end sends more than any queue holds while the port reads it in pieces.
  std::string flood(200000, '\0');
  for (std::size_t i = 0; i < flood.size(); ++i) {
    flood[i] = static_cast<char>('a' + i % 23);
  }
  const HANDLE h = Open();
  const bool simulated = GetParam() == Backend::kSimulated;
  if (simulated) {
    ASSERT_TRUE(SetupComm(h, os::SerialPort::kMaxQueueSize, 0));
  }
  std::thread sender([&] {
    for (std::size_t at = 0; at < flood.size(); at += 1000) {
      if (simulated) {
        // A device that waits for room, as a line with flow control does.
        while (os::FindSimulatedDevice(6)->InputQueued() > 60000) {
          usleep(100);
        }
      }
      end_->Send(std::string_view(flood).substr(at, 1000));
    }
  });
  std::string got;
  while (got.size() < flood.size()) {
    char buffer[4096];
    DWORD read = 0;
    const DWORD want = static_cast<DWORD>(std::min(sizeof(buffer), flood.size() - got.size()));
    ASSERT_TRUE(ReadFile(h, buffer, want, &read, nullptr))
        << testing_support::ErrorText(GetLastError());
    got.append(buffer, read);
  }
  sender.join();
  EXPECT_TRUE(got == flood);
  DWORD errors = 0;
  ASSERT_TRUE(ClearCommError(h, &errors, nullptr));
  EXPECT_EQ(errors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, SerialPortTest,
                         ::testing::Values(Backend::kSimulated, Backend::kPty),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           // Gives the runs readable names that end in Simulated or Pty instead of
                           // an index.
                           return info.param == Backend::kSimulated ? "Simulated" : "Pty";
                         });

}  // namespace

// A purge that aborts a write waits for the write's step under way: on a real line the writer
// would otherwise put its next block into the driver's queue right after the purge cleared it.
// The simulated device's responder runs inside the step; the purge it starts must not end
// before the step does.
TEST(SerialPortPurge, AnAbortWaitsForTheStepUnderWay) {
  os::ScopedSimulatedDevice device(6);
  const HANDLE h = CreateFileW(u"\\\\.\\COM6", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::atomic<bool> purged{false};
  std::atomic<bool> purged_during_step{false};
  std::thread purger;
  device->SetWriteCapacity(4);  // the first step takes four bytes, then the line is full
  device->SetResponder([&](os::SimulatedSerialDevice&, std::string_view) {
    if (purger.joinable()) {
      return;
    }
    purger = std::thread([&] {
      EXPECT_TRUE(PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR));
      purged = true;
    });
    // Time for a purge that does not wait to end meanwhile.
    for (int i = 0; i < 200 && !purged; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    purged_during_step = purged.load();
  });
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED record{};
  record.hEvent = event;
  DWORD n = 0;
  // The abort lands as soon as the step ends: before the write would go pending, or after.
  if (!WriteFile(h, "0123456789", 10, &n, &record)) {
    DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      EXPECT_FALSE(GetOverlappedResult(h, &record, &n, TRUE));
      error = GetLastError();
    }
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  }
  ASSERT_TRUE(purger.joinable());
  purger.join();
  EXPECT_FALSE(purged_during_step) << "the purge ended while a step was under way";
  EXPECT_EQ(device->TakeWritten(), "0123");
  CloseHandle(event);
  CloseHandle(h);
}
