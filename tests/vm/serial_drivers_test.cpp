// The serial layer on real kernel drivers inside the test guest: the 8250 driver on emulated
// 16550A UARTs, cdc_acm on a USB gadget and ftdi_sio on an emulated USB serial adapter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "GuestPorts.h"
#include "platform/os/core/event.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comm.h"
#include "platform/os/serial/comname.h"

namespace {

using namespace std::chrono_literals;
using vm_test::Driver;
using vm_test::Line;

DCB StateOf(HANDLE h) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  EXPECT_TRUE(GetCommState(h, &dcb)) << GetLastError();
  return dcb;
}

class DriverTest : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override { SKIP_OUTSIDE_GUEST(); }
  void TearDown() override {
    if (port_ != nullptr) {
      CloseHandle(port_);
    }
  }
  void Open(bool overlapped = false) {
    ports_ = std::make_unique<vm_test::GuestPorts>(std::vector<std::string>{GetParam().device});
    port_ = vm_test::OpenCom(1, overlapped);
    ASSERT_NE(port_, nullptr) << GetParam().device << ": " << GetLastError();
  }
  std::unique_ptr<vm_test::GuestPorts> ports_;
  HANDLE port_ = nullptr;
};

// Every line setting that each of these drivers can make reads back as it was written.
TEST_P(DriverTest, OpensAndReadsTheLineSettingsBack) {
  Open();
  struct Case {
    DWORD rate;
    BYTE size, parity, stop;
  };
  const std::vector<Case> cases = {
      {9600, 8, NOPARITY, ONESTOPBIT},    {19200, 7, EVENPARITY, ONESTOPBIT},
      {38400, 7, ODDPARITY, TWOSTOPBITS}, {57600, 8, NOPARITY, TWOSTOPBITS},
      {115200, 8, NOPARITY, ONESTOPBIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.rate << " " << int{c.size} << int{c.parity} << int{c.stop});
    DCB wanted = Line(c.rate, c.size, c.parity, c.stop);
    ASSERT_TRUE(SetCommState(port_, &wanted)) << GetLastError();
    const DCB got = StateOf(port_);
    EXPECT_EQ(got.BaudRate, c.rate);
    EXPECT_EQ(got.ByteSize, c.size);
    EXPECT_EQ(got.Parity, c.parity);
    EXPECT_EQ(got.StopBits, c.stop);
  }
  COMSTAT stat{};
  DWORD errors = 0;
  EXPECT_TRUE(ClearCommError(port_, &errors, &stat)) << GetLastError();
}

// Bytes cross the line both ways on every driver.
TEST_P(DriverTest, CarriesBytesBothWays) {
  Open();
  DCB line = Line(115200);
  ASSERT_TRUE(SetCommState(port_, &line));
  COMMTIMEOUTS timeouts{0, 0, 5000, 0, 5000};
  ASSERT_TRUE(SetCommTimeouts(port_, &timeouts));
  const os::UniqueFd far = vm_test::OpenFarEnd(GetParam().far_end, 115200);
  ASSERT_TRUE(far.Valid()) << GetParam().far_end;
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(port_, "ping", 4, &n, nullptr));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(vm_test::ReadFor(far.Get(), 4, 5s), "ping");
  ASSERT_TRUE(vm_test::WriteAll(far.Get(), "pong"));
  char got[4] = {};
  ASSERT_TRUE(ReadFile(port_, got, 4, &n, nullptr));
  EXPECT_EQ(std::string(got, n), "pong");
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, DriverTest,
                         ::testing::Values(vm_test::kUart, vm_test::kAcm, vm_test::kFtdi),
                         [](const auto& info) { return std::string(info.param.name); });

// What each driver does with a rate: makes it exactly, runs a rate near it (read back as
// rounded), or refuses it (87, the line left as it was).
struct RateCase {
  const char* device;
  DWORD rate;
  DWORD in_force;  // 0: refused
};

class RateTest : public ::testing::TestWithParam<RateCase> {
 protected:
  void SetUp() override { SKIP_OUTSIDE_GUEST(); }
};

TEST_P(RateTest, IsMadeRoundedOrRefused) {
  const RateCase& c = GetParam();
  vm_test::GuestPorts ports({c.device});
  const HANDLE h = vm_test::OpenCom(1);
  ASSERT_NE(h, nullptr) << GetLastError();
  DCB before = Line(9600);
  ASSERT_TRUE(SetCommState(h, &before));
  DCB wanted = Line(c.rate);
  const BOOL ok = SetCommState(h, &wanted);
  const DWORD error = GetLastError();
  const DCB after = StateOf(h);
  if (c.in_force == 0) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(after.BaudRate, 9600u) << "the line must stay as it was";
  } else {
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(after.BaudRate, c.in_force);
  }
  CloseHandle(h);
}

