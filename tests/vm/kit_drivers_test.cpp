// The threaded serial component on real kernel drivers inside the test guest: transfers both ways
// at once, OnSent once a slow line has drained, a real break, the USB device unplugged (in
// mid-transfer, while the worker waits, during Open) and plugged in again, and Open at each rate
// of the rate table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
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

// A rate above what the driver allows, written while the component is open: refused at
// hcaProperty with 87, the component back on the rate in force, and the line still carrying bytes
// at that rate.
struct RefusedRate {
  Driver driver;
  std::int32_t rate;
};

class KitRefusedRateTest : public ::testing::TestWithParam<RefusedRate> {
 protected:
  void SetUp() override { SKIP_OUTSIDE_GUEST(); }
};

TEST_P(KitRefusedRateTest, LeavesAnOpenLineAsItWas) {
  const Driver& driver = GetParam().driver;
  vm_test::GuestPorts ports({driver.device});
  TestApplication app;
  THmThreadedComm comm(nullptr);
  EventLog log;
  log.Attach(comm);
  comm.SetPortNumber(1);
  comm.SetByteSize(hbs8Bits);
  comm.SetCheckParity(false);
  comm.SetBaudRate(9600);
  const os::UniqueFd far = vm_test::OpenFarEnd(driver.far_end, 9600);
  ASSERT_TRUE(far.Valid());
  ASSERT_EQ(comm.Open(), 0);
  comm.SetBaudRate(GetParam().rate);
  EXPECT_EQ(log.errors,
            (std::vector<ReportedError>{{hcaProperty, std::int32_t{ERROR_INVALID_PARAMETER}}}));
  EXPECT_EQ(comm.BaudRate(), 9600);
  EXPECT_TRUE(comm.Opened());
  ASSERT_EQ(comm.Send("still", 5), 5);
  EXPECT_EQ(vm_test::ReadFor(far.Get(), 5, 10s), "still");
  EXPECT_EQ(comm.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, KitRefusedRateTest,
                         ::testing::Values(RefusedRate{vm_test::kUart, 3000000},
                                           RefusedRate{vm_test::kFtdi, 12000000}),
                         [](const auto& info) { return std::string(info.param.driver.name); });

// A real break reaches the component as one OnBreak and one line error, the bytes around it in
// OnReceive whole and in order. The pass that sees the break drops what it read (the bytes of a
// pass with a line error are dropped): the driver's null byte for the break, unless that byte
// reached the driver's queue only after the pass, and then it comes through.
class KitBreakTest : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override { SKIP_OUTSIDE_GUEST(); }
};

TEST_P(KitBreakTest, ComesAsOneBreakEventWithTheBytesAroundItIntact) {
  vm_test::GuestPorts ports({GetParam().device});
  TestApplication app;
  THmThreadedComm comm(nullptr);
  EventLog log;
  log.Attach(comm);
  comm.SetPortNumber(1);
  comm.SetByteSize(hbs8Bits);
  comm.SetCheckParity(false);
  comm.SetBaudRate(115200);
  ASSERT_EQ(comm.Open(), 0);
  std::atomic<bool> sent{false};
  bool ok = false;
  std::thread far([&] {
    ok = vm_test::SendWithBreak(GetParam(), "before", "after");
    sent = true;
  });
  PumpUntil([&] { return sent && log.received.size() >= 11 && log.breaks > 0; }, 30s);
  far.join();
  PumpFor(200ms);
  ASSERT_TRUE(ok);
  EXPECT_THAT(log.received, ::testing::AnyOf(::testing::Eq("beforeafter"),
                                             ::testing::Eq(std::string("before\0after", 12))));
  EXPECT_EQ(log.breaks, 1);
  ASSERT_EQ(log.line_errors.size(), 1u);
  EXPECT_TRUE(log.line_errors[0].Contains(hevBreak));
  EXPECT_TRUE(log.errors.empty()) << ::testing::PrintToString(log.errors);
  EXPECT_EQ(comm.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, KitBreakTest,
                         ::testing::Values(vm_test::kBreakingUart, vm_test::kAcm),
                         [](const auto& info) { return std::string(info.param.name); });

// Puts the gadget back and waits for both of its nodes.
void Replug() {
  ASSERT_EQ(vm_test::Shell("modprobe g_serial"), 0);
  ASSERT_TRUE(vm_test::Eventually([] { return ::access(vm_test::kAcm.device, F_OK) == 0; }));
  ASSERT_TRUE(vm_test::Eventually([] { return ::access(vm_test::kAcm.far_end, F_OK) == 0; }));
}

// The gadget removed is a real unplug: in mid-transfer (the worker waits on a write the device
// side does not take) or while the worker waits for something to do, it is one report, a Close
// that returns, and the same port opens again once the gadget is back under the same name.
class KitUnplugTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SKIP_OUTSIDE_GUEST(); }
};

