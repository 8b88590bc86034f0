// The tty backend on a real pseudo-terminal reached through a dosdevices link beside the
// executable. The test holds the master side (the "device") and, for reading the settings back,
// one descriptor of its own on the slave side, opened before the port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "ErrorText.h"
#include "PtyPair.h"
#include "TempDir.h"
#include "platform/os/core/event.h"
#include "platform/os/core/fdobject.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comm.h"
#include "platform/os/serial/comname.h"

namespace fs = std::filesystem;

namespace {

// Opens COM7 through the file calls, with the name led to a pseudo-terminal by a symbolic link,
// and checks the port from both ends. The tests send and read bytes at the master side as the
// device would, and compare the terminal's own settings with what the port reports. The link has
// to be in place before the port is opened. Bytes cross the terminal asynchronously, so tests that
// depend on their arrival wait for the port's count first. A derived fixture runs a table of
// received streams over the same port.
class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetExecutablePathForTesting(os::FromUtf8(dir_ / "SorixUpdater"));
    fs::create_directories(dir_ / "dosdevices");
    fs::create_symlink(pty_.Terminal(), dir_ / "dosdevices/com7");
  }

  // The path is state of the whole process and points into this test's temporary folder, so it
  // must not outlast the test.
  void TearDown() override { os::SetExecutablePathForTesting(std::nullopt); }

  static HANDLE Open() {
    return CreateFileW(u"\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // The pseudo-terminal hands bytes over asynchronously: waits until the port counts n waiting.
  static void AwaitQueued(HANDLE h, DWORD n) {
    // The loop waits for equality and has no deadline, so n has to be the exact number of bytes
    // the port will hold, counting those left unread from before. It also ends when ClearCommError
    // fails, and the check below then reports the last count.
    COMSTAT stat{};
    while (ClearCommError(h, nullptr, &stat) && stat.cbInQue != n) {
      usleep(1000);
    }
    EXPECT_EQ(stat.cbInQue, n);
  }

  testing_support::TempDir dir_{"pty"};
  testing_support::PtyPair pty_;
  os::NoSerialDevices no_ports_;
  // Built from no_ports_, so it is declared after it and destroyed before it.
  os::ScopedSerialDeviceListing pinned_{no_ports_};
};

TEST_F(PtyPort, OpenMakesTheLineRawAndKeepsItsSpeed) {
  termios2 t = pty_.Settings();
  t.c_cflag = (t.c_cflag & ~CBAUD) | B4800;
  // An input speed code of zero means that input runs at the output speed, so 4800 holds for both
  // directions.
  t.c_cflag &= ~(CBAUD << IBSHIFT);
  // Line editing, echo and output processing are switched on first, so that finding them off later
  // is the work of the open.
  t.c_lflag |= ICANON | ECHO;
  t.c_oflag |= OPOST | ONLCR;
  ASSERT_TRUE(pty_.SetSettings(t));

  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  const termios2 raw = pty_.Settings();
  EXPECT_EQ(raw.c_ospeed, 4800u);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), static_cast<unsigned>(CLOCAL | CREAD));
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<unsigned>(CS8));

  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb)) << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  EXPECT_EQ(dcb.BaudRate, 4800u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fBinary, 1u);
  // A pseudo-terminal has no modem lines; the kernel raises them on open on a real port.
  EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_ENABLE);
  EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(PtyPort, ThePortsDescriptorIsTheTerminal) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  // This reference is separate from the handle and keeps the object, and with it the descriptor,
  // alive past the CloseHandle below.
  auto object = os::FindHandleAs<os::FdObject>(h);
  ASSERT_NE(object, nullptr);
  struct stat port {};
  struct stat line {};
  ASSERT_EQ(::fstat(object->Fd(), &port), 0);
  ASSERT_EQ(::fstat(pty_.Observer(), &line), 0);
  // Equal device numbers show that two different descriptors lead to the same terminal.
  EXPECT_EQ(port.st_rdev, line.st_rdev);
  EXPECT_TRUE(CloseHandle(h));
  // Closing the handle leaves the descriptor to whoever still holds the object.
  struct stat still {};
  EXPECT_EQ(::fstat(object->Fd(), &still), 0);
}