std::vector<RateCase> UartRates() {
  std::vector<RateCase> cases;
  // The 16550A's base rate is 115200: every rate it divides to is made exactly.
  for (DWORD rate :
       {50, 75, 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
    cases.push_back({"/dev/ttyS1", rate, rate});
  }
  // Above the base rate it cannot go; 0 is no rate at all.
  for (DWORD rate : {230400, 460800, 921600, 250000, 1000000, 3000000, 0}) {
    cases.push_back({"/dev/ttyS1", rate, 0});
  }
  return cases;
}

std::vector<RateCase> FtdiRates() {
  std::vector<RateCase> cases;
  for (DWORD rate : {300, 1200, 9600, 19200, 38400, 57600, 115200, 230400, 250000, 460800, 921600,
                     1000000, 3000000}) {
    cases.push_back({"/dev/ttyUSB0", rate, rate});
  }
  // Above what the adapter's clock allows, and no rate at all.
  for (DWORD rate : {12000000, 0}) {
    cases.push_back({"/dev/ttyUSB0", rate, 0});
  }
  return cases;
}

std::vector<RateCase> AcmRates() {
  std::vector<RateCase> cases;
  for (DWORD rate : {1200, 9600, 115200, 230400, 250000, 921600, 3000000}) {
    cases.push_back({"/dev/ttyACM0", rate, rate});
  }
  // The CDC-ACM driver passes any rate on to the device: only no rate at all is refused (the
  // kernel would take 0 as a hang-up and drop DTR).
  cases.push_back({"/dev/ttyACM0", 0, 0});
  return cases;
}

std::string RateName(const ::testing::TestParamInfo<RateCase>& info) {
  std::string device = info.param.device;
  return device.substr(device.rfind('/') + 4) + "_" + std::to_string(info.param.rate);
}

INSTANTIATE_TEST_SUITE_P(Uart, RateTest, ::testing::ValuesIn(UartRates()), RateName);
INSTANTIATE_TEST_SUITE_P(Ftdi, RateTest, ::testing::ValuesIn(FtdiRates()), RateName);
INSTANTIATE_TEST_SUITE_P(Acm, RateTest, ::testing::ValuesIn(AcmRates()), RateName);

// The UART pair: the far end (ttyS2) is read only when a case says so, so that a write stays
// in the driver's queue meanwhile.
class UartLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_OUTSIDE_GUEST();
    port_ = vm_test::OpenCom(1, true);
    ASSERT_NE(port_, nullptr) << GetLastError();
    DCB line = Line(9600);
    ASSERT_TRUE(SetCommState(port_, &line));
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    overlapped_.hEvent = event_;
  }
  void TearDown() override {
    if (port_ != nullptr) {
      PurgeComm(port_, PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_RXCLEAR);
      CloseHandle(port_);
    }
    if (event_ != nullptr) {
      CloseHandle(event_);
    }
  }
  DWORD OutQueue() {
    COMSTAT stat{};
    EXPECT_TRUE(ClearCommError(port_, nullptr, &stat));
    return stat.cbOutQue;
  }

  vm_test::GuestPorts ports_{{"/dev/ttyS1", "/dev/ttyS2"}};
  HANDLE port_ = nullptr;
  HANDLE event_ = nullptr;
  OVERLAPPED overlapped_{};
};

