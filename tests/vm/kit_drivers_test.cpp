// The threaded serial component on real kernel drivers inside the test guest: transfers both ways
// at once, OnSent once a slow line has drained, the USB device unplugged and plugged in again,
// and Open at each rate of the rate table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuestPorts.h"
#include "ThreadedCommEvents.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "platform/os/core/winerror.h"

namespace HmComm {
namespace {

using namespace threaded_test;
using namespace std::chrono_literals;
using vm_test::Driver;

class KitDriverTest : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override {
    SKIP_OUTSIDE_GUEST();
    ports_ = std::make_unique<vm_test::GuestPorts>(std::vector<std::string>{GetParam().device});
    comm_ = std::make_unique<THmThreadedComm>(nullptr);
    comm_->SetPortNumber(1);
    comm_->SetByteSize(hbs8Bits);
    comm_->SetCheckParity(false);
    comm_->SetBaudRate(115200);
    log_.Attach(*comm_);
  }
  void TearDown() override { comm_.reset(); }

  TestApplication app_;
  std::unique_ptr<vm_test::GuestPorts> ports_;
  std::unique_ptr<THmThreadedComm> comm_;
  EventLog log_;
};

TEST_P(KitDriverTest, MovesAQuarterMebibyteEachWayAtOnceWithNothingLostOrReordered) {
  constexpr std::size_t kSize = 256 * 1024;
  const std::string outgoing = Pattern(kSize, 5);
  const std::string incoming = Pattern(kSize, 6);
  os::UniqueFd far = vm_test::OpenFarEnd(GetParam().far_end, 115200);
  ASSERT_TRUE(far.Valid()) << GetParam().far_end;
  ASSERT_EQ(comm_->Open(), 0);
  std::string far_end_got;
  std::thread reader([&] { far_end_got = vm_test::ReadFor(far.Get(), kSize, 30s); });
  std::thread writer([&] { vm_test::WriteAll(far.Get(), incoming); });
  for (std::size_t at = 0; at < kSize;) {
    const std::int32_t n = comm_->Send(outgoing.data() + at, 1024);
    at += static_cast<std::size_t>(n);
    if (n == 0) {
      PumpFor(1ms);  // the send buffer is full: let the worker move it out
    }
  }
  const bool done = PumpUntil([&] { return log_.received.size() >= kSize; }, 240s);
  writer.join();
  reader.join();
  ASSERT_TRUE(done) << log_.received.size() << " bytes came";
  EXPECT_TRUE(log_.received == incoming) << "received bytes lost, repeated or out of order";
  EXPECT_EQ(far_end_got.size(), kSize);
  EXPECT_TRUE(far_end_got == outgoing) << "sent bytes lost, repeated or out of order";
  EXPECT_TRUE(log_.line_errors.empty());
  EXPECT_TRUE(log_.errors.empty()) << ::testing::PrintToString(log_.errors);
  EXPECT_EQ(comm_->Close(), 0);
}

// OnSent comes once the line has taken everything, here at 9600 baud.
TEST_P(KitDriverTest, TellsSentOnceASlowLineHasDrained) {
  comm_->SetBaudRate(9600);
  os::UniqueFd far = vm_test::OpenFarEnd(GetParam().far_end, 9600);
  ASSERT_TRUE(far.Valid());
  ASSERT_EQ(comm_->Open(), 0);
  const std::string bytes = Pattern(2048, 9);
  std::string got;
  std::thread reader([&] { got = vm_test::ReadFor(far.Get(), bytes.size(), 30s); });
  ASSERT_EQ(comm_->Send(bytes.data(), static_cast<std::int32_t>(bytes.size())),
            static_cast<std::int32_t>(bytes.size()));
  EXPECT_TRUE(PumpUntil([&] { return log_.sents > 0; }, 60s));
  reader.join();
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(comm_->Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, KitDriverTest,
                         ::testing::Values(vm_test::kUart, vm_test::kAcm, vm_test::kFtdi),
                         [](const auto& info) { return std::string(info.param.name); });

// Open at each rate of the table: a rate the driver makes, exactly or within the layer's
// tolerance, opens and the component keeps the rate asked for; a rate it cannot make is refused
// at hcaProperty with 87 and leaves the component closed.
struct OpenRate {
  const char* device;
  std::int32_t rate;
  bool opens;
};

class KitRateTest : public ::testing::TestWithParam<OpenRate> {
 protected:
  void SetUp() override { SKIP_OUTSIDE_GUEST(); }
};

TEST_P(KitRateTest, OpensOrIsRefusedAtProperty) {
  const OpenRate& c = GetParam();
  vm_test::GuestPorts ports({c.device});
  TestApplication app;
  THmThreadedComm comm(nullptr);
  EventLog log;
  log.Attach(comm);
  comm.SetPortNumber(1);
  comm.SetBaudRate(c.rate);
  const std::int32_t result = comm.Open();
  if (c.opens) {
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(comm.Opened());
    EXPECT_EQ(comm.BaudRate(), c.rate);
    EXPECT_TRUE(log.errors.empty()) << ::testing::PrintToString(log.errors);
  } else {
    EXPECT_NE(result, 0);
    EXPECT_FALSE(comm.Opened());
    EXPECT_EQ(log.errors,
              (std::vector<ReportedError>{{hcaProperty, std::int32_t{ERROR_INVALID_PARAMETER}}}));
  }
  comm.Close();
}

std::vector<OpenRate> OpenRates() {
  std::vector<OpenRate> cases;
  for (const char* device : {"/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyACM0"}) {
    const bool uart = std::string(device) == "/dev/ttyS1";
    for (std::int32_t rate : {1200, 9600, 57600, 115200}) {
      cases.push_back({device, rate, true});
    }
    for (std::int32_t rate : {230400, 250000, 921600}) {
      cases.push_back({device, rate, !uart});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, KitRateTest, ::testing::ValuesIn(OpenRates()),
                         [](const auto& info) {
                           std::string device = info.param.device;
                           return device.substr(device.rfind('/') + 4) + "_" +
                                  std::to_string(info.param.rate);
                         });

// The gadget removed in mid-transfer is a real unplug: one report, a Close that returns, and
// the same port opens again once the gadget is back under the same name.
TEST(KitUnplug, TheDeviceGoneInMidTransferIsReportedOnceAndThePortOpensAfterTheReplug) {
  SKIP_OUTSIDE_GUEST();
  vm_test::GuestPorts ports({vm_test::kAcm.device});
  TestApplication app;
  auto comm = std::make_unique<THmThreadedComm>(nullptr);
  EventLog log;
  log.Attach(*comm);
  comm->SetPortNumber(1);
  comm->SetByteSize(hbs8Bits);
  comm->SetCheckParity(false);
  {
    os::UniqueFd device = vm_test::OpenFarEnd(vm_test::kAcm.far_end, 115200);
    ASSERT_TRUE(device.Valid());
    ASSERT_EQ(comm->Open(), 0);
    const std::string bytes = Pattern(64 * 1024, 3);
    // The device side reads nothing: the transfer is still going when the device goes.
    ASSERT_GT(comm->Send(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
    PumpFor(100ms);
  }
  ASSERT_EQ(vm_test::Shell("rmmod g_serial"), 0);
  ASSERT_TRUE(PumpUntil([&] { return !log.errors.empty(); }, 30s));
  PumpFor(500ms);
  EXPECT_EQ(log.errors.size(), 1u) << ::testing::PrintToString(log.errors);
  const std::size_t reports = log.errors.size();
  const int closes = log.closes;
  const std::int32_t closed = comm->Close();
  EXPECT_FALSE(comm->Opened());
  // Never both: a further report and a Close that succeeds and tells OnClose.
  if (log.errors.size() > reports) {
    EXPECT_NE(closed, 0);
    EXPECT_EQ(log.closes, closes);
  }
  EXPECT_EQ(log.errors.size(), reports) << ::testing::PrintToString(log.errors);

  ASSERT_EQ(vm_test::Shell("modprobe g_serial"), 0);
  ASSERT_TRUE(vm_test::Eventually([] { return ::access(vm_test::kAcm.device, F_OK) == 0; }));
  ASSERT_TRUE(vm_test::Eventually([] { return ::access(vm_test::kAcm.far_end, F_OK) == 0; }));
  log.errors.clear();
  os::UniqueFd device = vm_test::OpenFarEnd(vm_test::kAcm.far_end, 115200);
  ASSERT_TRUE(device.Valid());
  // The host's driver may still be setting the new device up when its node appears.
  ASSERT_TRUE(vm_test::Eventually([&] {
    log.errors.clear();
    return comm->Open() == 0;
  })) << ::testing::PrintToString(log.errors);
  ASSERT_EQ(comm->Send("again", 5), 5);
  EXPECT_EQ(vm_test::ReadFor(device.Get(), 5, 10s), "again");
  EXPECT_EQ(comm->Close(), 0);
}

}  // namespace
}  // namespace HmComm