TEST_F(PtyPort, ToolLineSettingsReachTheTerminal) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  ASSERT_TRUE(BuildCommDCBW(u"baud=230400 parity=N data=8 stop=1", &dcb));
  ASSERT_TRUE(SetCommState(h, &dcb)) << testing_support::ErrorText(GetLastError());
  const termios2 t = pty_.Settings();
  EXPECT_EQ(t.c_ospeed, 230400u);
  EXPECT_EQ(t.c_ispeed, 230400u);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<unsigned>(CS8));
  // PARMRK makes the tty report breaks and bad bytes inside the stream as marks led by 0xFF, which
  // the port has to decode before a reader sees the data.
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK | PARMRK), static_cast<unsigned>(INPCK | PARMRK));
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  // The whole structure is compared, so a field that the port drops or rounds shows up even if no
  // check names it.
  EXPECT_EQ(std::memcmp(&back, &dcb, sizeof(DCB)), 0);
  CloseHandle(h);
}

// Pseudo-terminals keep the speed, the stop bits, the parity sense bits and the flow control they
// are given; recent kernels force their character size to CS8 and clear PARENB, so those two are
// left to the mapping tables (commdcb_test.cpp). The port's record keeps everything.
TEST_F(PtyPort, SettingsTableReadBack) {
  struct Case {
    const char16_t* definition;
    unsigned speed;
    unsigned cflag;  // of PARODD|CMSPAR|CSTOPB|CRTSCTS
    unsigned iflag;  // of IXON|IXOFF
    BYTE byte_size;
    BYTE parity;
    BYTE stop_bits;
  };
  // The order of the rows matters. Each definition is applied to the state the row before left,
  // and what it does not name carries over: the second row keeps even parity from the first, and
  // the last keeps odd parity and 8 data bits from the fifth. CRTSCTS does not carry over to the
  // last row. Mark parity is PARODD with CMSPAR, space parity CMSPAR alone.
  const Case cases[] = {
      {u"baud=12345 parity=e data=7 stop=2", 12345, CSTOPB, 0, 7, EVENPARITY, TWOSTOPBITS},
      {u"baud=9600 data=5 stop=1.5", 9600, CSTOPB, 0, 5, EVENPARITY, ONE5STOPBITS},
      {u"baud=1000000 parity=m data=8 stop=1", 1000000, PARODD | CMSPAR, 0, 8, MARKPARITY,
       ONESTOPBIT},
      {u"baud=300 parity=s data=6", 300, CMSPAR, 0, 6, SPACEPARITY, ONESTOPBIT},
      {u"96,o,8,1,p", 9600, PARODD | CRTSCTS, 0, 8, ODDPARITY, ONESTOPBIT},
      {u"baud=57600 xon=on", 57600, PARODD, IXON, 8, ODDPARITY, ONESTOPBIT},
  };
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  for (const auto& c : cases) {
    const std::string name = os::ToUtf8(c.definition);
    // Starts from the port's current state, since BuildCommDCBW changes only part of the
    // structure.
    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    ASSERT_TRUE(BuildCommDCBW(c.definition, &dcb)) << name;
    ASSERT_TRUE(SetCommState(h, &dcb))
        << name << ": " << testing_support::ErrorText(GetLastError());
    const termios2 t = pty_.Settings();
    EXPECT_EQ(t.c_ospeed, c.speed) << name;
    EXPECT_EQ(t.c_ispeed, c.speed) << name;
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS), c.cflag) << name;
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.iflag) << name;
    DCB back{};
    ASSERT_TRUE(GetCommState(h, &back));
    EXPECT_EQ(back.BaudRate, c.speed) << name;
    EXPECT_EQ(back.ByteSize, c.byte_size) << name;
    EXPECT_EQ(back.Parity, c.parity) << name;
    EXPECT_EQ(back.StopBits, c.stop_bits) << name;
  }
  CloseHandle(h);
}

TEST_F(PtyPort, RefusedSettingsLeaveTheTerminalAlone) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  const termios2 before = pty_.Settings();
  const DCB kept = dcb;
  // A valid new speed goes along with an impossible byte size, so settings applied halfway would
  // show up as a changed speed.
  dcb.BaudRate = 230400;
  dcb.ByteSize = 9;
  // Cleared so that the code checked below can only come from the refused call.
  SetLastError(0);
  EXPECT_FALSE(SetCommState(h, &dcb));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const termios2 after = pty_.Settings();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof(termios2)), 0);
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(std::memcmp(&back, &kept, sizeof(DCB)), 0);
  CloseHandle(h);
}