// A write the line cannot take at once goes pending, the queue counts show it draining, and it
// completes whole within its time-outs once the far end reads.
TEST_F(UartLineTest, AWriteGoesPendingShowsInTheQueueAndCompletesWhenDrained) {
  const std::string bytes = vm_test::Pattern(8192, 1);
  COMMTIMEOUTS timeouts{0, 0, 0, 0, 120000};
  ASSERT_TRUE(SetCommTimeouts(port_, &timeouts));
  DWORD n = 0;
  ASSERT_FALSE(WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, &overlapped_));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  const DWORD queued = OutQueue();
  EXPECT_GT(queued, 0u);
  EXPECT_LE(queued, bytes.size());
  EXPECT_FALSE(GetOverlappedResult(port_, &overlapped_, &n, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

  const os::UniqueFd far = vm_test::OpenFarEnd("/dev/ttyS2", 9600, false);
  ASSERT_TRUE(far.Valid());
  std::string got;
  std::thread reader([&] { got = vm_test::ReadFor(far.Get(), bytes.size(), 20s); });
  ASSERT_TRUE(GetOverlappedResult(port_, &overlapped_, &n, TRUE)) << GetLastError();
  reader.join();
  EXPECT_EQ(n, bytes.size());
  EXPECT_EQ(OutQueue(), 0u) << "a completed write has left the driver's queue";
  // The far end may have opened after the first bytes crossed; what came is the tail, in order.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(bytes.substr(bytes.size() - got.size()), got);
}

// RTS toggle on a UART whose driver has no RS-485 mode (the 16550A's refuses TIOCSRS485): RTS is
// raised by hand before the write and dropped once the line has drained.
TEST_F(UartLineTest, RtsToggleHoldsRtsOnWhileAWriteDrainsAndDropsItAfter) {
  const os::UniqueFd probe(::open("/dev/ttyS1", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(probe.Valid());
  const auto rts_on = [&] {
    int lines = 0;
    EXPECT_EQ(::ioctl(probe.Get(), TIOCMGET, &lines), 0);
    return (lines & TIOCM_RTS) != 0;
  };
  DCB line = Line(9600);
  line.fRtsControl = RTS_CONTROL_TOGGLE;
  ASSERT_TRUE(SetCommState(port_, &line)) << GetLastError();
  EXPECT_FALSE(rts_on()) << "nothing is being sent";

  const std::string bytes = vm_test::Pattern(2048, 3);
  COMMTIMEOUTS timeouts{0, 0, 0, 0, 120000};
  ASSERT_TRUE(SetCommTimeouts(port_, &timeouts));
  DWORD n = 0;
  ASSERT_FALSE(WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, &overlapped_));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(rts_on()) << "a write is draining";

  const os::UniqueFd far = vm_test::OpenFarEnd("/dev/ttyS2", 9600, false);
  ASSERT_TRUE(far.Valid());
  std::thread reader([&] { vm_test::ReadFor(far.Get(), bytes.size(), 20s); });
  ASSERT_TRUE(GetOverlappedResult(port_, &overlapped_, &n, TRUE)) << GetLastError();
  reader.join();
  EXPECT_EQ(n, bytes.size());
  // The write completes once the driver's queue is empty; RTS follows the last bits out of the
  // transmitter, within a few character times.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (rts_on() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(rts_on()) << "the line has drained";
}

// Purging a write that is still draining ends it as aborted and empties the driver's queue.
TEST_F(UartLineTest, PurgingADrainingWriteAbortsItAndEmptiesTheQueue) {
  const std::string bytes = vm_test::Pattern(8192, 2);
  DWORD n = 0;
  ASSERT_FALSE(WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, &overlapped_));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(vm_test::Eventually([&] { return OutQueue() > 0; }));
  ASSERT_TRUE(PurgeComm(port_, PURGE_TXABORT | PURGE_TXCLEAR));
  EXPECT_FALSE(GetOverlappedResult(port_, &overlapped_, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_LT(n, bytes.size());
  EXPECT_EQ(OutQueue(), 0u);
}

// A write whose total time-out runs out while the line is held completes with what went out.
TEST_F(UartLineTest, AWriteTheTimeoutEndsCompletesWithWhatWentOut) {
  const std::string bytes = vm_test::Pattern(65536, 3);
  COMMTIMEOUTS timeouts{0, 0, 0, 0, 300};
  ASSERT_TRUE(SetCommTimeouts(port_, &timeouts));
  DWORD n = 0;
  if (!WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, &overlapped_)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(GetOverlappedResult(port_, &overlapped_, &n, TRUE)) << GetLastError();
  }
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, bytes.size()) << "nobody reads the far end: the line cannot take it all";
}

// A real break on the line: the driver counts it, ClearCommError reports CE_BREAK once, and the
// bytes around it arrive whole, with the null byte that the driver receives for the break itself
// (a UART reads a zero character with the break indication; the CDC-ACM driver puts one in for
// the break the device tells) between them.
class BreakTest : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override { SKIP_OUTSIDE_GUEST(); }
};

