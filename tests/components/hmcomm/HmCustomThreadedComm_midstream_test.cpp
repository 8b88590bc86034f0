// THmThreadedComm when the device fails in the middle of a long stream: writes refused or broken
// off after part of their bytes went out, reads refused or broken off after part of their bytes
// came in, once or several times in a row. Every byte must reach the far end (or OnReceive)
// exactly once and in order, OnError must hear once of each stretch of failures, and the
// component must go on working and close cleanly.
#include "components/hmcomm/HmCustomThreadedComm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ThreadedCommEvents.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "platform/forms/runtime/memorystream.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/serial_simulated.h"

namespace HmComm {
namespace {

using namespace threaded_test;
using namespace std::chrono_literals;

using Device = os::SimulatedSerialDevice;
using os::SimulatedCall;

constexpr DWORD kWriteCode = ERROR_GEN_FAILURE;
constexpr DWORD kReadCode = ERROR_NOT_READY;

// Where two byte strings first differ, for a message that does not print a quarter mebibyte.
std::string Difference(const std::string& got, const std::string& want) {
  const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return "got " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) +
         ", first difference at byte " + std::to_string(at.first - got.begin());
}

// A failure planted in the middle of a stream, and how many stretches of failures it makes.
struct Fault {
  const char* name;
  std::function<void(Device&)> plant;
  std::size_t stretches;
};

// The failures planted in either direction: refusals, once and five in a row; transfers broken
// off after `short_break` bytes, once and three in a row; and two breaks `far_break` bytes apart,
// with transfers that went through between them.
std::vector<Fault> FaultsOf(SimulatedCall call, DWORD code, std::size_t short_break,
                            std::size_t far_break) {
  const auto refused = [=](int times) { return [=](Device& d) { d.FailCall(call, code, times); }; };
  const auto broken_off = [=](std::size_t bytes, int times) {
    return [=](Device& d) { d.FailAfterBytes(call, bytes, code, times); };
  };
  return {
      {"one refusal", refused(1), 1},
      {"refusals in a row", refused(5), 1},
      {"a transfer broken off", broken_off(short_break, 1), 1},
      {"transfers broken off in a row", broken_off(short_break, 3), 1},
      {"two breaks far apart", broken_off(far_break, 2), 2},
  };
}

class MidStreamTest : public SimulatedDeviceTest<THmThreadedComm, 34> {
 protected:
  // Pumps until `size` bytes were written, then a little longer so that a byte sent twice shows.
  std::string CollectWritten(std::size_t size) {
    std::string written;
    EXPECT_TRUE(PumpUntil([&] {
      written += device_->TakeWritten();
      return written.size() >= size;
    }));
    PumpFor(20ms);
    return written + device_->TakeWritten();
  }

  // The component is still open after its failures, and closes without a new one.
  void ClosesCleanly() {
    log_.errors.clear();
    EXPECT_TRUE(comm_->Opened());
    EXPECT_EQ(comm_->Close(), 0);
    EXPECT_EQ(log_.closes, 1);
    EXPECT_TRUE(log_.errors.empty());
  }

  static std::vector<ReportedError> Reports(THmCommErrorAt at, DWORD code, std::size_t n) {
    return std::vector<ReportedError>(n, ReportedError{at, static_cast<std::int32_t>(code)});
  }
};

TEST_F(MidStreamTest, AWriteFailureMidStreamLosesAndRepeatsNoByte) {
  constexpr std::size_t kStreamSize = 256 * 1024;
  constexpr std::size_t kPlantAt = 64 * 1024;  // written bytes before the failure is planted
  // Far apart: more than two write blocks go through whole between the breaks.
  const std::vector<Fault> faults = FaultsOf(SimulatedCall::kWrite, kWriteCode, 700, 40000);
  OpenAndSettle();
  unsigned seed = 0;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    log_.errors.clear();
    log_.sents = 0;
    std::atomic<std::size_t> total{0};
    std::atomic<bool> planted{false};
    // Runs on the thread that writes, right after a write moved bytes.
    device_->SetResponder([&](Device& device, std::string_view written) {
      if ((total += written.size()) >= kPlantAt && !planted.exchange(true)) {
        fault.plant(device);
      }
    });
    const std::string stream = Pattern(kStreamSize, ++seed);
    ASSERT_EQ(comm_->Send(stream.data(), static_cast<std::int32_t>(stream.size())),
              static_cast<std::int32_t>(stream.size()));
    const std::string written = CollectWritten(stream.size());
    EXPECT_TRUE(written == stream) << Difference(written, stream);
    EXPECT_TRUE(planted);
    EXPECT_EQ(log_.errors, Reports(hcaSend, kWriteCode, fault.stretches));
    EXPECT_TRUE(PumpUntil([&] { return log_.sents > 0; }));
    EXPECT_EQ(log_.sents, 1);
    EXPECT_EQ(comm_->GetSendCount(), 0);
    device_->SetResponder(nullptr);
    device_->ClearFailures();
  }
  ClosesCleanly();
}