// Settings the port carries out itself are kept as given, the XON/XOFF limits among them.
TEST_F(PtyPort, TheReadBackTellsWhatTheTtyDoes) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  // termios has no place for settings such as the limits, the event character or a toggling RTS,
  // so an identical read back has to come from the port's own record.
  dcb.fOutxDsrFlow = 1;
  dcb.fDsrSensitivity = 1;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fNull = 1;
  dcb.fAbortOnError = 1;
  dcb.EvtChar = '\n';
  dcb.EofChar = 0x1A;
  dcb.XonLim = 1;
  dcb.XoffLim = 2;
  dcb.fTXContinueOnXoff = 0;
  ASSERT_TRUE(SetCommState(h, &dcb)) << testing_support::ErrorText(GetLastError());
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(std::memcmp(&back, &dcb, sizeof(DCB)), 0);
  CloseHandle(h);
}

// Input flow control by the port's own limits, with the kernel's IXOFF off: the far end (the
// master) reads the XOFF once more than 64 - XoffLim bytes are held, the XON once no more than
// XonLim are; in between the port's output stops (fTXContinueOnXoff 0).
TEST_F(PtyPort, InputFlowSendsXoffAndXonAtThePortsLimits) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  // The limits count against this input queue of 64 bytes: with XoffLim 16 the XOFF is due above
  // 64 - 16 = 48 held bytes.
  ASSERT_TRUE(SetupComm(h, 64, 64));
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fInX = 1;
  dcb.XonLim = 4;
  dcb.XoffLim = 16;
  dcb.fTXContinueOnXoff = 0;
  dcb.XonChar = 'Q';
  dcb.XoffChar = 'S';
  ASSERT_TRUE(SetCommState(h, &dcb)) << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(pty_.Settings().c_iflag & IXOFF, 0u) << "the kernel's own throttle stays off";
  COMMTIMEOUTS timeouts{};
  // Bounds the write that the XOFF holds back, which would otherwise wait for an XON that comes
  // only after the reads further down.
  timeouts.WriteTotalTimeoutConstant = 50;
  ASSERT_TRUE(SetCommTimeouts(h, &timeouts));

  // 48 bytes reach the limit without passing it; the single byte that follows makes 49 and brings
  // the XOFF.
  pty_.MasterWrite(std::string(48, 'x'));
  AwaitQueued(h, 48);
  pty_.MasterWrite("y");
  AwaitQueued(h, 49);
  pollfd sent{pty_.Master(), POLLIN, 0};
  // Polling with a limit makes a missing XOFF a failed check instead of a read that never ends.
  ASSERT_EQ(::poll(&sent, 1, 2000), 1) << "no XOFF came";
  EXPECT_EQ(pty_.MasterRead(1), "S");
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.fXoffSent, 1u);
  DWORD written = 0;
  // Running into the time-out is no failure: the call succeeds and reports 0 bytes written.
  ASSERT_TRUE(WriteFile(h, "ok", 2, &written, nullptr));
  EXPECT_EQ(written, 0u) << "output stops after the XOFF";

  std::string bytes(45, '\0');
  DWORD read = 0;
  // Taking 44 of the 49 bytes leaves 5, one above XonLim. The next read leaves 4, and that
  // releases the XON.
  ASSERT_TRUE(ReadFile(h, bytes.data(), 44, &read, nullptr));
  EXPECT_EQ(read, 44u);
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.fXoffSent, 1u) << "5 held: still above XonLim";
  ASSERT_TRUE(ReadFile(h, bytes.data(), 1, &read, nullptr));
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.fXoffSent, 0u);
  ASSERT_TRUE(WriteFile(h, "ok", 2, &written, nullptr));
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(pty_.MasterRead(3), "Qok") << "one XOFF, then the XON, then the output";
  CloseHandle(h);
}

TEST_F(PtyPort, TheOpenIsExclusive) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  SetLastError(0);
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(h));

  // Another holder of the lock, as another process would hold it.
  ASSERT_EQ(::flock(pty_.Observer(), LOCK_EX | LOCK_NB), 0);
  SetLastError(0);
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The lock has to go before the next open, which would be refused like the one above.
  ASSERT_EQ(::flock(pty_.Observer(), LOCK_UN), 0);

  h = Open();
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  CloseHandle(h);
}