TEST_P(BreakTest, IsCountedAndFlaggedOnceWithTheBytesAroundItIntact) {
  const Driver& driver = GetParam();
  vm_test::GuestPorts ports({driver.device});
  const HANDLE h = vm_test::OpenCom(1);
  ASSERT_NE(h, nullptr) << GetLastError();
  DCB line = Line(115200);
  ASSERT_TRUE(SetCommState(h, &line));
  COMMTIMEOUTS timeouts{0, 0, 5000, 0, 5000};
  ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
  DWORD errors = 0;
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(h, &errors, &stat));
  const long counted = vm_test::BreaksCounted(driver.device);
  ASSERT_GE(counted, 0) << "the driver keeps no counters";

  ASSERT_TRUE(vm_test::SendWithBreak(driver, "before", "after"));
  const std::string expected("before\0after", 12);
  std::string got(expected.size(), '\0');
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(h, got.data(), static_cast<DWORD>(got.size()), &n, nullptr))
      << GetLastError();
  got.resize(n);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(vm_test::BreaksCounted(driver.device), counted + 1);
  ASSERT_TRUE(ClearCommError(h, &errors, &stat)) << GetLastError();
  EXPECT_EQ(errors, static_cast<DWORD>(CE_BREAK));
  EXPECT_EQ(stat.cbInQue, 0u) << "nothing more came";
  ASSERT_TRUE(ClearCommError(h, &errors, &stat));
  EXPECT_EQ(errors, 0u) << "a break is reported once";
  CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, BreakTest,
                         ::testing::Values(vm_test::kBreakingUart, vm_test::kAcm),
                         [](const auto& info) { return std::string(info.param.name); });

// The UART whose far end stays silent takes what is written and answers nothing.
TEST(SilentUart, TakesBytesAndAnswersNothing) {
  SKIP_OUTSIDE_GUEST();
  vm_test::GuestPorts ports({vm_test::kSilentUart});
  const HANDLE h = vm_test::OpenCom(1);
  ASSERT_NE(h, nullptr);
  COMMTIMEOUTS timeouts{0, 0, 300, 0, 5000};
  ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "\r", 1, &n, nullptr));
  EXPECT_EQ(n, 1u);
  char got[16];
  ASSERT_TRUE(ReadFile(h, got, sizeof got, &n, nullptr));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
}

// The gadget's device side sets DSR and DCD on the host side while it is open.
TEST(AcmModemLines, FollowTheDeviceSideAndTakeDtrAndRts) {
  SKIP_OUTSIDE_GUEST();
  vm_test::GuestPorts ports({vm_test::kAcm.device});
  const HANDLE h = vm_test::OpenCom(1);
  ASSERT_NE(h, nullptr);
  const auto lines = [&] {
    DWORD status = 0;
    EXPECT_TRUE(GetCommModemStatus(h, &status)) << GetLastError();
    return status;
  };
  {
    const os::UniqueFd device = vm_test::OpenFarEnd(vm_test::kAcm.far_end, 115200);
    ASSERT_TRUE(device.Valid());
    EXPECT_TRUE(vm_test::Eventually([&] { return (lines() & MS_DSR_ON) != 0; }))
        << "lines " << lines();
    EXPECT_NE(lines() & MS_RLSD_ON, 0u);
  }
  EXPECT_TRUE(vm_test::Eventually([&] { return (lines() & MS_DSR_ON) == 0; }))
      << "lines " << lines();
  for (const DWORD control : {DTR_CONTROL_DISABLE, DTR_CONTROL_ENABLE}) {
    DCB dcb = StateOf(h);
    dcb.fDtrControl = control;
    dcb.fRtsControl = control == DTR_CONTROL_ENABLE ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    EXPECT_TRUE(SetCommState(h, &dcb)) << GetLastError();
    EXPECT_EQ(StateOf(h).fDtrControl, control);
  }
  CloseHandle(h);
}

