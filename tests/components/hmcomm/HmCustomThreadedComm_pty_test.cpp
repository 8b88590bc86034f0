// THmThreadedComm on a real pseudo-terminal behind dosdevices/com8: a mebibyte each way at the
// same time with nothing lost or reordered, and the far end going away while the worker runs.
#include "components/hmcomm/HmCustomThreadedComm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "PtyPair.h"
#include "PtyPorts.h"
#include "ThreadedCommEvents.h"
#include "components/hmcomm/HmThreadedComm.h"

namespace HmComm {
namespace {

using namespace threaded_test;
using namespace std::chrono_literals;

constexpr int kPort = 8;

class ThreadedCommPtyTest : public ::testing::Test {
 protected:
  ThreadedCommPtyTest() {
    comm_->SetPortNumber(kPort);
    comm_->SetByteSize(hbs8Bits);
    comm_->SetCheckParity(false);
    log_.Attach(*comm_);
  }
  ~ThreadedCommPtyTest() override { comm_.reset(); }

  TestApplication app_;
  testing_support::PtyPorts ports_{1, kPort};
  testing_support::PtyPair* pty_ = &ports_.Pair(kPort);
  std::unique_ptr<THmThreadedComm> comm_ = std::make_unique<THmThreadedComm>(nullptr);
  EventLog log_;
};

TEST_F(ThreadedCommPtyTest, AMebibyteEachWayAtOnceArrivesWholeAndInOrder) {
  constexpr std::size_t kSize = 1 << 20;
  const std::string outgoing = Pattern(kSize, 5);
  const std::string incoming = Pattern(kSize, 6);
  ASSERT_EQ(comm_->Open(), 0);
  // The far end writes its mebibyte and reads ours, each as fast as the line lets it.
  std::string far_end_got;
  std::thread reader([&] {
    char block[4096];
    while (far_end_got.size() < kSize) {
      const ssize_t n = ::read(pty_->Master(), block, sizeof block);
      if (n <= 0) {
        break;
      }
      far_end_got.append(block, static_cast<std::size_t>(n));
    }
  });
  std::thread writer([&] {
    for (std::size_t at = 0; at < kSize;) {
      const ssize_t n =
          ::write(pty_->Master(), incoming.data() + at, std::min<std::size_t>(4096, kSize - at));
      if (n <= 0) {
        break;
      }
      at += static_cast<std::size_t>(n);
    }
  });
  for (std::size_t at = 0; at < kSize; at += 256) {
    ASSERT_EQ(comm_->Send(outgoing.data() + at, 256), 256);
  }
  const bool done = PumpUntil([&] { return log_.received.size() >= kSize; }, 120s);
  writer.join();
  reader.join();
  ASSERT_TRUE(done) << log_.received.size() << " bytes came";
  EXPECT_TRUE(log_.received == incoming) << "received bytes lost, repeated or out of order";
  EXPECT_TRUE(far_end_got == outgoing) << "sent bytes lost, repeated or out of order";
  EXPECT_TRUE(log_.line_errors.empty());
  EXPECT_TRUE(log_.errors.empty());
  EXPECT_EQ(comm_->Close(), 0);
}

TEST_F(ThreadedCommPtyTest, TheFarEndGoingAwayLeavesTheComponentClosable) {
  ASSERT_EQ(comm_->Open(), 0);
  pty_->MasterWrite("hello");
  ASSERT_TRUE(PumpUntil([&] { return log_.received == "hello"; }));
  pty_->CloseMaster();
  comm_->Send("anyone?", 7);
  // A hung-up terminal fails pass after pass: the poll, and the write when one was tried before
  // the poll saw it. Each failure is told once, on this thread.
  ASSERT_TRUE(PumpUntil([&] { return !log_.errors.empty(); }));
  PumpFor(100ms);
  ASSERT_LE(log_.errors.size(), 2u) << ::testing::PrintToString(log_.errors);
  for (const ReportedError& e : log_.errors) {
    EXPECT_TRUE(e.at == hcaOther || e.at == hcaSend) << static_cast<int>(e.at);
    EXPECT_NE(e.code, 0);
  }
  if (log_.errors.size() == 2) {
    EXPECT_NE(log_.errors[0].at, log_.errors[1].at);
  }
  log_.errors.clear();
  // Its closing purge fails the same way and is reported; the port is released all the same.
  comm_->Close();
  EXPECT_FALSE(comm_->Opened());
  EXPECT_EQ(comm_->ThreadHandle(), nullptr);
  EXPECT_LE(log_.errors.size(), 1u);
}

}  // namespace
}  // namespace HmComm