TEST_F(PtyPort, BytesPassUnchangedBothWays) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  // These are bytes a terminal may act on or change: line ends, XON and XOFF, the interrupt
  // character, and 0xFF, which leads the marks. The explicit length keeps the NUL from ending the
  // string.
  const std::string out("\n\r\0\x11\x13\x03\xff", 7);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &written, nullptr));
  EXPECT_EQ(written, out.size());
  EXPECT_EQ(pty_.MasterRead(out.size()), out);

  // 0x04 would end a line-edited input, and the last newline shows that nothing behind it is lost.
  // The length is 14 bytes of text plus 4.
  const std::string in("Synchronized\r\n\0\x04\x1a\n", 18);
  pty_.MasterWrite(in);
  std::string bytes(in.size(), 'x');
  DWORD read = 0;
  // The read waits until all the bytes asked for are there.
  ASSERT_TRUE(ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
      << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(read, in.size());
  EXPECT_EQ(bytes, in);
  CloseHandle(h);
}

TEST_F(PtyPort, ClearCommErrorCountsWhatWaits) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  COMSTAT stat{};
  // Preset to a value the call should not give, so that an untouched variable is noticed.
  DWORD errors = 99;
  ASSERT_TRUE(ClearCommError(h, &errors, &stat));
  EXPECT_EQ(errors, 0u);  // a pseudo-terminal has no error counters
  EXPECT_EQ(stat.cbInQue, 0u);

  pty_.MasterWrite("Synchronized\r\n");
  AwaitQueued(h, 14);
  ASSERT_TRUE(ClearCommError(h, &errors, &stat));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(stat.cbOutQue, 0u);
  // Count, then read exactly that many: the read does not wait.
  std::string bytes(stat.cbInQue, '\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(h, bytes.data(), stat.cbInQue, &read, nullptr));
  EXPECT_EQ(bytes, "Synchronized\r\n");
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.cbInQue, 0u);
  CloseHandle(h);
}

TEST_F(PtyPort, DeviceThatDisappearsFailsEveryCall) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  // Closing the master side hangs up the terminal while the port's handle is still open.
  pty_.CloseMaster();  // the device goes; its node /dev/pts/N with it
  EXPECT_FALSE(fs::exists(pty_.Terminal()));

  char buffer[4];
  DWORD n = 0;
  DCB dcb{};
  const std::function<BOOL()> calls[] = {
      [&] { return ReadFile(h, buffer, sizeof(buffer), &n, nullptr); },
      [&] { return WriteFile(h, "x", 1, &n, nullptr); },
      [&] { return ClearCommError(h, nullptr, nullptr); },
      [&] { return GetCommState(h, &dcb); },
  };
  for (const auto& call : calls) {
    // Each call starts from a cleared error, so a code left by the call before cannot pass for its
    // own.
    SetLastError(0);
    EXPECT_FALSE(call());
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  }
  // The handle stays valid after the device is gone, and its owner still has to close it.
  EXPECT_TRUE(CloseHandle(h));
  // The link now dangles: the port is missing.
  SetLastError(0);
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PtyPort, ClosingTheHandleEndsABlockedRead) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  // One byte for a read of two: the read takes it and then has to wait.
  pty_.MasterWrite("a");
  AwaitQueued(h, 1);
  BOOL ok = TRUE;
  DWORD error = 0;
  DWORD read = 0;
  std::thread reader([&] {
    char buffer[2];
    ok = ReadFile(h, buffer, sizeof(buffer), &read, nullptr);
    // The last error belongs to the thread, so it has to be fetched inside the reader. The join
    // below makes the three results readable by the test.
    error = GetLastError();
  });
  // Once the first byte is taken the reader is inside its read, waiting for the second.
  AwaitQueued(h, 0);
  EXPECT_TRUE(CloseHandle(h));
  reader.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
  // The byte taken before the close is still reported, although the read as a whole failed.
  EXPECT_EQ(read, 1u);
  // The port is free again.
  HANDLE again = Open();
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  CloseHandle(again);
}