// The gadget removed while an overlapped write waits on a device side that reads nothing: the
// write ends with the device, every call on the handle fails as the device has gone, the name
// leads nowhere; a re-plug while the old handle is still open brings the device back under
// another name (the driver still holds the old one), and once that handle is closed a re-plug
// brings it back under the same name, and it opens and carries bytes again.
TEST(AcmUnplug, EndsAPendingWriteFailsEveryCallAndComesBackUnderItsNameOnceClosed) {
  SKIP_OUTSIDE_GUEST();
  vm_test::GuestPorts ports({vm_test::kAcm.device});
  const auto replug = [] {
    ASSERT_EQ(vm_test::Shell("modprobe g_serial"), 0);
    ASSERT_TRUE(vm_test::Eventually([] { return ::access(vm_test::kAcm.far_end, F_OK) == 0; }));
  };
  os::UniqueFd device = vm_test::OpenFarEnd(vm_test::kAcm.far_end, 115200);
  ASSERT_TRUE(device.Valid());
  const HANDLE h = vm_test::OpenCom(1, true);
  ASSERT_NE(h, nullptr) << GetLastError();
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED pending{};
  pending.hEvent = event;
  const std::string bytes = vm_test::Pattern(4 << 20, 4);
  DWORD n = 0;
  ASSERT_FALSE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, &pending))
      << "the device side took everything at once";
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // The removal waits for the device side to close; it hangs that side up first.
  int removed = -1;
  std::thread unplug([&] { removed = vm_test::Shell("rmmod g_serial"); });
  EXPECT_FALSE(GetOverlappedResult(h, &pending, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_LT(n, bytes.size());
  device = os::UniqueFd();
  unplug.join();
  ASSERT_EQ(removed, 0);

  char buffer[4];
  DCB dcb = Line(9600);
  OVERLAPPED record{};
  record.hEvent = event;
  const std::vector<std::pair<const char*, std::function<BOOL()>>> calls = {
      {"ReadFile", [&] { return ReadFile(h, buffer, 1, &n, &record); }},
      {"WriteFile", [&] { return WriteFile(h, "x", 1, &n, &record); }},
      {"GetCommState", [&] { return GetCommState(h, &dcb); }},
      {"SetCommState", [&] { return SetCommState(h, &dcb); }},
      {"ClearCommError", [&] { return ClearCommError(h, nullptr, nullptr); }},
      {"GetCommModemStatus", [&] { return GetCommModemStatus(h, &n); }},
      {"SetCommBreak", [&] { return SetCommBreak(h); }},
      {"PurgeComm", [&] { return PurgeComm(h, PURGE_RXCLEAR); }},
      {"SetupComm", [&] { return SetupComm(h, 64, 64); }},
      {"GetCommProperties",
       [&] {
         COMMPROP p{};
         return GetCommProperties(h, &p);
       }},
      {"SetCommTimeouts",
       [&] {
         COMMTIMEOUTS t{};
         return SetCommTimeouts(h, &t);
       }},
      {"TransmitCommChar", [&] { return TransmitCommChar(h, 'x'); }},
  };
  for (const auto& [name, call] : calls) {
    SetLastError(0);
    EXPECT_FALSE(call()) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE)) << name;
  }
  EXPECT_EQ(vm_test::OpenCom(1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Back while the old handle is held: under the next free name, and COM1 still leads nowhere.
  replug();
  EXPECT_TRUE(vm_test::Eventually([] { return ::access("/dev/ttyACM1", F_OK) == 0; }));
  EXPECT_NE(::access(vm_test::kAcm.device, F_OK), 0);
  EXPECT_EQ(vm_test::OpenCom(1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(CloseHandle(h));
  CloseHandle(event);

  // Out and in again with nothing held: the same name, and the port works.
  ASSERT_EQ(vm_test::Shell("rmmod g_serial"), 0);
  replug();
  ASSERT_TRUE(vm_test::Eventually([] { return ::access(vm_test::kAcm.device, F_OK) == 0; }));
  device = vm_test::OpenFarEnd(vm_test::kAcm.far_end, 115200);
  ASSERT_TRUE(device.Valid());
  HANDLE again = nullptr;
  ASSERT_TRUE(vm_test::Eventually([&] { return (again = vm_test::OpenCom(1)) != nullptr; }))
      << GetLastError();
  ASSERT_TRUE(WriteFile(again, "back", 4, &n, nullptr));
  EXPECT_EQ(vm_test::ReadFor(device.Get(), 4, 10s), "back");
  CloseHandle(again);
}

// The machine's own numbering: USB adapters first, then CDC-ACM devices, then the UARTs found.
TEST(ComNumbering, CountsAdaptersThenAcmThenDetectedUarts) {
  SKIP_OUTSIDE_GUEST();
  const std::vector<std::string> expected = {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS0",
                                             "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3",
                                             "/dev/ttyS4",   "/dev/ttyS5"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    os::ComPortTarget target;
    ASSERT_EQ(os::ResolveComPort(static_cast<unsigned>(i + 1), &target), ERROR_SUCCESS)
        << "COM" << i + 1;
    EXPECT_EQ(target.device_path, expected[i]) << "COM" << i + 1;
  }
  os::SysfsSerialDeviceListing listing;
  const std::vector<std::string> order = os::OrderSerialDevices(listing.ListTtys());
  ASSERT_GE(order.size(), expected.size());
  for (const std::string& path : order) {
    EXPECT_EQ(path.find("/dev/ttyS6"), std::string::npos) << "a UART slot without hardware";
  }
}

}  // namespace
