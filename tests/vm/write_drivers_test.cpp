// Write completion on real kernel drivers inside the test guest: what a USB driver reports as its
// output queue is not a count of unsent bytes (cdc_acm counts whole write buffers, ftdi_sio's
// includes bytes in flight), and no driver can take back exactly the bytes that have not gone
// out. The serial layer therefore never takes bytes back: these cases show that writes ended by
// their time-outs neither lose nor repeat a byte, that a completed write survives a purge, and
// that a timed-out write runs ahead of the line by no more than the layer's lead.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuestPorts.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comm.h"

namespace {

using namespace std::chrono_literals;
using vm_test::Driver;
using vm_test::Line;

class WriteDriverTest : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override {
    SKIP_OUTSIDE_GUEST();
    ports_ = std::make_unique<vm_test::GuestPorts>(std::vector<std::string>{GetParam().device});
  }
  // COM1 at the rate, synchronous, with a total write time-out (0: none).
  HANDLE OpenAt(DWORD rate, DWORD write_total_ms) {
    const HANDLE h = vm_test::OpenCom(1);
    EXPECT_NE(h, nullptr) << GetLastError();
    if (h == nullptr) {
      return h;
    }
    DCB line = Line(rate);
    EXPECT_TRUE(SetCommState(h, &line)) << GetLastError();
    COMMTIMEOUTS timeouts{0, 0, 0, 0, write_total_ms};
    EXPECT_TRUE(SetCommTimeouts(h, &timeouts)) << GetLastError();
    return h;
  }

  std::unique_ptr<vm_test::GuestPorts> ports_;
};

// Writes of 4 KiB with a 5-ms time-out, each going on from the count the last one reported,
// while the far end reads: every byte arrives once. On the UART the time-out ends writes part
// way; the USB devices of the guest may take 4 KiB within it (they move bytes at the bus's speed).
TEST_P(WriteDriverTest, WritesTheTimeOutEndsNeitherLoseNorRepeatAByte) {
  const std::string bytes = vm_test::Pattern(32 * 1024, 11);
  const os::UniqueFd far = vm_test::OpenFarEnd(GetParam().far_end, 115200);
  ASSERT_TRUE(far.Valid());
  const HANDLE h = OpenAt(115200, 5);
  ASSERT_NE(h, nullptr);
  std::string got;
  std::thread reader([&] { got = vm_test::ReadFor(far.Get(), bytes.size(), 10s); });
  int short_writes = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const DWORD block = static_cast<DWORD>(std::min<std::size_t>(4096, bytes.size() - at));
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data() + at, block, &n, nullptr)) << GetLastError();
    ASSERT_LE(n, block);
    short_writes += n < block ? 1 : 0;
    at += n;
  }
  reader.join();
  if (GetParam().name == std::string("uart")) {
    EXPECT_GT(short_writes, 0) << "the time-out never ended a write: the case shows nothing";
  }
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes) << "bytes lost, repeated or out of order";
  CloseHandle(h);
}

// The first example of the kit's README at the layer: a write with no time-out, then a purge of
// the output and the close. The write completed, so its bytes have gone out: none is lost.
TEST_P(WriteDriverTest, APurgeAfterACompletedWriteLosesNothing) {
  const os::UniqueFd far = vm_test::OpenFarEnd(GetParam().far_end, 115200);
  ASSERT_TRUE(far.Valid());
  for (int round = 0; round < 5; ++round) {
    const HANDLE h = OpenAt(115200, 0);
    ASSERT_NE(h, nullptr);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello\r\n", 7, &n, nullptr)) << GetLastError();
    EXPECT_EQ(n, 7u);
    ASSERT_TRUE(PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_RXCLEAR));
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(vm_test::ReadFor(far.Get(), 7, 2s), "hello\r\n") << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, WriteDriverTest,
                         ::testing::Values(vm_test::kUart, vm_test::kAcm, vm_test::kFtdi),
                         [](const auto& info) { return std::string(info.param.name); });

// A write the time-out ends while the line is held (nobody reads the far end) leaves at most the
// line's lead in the driver's queue (64 bytes at 9600 baud), all counted as written: once the
// far end reads, what was counted arrives, and nothing beyond it. On the UART, whose line the
// closed far end holds (cdc_acm reports its queue in whole write buffers, however little they
// hold).
class WriteLeadTest : public WriteDriverTest {};

TEST_P(WriteLeadTest, ATimedOutWriteRunsAheadOfTheLineByAtMostTheLead) {
  const std::string bytes = vm_test::Pattern(65536, 12);
  const HANDLE h = OpenAt(9600, 300);
  ASSERT_NE(h, nullptr);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
  EXPECT_GT(n, 0u);
  ASSERT_LT(n, bytes.size()) << "nobody reads the far end: the line cannot take it all";
  EXPECT_LE(stat.cbOutQue, 64u);
  const os::UniqueFd far = vm_test::OpenFarEnd(GetParam().far_end, 9600, false);
  ASSERT_TRUE(far.Valid());
  const std::string got = vm_test::ReadFor(far.Get(), bytes.size(), 3s);
  // The far end may have opened after the first bytes crossed: what came is the tail of what
  // was counted, and nothing beyond it.
  ASSERT_FALSE(got.empty());
  ASSERT_LE(got.size(), n);
  EXPECT_TRUE(bytes.substr(n - got.size(), got.size()) == got);
  CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, WriteLeadTest, ::testing::Values(vm_test::kUart),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