TEST_F(PtyPort, APseudoTerminalHasNoModemLinesNorErrorCounters) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  DWORD status = 99;
  ASSERT_TRUE(GetCommModemStatus(h, &status)) << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(status, 0u);
  DWORD errors = 99;
  COMSTAT stat{};
  // Setting and clearing a break succeed on a pseudo-terminal, and neither leaves an error behind
  // for ClearCommError.
  ASSERT_TRUE(SetCommBreak(h)) << testing_support::ErrorText(GetLastError());
  ASSERT_TRUE(ClearCommBreak(h)) << testing_support::ErrorText(GetLastError());
  ASSERT_TRUE(ClearCommError(h, &errors, &stat));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(stat.fCtsHold, 0u);
  EXPECT_EQ(stat.fXoffHold, 0u);
  CloseHandle(h);
}

// The terminal takes some kilobytes and then no more until the device side reads.
TEST_F(PtyPort, AStalledWriteEndsByItsTotalTimeOutWithWhatWentOut) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  // The last field is the constant part of the write time-out, 30 ms. With a zero multiplier the
  // size of the write adds nothing to it.
  COMMTIMEOUTS timeouts{0, 0, 0, 0, 30};
  ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
  // 1 MiB is far more than the terminal takes without a reader, so the write is sure to stall
  // partway.
  const std::string big(1 << 20, 'w');
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, big.data(), static_cast<DWORD>(big.size()), &written, nullptr))
      << testing_support::ErrorText(GetLastError());
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, big.size());
  // The count must be exact: as many bytes as were reported written reach the device, and they are
  // the beginning of the data.
  EXPECT_EQ(pty_.MasterRead(written), big.substr(0, written));
  CloseHandle(h);
}

TEST_F(PtyPort, APendingWriteIsCountedAndFinishesAsTheDeviceReads) {
  HANDLE h = CreateFileW(u"\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) {
    // The pattern repeats every 251 bytes, which shares no factor with power-of-two block sizes,
    // so a lost, repeated or swapped block does not go unseen.
    big[i] = static_cast<char>(i % 251);
  }
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  OVERLAPPED record{};
  record.hEvent = event;
  DWORD done = 0;
  SetLastError(0);
  // Data and record are in use until the transfer completes, so both have to stay in place up to
  // GetOverlappedResult.
  ASSERT_FALSE(WriteFile(h, big.data(), static_cast<DWORD>(big.size()), &done, &record));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_GT(stat.cbOutQue, 0u) << "the bytes the handle still holds";
  EXPECT_LE(stat.cbOutQue, big.size());

  // The device has to read before the test waits for the result: nothing else makes room in the
  // terminal, and the wait would not end.
  std::string received = pty_.MasterRead(big.size());
  ASSERT_TRUE(GetOverlappedResult(h, &record, &done, TRUE))
      << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(done, big.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing 300000 bytes twice.
  EXPECT_TRUE(received == big);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_EQ(stat.cbOutQue, 0u);
  CloseHandle(event);
  CloseHandle(h);
}

TEST_F(PtyPort, ClosingEndsAWriteStalledOnAFullTerminal) {
  HANDLE h = CreateFileW(u"\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
  const std::string big(1 << 20, 'x');
  // Without an event, the outcome is read from the record itself.
  OVERLAPPED record{};
  DWORD done = 0;
  ASSERT_FALSE(WriteFile(h, big.data(), static_cast<DWORD>(big.size()), &done, &record));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_TRUE(CloseHandle(h));
  // Checked straight after the close, so CloseHandle may return only once the record is complete.
  // A later completion would write to a record and read from a buffer that the test has already
  // given up.
  EXPECT_TRUE(HasOverlappedIoCompleted(&record));
  EXPECT_EQ(record.Internal, ERROR_OPERATION_ABORTED);
  // The count covers what went out before the close, which is some of the data but not all of it.
  EXPECT_GT(record.InternalHigh, 0u);
  EXPECT_LT(record.InternalHigh, big.size());
}

// What the device sends, as reads and cbInQue see it, by the settings of the port.
struct ReceiveCase {
  const char* name;
  bool null_discard;  // fNull
  std::string sent;
  // What the reader gets, without the end mark that the test adds to both sides.
  std::string received;
};

// PtyPort already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class PtyReceiveTest : public PtyPort, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(PtyReceiveTest, ReadsAndTheQueueSeeTheSameBytes) {
  const ReceiveCase& c = GetParam();
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.fNull = c.null_discard ? 1 : 0;
  ASSERT_TRUE(SetCommState(h, &dcb)) << GetLastError();
  COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};  // reads return what is there
  ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
  // A mark behind the bytes: once it is counted, everything before it is.
  pty_.MasterWrite(c.sent + "|");
  COMSTAT stat{};
  // Waiting with "less than" lets a count that is too high end the loop and fail the check below.
  // In the case where only NULs are sent, the count has to be exactly 1, the end mark alone.
  while (ClearCommError(h, nullptr, &stat) && stat.cbInQue < c.received.size() + 1) {
    usleep(1000);
  }
  EXPECT_EQ(stat.cbInQue, c.received.size() + 1);
  std::string got;
  // With these time-outs a read may return fewer bytes than asked for, or none, so the pieces are
  // joined until the end mark arrives. No case may therefore contain a "|" of its own.
  while (got.empty() || got.back() != '|') {
    char buffer[64];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &read, nullptr)) << GetLastError();
    got.append(buffer, read);
  }
  EXPECT_EQ(got, c.received + "|");
  CloseHandle(h);
}