TEST_F(MidStreamTest, APendingWriteBrokenOffCountsWhatWentOut) {
  comm_->SetSendTimeoutConstant(0);  // no time-out: the write waits on the port's worker
  device_->SetWriteCapacity(0);
  OpenAndSettle();
  const std::string stream = Pattern(64 * 1024, 7);
  TMemoryStream source;
  ASSERT_EQ(source.Write(stream.data(), static_cast<std::int32_t>(stream.size())),
            static_cast<std::int32_t>(stream.size()));
  ASSERT_EQ(comm_->SendStream(&source), static_cast<std::int32_t>(stream.size()));
  ASSERT_TRUE(WaitUntil([&] { return device_->WaitingWrites() == 1; }));
  // The waiting write takes 3000 bytes once the device takes any, and then fails.
  device_->FailAfterBytes(SimulatedCall::kWrite, 3000, kWriteCode, 1);
  device_->SetWriteCapacity(Device::kUnlimited);
  const std::string written = CollectWritten(stream.size());
  EXPECT_TRUE(written == stream) << Difference(written, stream);
  EXPECT_EQ(log_.errors, Reports(hcaSend, kWriteCode, 1));
  EXPECT_TRUE(PumpUntil([&] { return log_.sents > 0; }));
  EXPECT_EQ(log_.sents, 1);
  EXPECT_EQ(comm_->GetSendCount(), 0);
  ClosesCleanly();
}

TEST_F(MidStreamTest, AWriteThatFailsAfterTheLastByteWentOutStillEndsInOnSent) {
  OpenAndSettle();
  const std::string stream = Pattern(5000, 9);
  // One write takes the whole stream and then fails: nothing is left to send again.
  device_->FailAfterBytes(SimulatedCall::kWrite, stream.size(), kWriteCode, 1);
  ASSERT_EQ(comm_->Send(stream.data(), static_cast<std::int32_t>(stream.size())),
            static_cast<std::int32_t>(stream.size()));
  const std::string written = CollectWritten(stream.size());
  EXPECT_TRUE(written == stream) << Difference(written, stream);
  EXPECT_TRUE(PumpUntil([&] { return log_.sents > 0; }));
  EXPECT_EQ(log_.sents, 1);
  EXPECT_EQ(log_.errors, Reports(hcaSend, kWriteCode, 1));
  EXPECT_EQ(comm_->GetSendCount(), 0);
  ClosesCleanly();
}

TEST_F(MidStreamTest, AReadFailureMidStreamLosesAndRepeatsNoByte) {
  constexpr std::size_t kChunk = 4096;  // fed at once, as much as the driver's queue holds
  constexpr std::size_t kStreamSize = 128 * 1024;
  constexpr std::size_t kPlantBefore = 8;  // the chunk before which the failure is planted
  // Short: inside one read block, and three of them inside one chunk.
  const std::vector<Fault> faults = FaultsOf(SimulatedCall::kRead, kReadCode, 100, 1000);
  comm_->SetReceiveBufferSize(static_cast<std::int32_t>(kChunk));
  OpenAndSettle();
  unsigned seed = 100;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    log_.errors.clear();
    log_.received.clear();
    const std::string stream = Pattern(kStreamSize, ++seed);
    for (std::size_t chunk = 0; chunk * kChunk < stream.size(); ++chunk) {
      // Each chunk once the last one has been read: the queue never overflows, and a failure
      // planted now meets a full chunk.
      ASSERT_TRUE(PumpUntil([&] { return device_->InputQueued() == 0; }));
      if (chunk == kPlantBefore) {
        fault.plant(*device_);
      }
      device_->Feed(std::string_view(stream).substr(chunk * kChunk, kChunk));
    }
    EXPECT_TRUE(PumpUntil([&] { return log_.received.size() >= stream.size(); }));
    PumpFor(20ms);
    EXPECT_TRUE(log_.received == stream) << Difference(log_.received, stream);
    EXPECT_EQ(log_.errors, Reports(hcaReceive, kReadCode, fault.stretches));
    EXPECT_EQ(comm_->GetReceiveCount(), 0);
    device_->ClearFailures();
  }
  ClosesCleanly();
}

}  // namespace
}  // namespace HmComm