TEST_P(KitUnplugTest, IsReportedOnceAndThePortOpensAfterTheReplug) {
  const bool sending = GetParam();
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
    if (sending) {
      const std::string bytes = Pattern(64 * 1024, 3);
      // The device side reads nothing: the transfer is still going when the device goes.
      ASSERT_GT(comm->Send(bytes.data(), static_cast<std::int32_t>(bytes.size())), 0);
    }
    PumpFor(100ms);
  }
  // The gadget's removal waits until its device side is closed: that went first.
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

  Replug();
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

INSTANTIATE_TEST_SUITE_P(RealDriver, KitUnplugTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InMidTransfer" : "Idle"; });

// The gadget removed while Open runs again and again: each Open either fails cleanly (one
// report, the component closed) or succeeds, and then the unplug that follows is one report
// and the Close returns; never a hang, a crash or a second report.
TEST(KitUnplugDuringOpen, EndsInACleanFailureOrInOneReport) {
  SKIP_OUTSIDE_GUEST();
  vm_test::GuestPorts ports({vm_test::kAcm.device});
  TestApplication app;
  std::atomic<bool> gone{false};
  int status = -1;
  std::thread unplug([&] {
    std::this_thread::sleep_for(300ms);
    status = vm_test::Shell("rmmod g_serial");
    gone = true;
  });
  int opened = 0;
  int refused = 0;
  int refused_after = 0;  // refusals once the gadget had gone for good
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (refused_after < 3 && std::chrono::steady_clock::now() < end) {
    const bool was_gone = gone;
    THmThreadedComm comm(nullptr);
    EventLog log;
    log.Attach(comm);
    comm.SetPortNumber(1);
    if (comm.Open() != 0) {
      ++refused;
      refused_after += was_gone ? 1 : 0;
      EXPECT_FALSE(comm.Opened());
      EXPECT_EQ(log.errors.size(), 1u) << ::testing::PrintToString(log.errors);
      EXPECT_EQ(log.opens, 0);
      continue;
    }
    ++opened;
    PumpFor(5ms);
    if (!gone && log.errors.empty()) {
      // Still there: a plain Close; or the unplug met the Close, which then reports it once and
      // fails without OnClose, never a report and a success both.
      const std::int32_t closed = comm.Close();
      PumpFor(20ms);
      EXPECT_LE(log.errors.size(), 1u) << ::testing::PrintToString(log.errors);
      if (log.errors.empty()) {
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(log.closes, 1);
      } else {
        EXPECT_NE(closed, 0);
        EXPECT_EQ(log.closes, 0);
      }
      continue;
    }
    // Opened on a device that is going: the unplug is told once, then Close adds nothing.
    EXPECT_TRUE(PumpUntil([&] { return !log.errors.empty(); }, 30s)) << "no report of the unplug";
    PumpFor(200ms);
    EXPECT_EQ(log.errors.size(), 1u) << ::testing::PrintToString(log.errors);
    const std::size_t reports = log.errors.size();
    const int closes = log.closes;
    const std::int32_t closed = comm.Close();
    EXPECT_FALSE(comm.Opened());
    EXPECT_EQ(log.errors.size(), reports) << ::testing::PrintToString(log.errors);
    EXPECT_EQ(log.closes, closes + (closed == 0 ? 1 : 0)) << "OnClose only for a Close that worked";
  }
  unplug.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(refused_after, 3) << "every Open after the unplug must fail";
  EXPECT_GT(opened, 0) << "no Open came before the unplug";
  RecordProperty("opened", opened);
  RecordProperty("refused", refused);
  Replug();
  THmThreadedComm comm(nullptr);
  comm.SetPortNumber(1);
  EXPECT_TRUE(vm_test::Eventually([&] { return comm.Open() == 0; }));
  EXPECT_EQ(comm.Close(), 0);
}

}  // namespace
}  // namespace HmComm