using namespace std::string_literals;

// With PARMRK on, a tty doubles each 0xFF it receives, so the four bytes of "AnFFIsOneByte" reach
// the port as seven. Both the count and the reads have to show four.
INSTANTIATE_TEST_SUITE_P(
    Cases, PtyReceiveTest,
    ::testing::Values(ReceiveCase{"NulsArriveByDefault", false, "a\0b\0"s, "a\0b\0"s},
                      ReceiveCase{"NulsDiscarded", true, "\0a\0\0b\0"s, "ab"s},
                      ReceiveCase{"OnlyNulsDiscarded", true, "\0\0\0"s, ""s},
                      ReceiveCase{"AnFFIsOneByte", false,
                                  "\xff\xff"
                                  "a\xff"s,
                                  "\xff\xff"
                                  "a\xff"s},
                      ReceiveCase{"AnFFAndNulsDiscarded", true, "\xff\0\xff"s, "\xff\xff"s}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.name; });

}  // namespace

// A pseudo-terminal has no modem lines: a wait on it ends only for bytes, its handles or a
// hang-up, and an idle one sleeps out its whole time.
TEST_F(PtyPort, AWaitOnThePortEndsForBytesAndForAHangUpOnly) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD notice = 99;
  ASSERT_TRUE(GetCommLineNotice(h, &notice));
  EXPECT_EQ(notice, COMM_LINES_NONE);
  // With no handles given and nothing received, the wait has to run out its 30 ms.
  EXPECT_EQ(WaitCommActivity(h, 0, nullptr, 30), WAIT_TIMEOUT);
  std::thread far_end([&] {
    // The delay gives the main thread time to be inside its wait when the bytes arrive.
    usleep(20000);
    ASSERT_EQ(::write(pty_.Master(), "ab", 2), 2);
  });
  EXPECT_EQ(WaitCommActivity(h, 0, nullptr, 10000), WAIT_OBJECT_0);
  far_end.join();
  // Counted by ClearCommError, the bytes are the port's and no longer the descriptor's: still
  // news, until the last one is read.
  AwaitQueued(h, 2);
  EXPECT_EQ(WaitCommActivity(h, 0, nullptr, 30), WAIT_OBJECT_0);
  char got[2];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(h, got, 1, &read, nullptr));
  EXPECT_EQ(WaitCommActivity(h, 0, nullptr, 30), WAIT_OBJECT_0);
  ASSERT_TRUE(ReadFile(h, got + 1, 1, &read, nullptr));
  EXPECT_EQ(WaitCommActivity(h, 0, nullptr, 30), WAIT_TIMEOUT);
  // The event resets itself and starts out set: the first wait consumes the signal, so the second
  // can end only by the hang-up.
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitCommActivity(h, 1, &event, 10000), WAIT_OBJECT_0);
  pty_.CloseMaster();
  // The port's own news is numbered after the handles passed in: with one handle it is
  // WAIT_OBJECT_0 + 1, and with none, as above, WAIT_OBJECT_0.
  EXPECT_EQ(WaitCommActivity(h, 1, &event, 10000), WAIT_OBJECT_0 + 1);
  CloseHandle(event);
  CloseHandle(h);
}
