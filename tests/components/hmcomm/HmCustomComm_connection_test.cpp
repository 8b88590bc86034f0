// THmCustomComm's connection on a simulated device: Open with its protected steps and every way
// they fail, Close writing the state back and releasing a port that vanished, direct sending and
// receiving, break, the priority byte, purging, and the status poll with its flag rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "components/hmcomm/HmCustomComm.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/serial_simulated.h"

namespace HmComm {
namespace {

// The simulated device sits on this port; kPort + 1 serves below as a port with nothing behind it.
constexpr int kPort = 5;
using Report = std::pair<THmCommErrorAt, std::int32_t>;

// FilterError answers a fixed code for the places it is given.
class FilteredComm : public THmCustomComm {
 public:
  using THmCustomComm::THmCustomComm;
  // While no function is set, the code passes through unchanged. A result of 0 turns the failure
  // into a success, and a negative one changes what Send and Receive return.
  std::function<std::int32_t(THmCommErrorAt, std::int32_t)> filter;
  std::int32_t FilterError(THmCommErrorAt at, std::int32_t error) override {
    return filter ? filter(at, error) : error;
  }
};

// Compares all bytes of the structure, so two states that differ only in a reserved field count as
// different.
bool SameDcb(const DCB& a, const DCB& b) {
  return std::memcmp(&a, &b, sizeof(DCB)) == 0;
}

// Waits (a little, on the device's own thread of time) until done() holds.
bool Eventually(const std::function<bool()>& done) {
  // The steady clock does not jump when the system time is set. The ten seconds are used up only
  // when the condition does not come true; a successful wait ends within about a millisecond of
  // it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Joins the component to a simulated device on the same port and records the reports that reach
// OnError. A test arranges the device, drives comm_, then checks the return value, reports_ and
// the device's own view against each other. Setting raise_ makes the handler ask for an exception,
// which turns a reported failure into an EPropertyError.
class HmCustomCommConnectionTest : public ::testing::Test {
 protected:
  HmCustomCommConnectionTest() {
    comm_.SetPortNumber(kPort);
    comm_.SetOnError([this](TObject*, THmCommErrorAt at, std::int32_t error, bool& raise) {
      reports_.push_back({at, error});
      raise = raise_;
    });
  }

  // Expects the status read itself to succeed, so tests in which it fails call CheckStatus
  // directly.
  THmCommEvents Poll() {
    THmCommEvents events;
    EXPECT_EQ(comm_.CheckStatus(events), 0);
    return events;
  }

  // Members are built in this order and destroyed in reverse. The listing refers to no_ports_ and
  // so follows it, and comm_ is destroyed before the device it may still have open.
  os::NoSerialDevices no_ports_;
  os::ScopedSerialDeviceListing pinned_{no_ports_};
  os::ScopedSimulatedDevice device_{kPort};
  FilteredComm comm_{nullptr};
  std::vector<Report> reports_;
  bool raise_ = false;
};

TEST_F(HmCustomCommConnectionTest, OpenConfiguresThePortWithBothCopies) {
  comm_.SetBaudRate(38400);
  comm_.SetReceiveBufferSize(1024);
  comm_.SetReceiveTimeoutConstant(20);
  // Queued before the port is opened, so that the empty input queue checked below can only come
  // from Open's purge.
  device_->Feed("stale");
  ASSERT_EQ(comm_.Open(), 0);
  EXPECT_TRUE(comm_.Opened());
  EXPECT_TRUE(SameDcb(device_->State(), comm_.GetCurrentState()));
  EXPECT_EQ(device_->State().BaudRate, 38400u);
  COMMTIMEOUTS timeouts{};
  ASSERT_EQ(comm_.GetPortTimeouts(timeouts), 0);
  // The test did not set the interval, so this is the component's default. On Windows, MAXDWORD
  // here with both read totals at zero makes a read return at once with what is queued.
  EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 20u);
  EXPECT_EQ(device_->InputCapacity(), 1024u);
  EXPECT_EQ(device_->InputQueued(), 0u);  // purged
  EXPECT_EQ(comm_.Signals(), THmCommEvents{hevXOn});
  EXPECT_TRUE(reports_.empty());
  // Open already: nothing more.
  EXPECT_EQ(comm_.Open(), 0);
  // The second Open returned 0 without opening the device again.
  EXPECT_EQ(device_->OpenCount(), 1);
}

TEST_F(HmCustomCommConnectionTest, OpeningAPortThatIsNotThereIsReportedAtOpen) {
  comm_.SetPortNumber(kPort + 1);
  EXPECT_EQ(comm_.Open(), static_cast<std::int32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(reports_, (std::vector<Report>{{hcaOpen, ERROR_FILE_NOT_FOUND}}));
  EXPECT_FALSE(comm_.Opened());
  raise_ = true;
  // A written-out try block is used because the message has to be inspected; ADD_FAILURE covers
  // the case where Open returns normally.
  try {
    comm_.Open();
    ADD_FAILURE() << "no exception";
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message(), ErrorPrefix(hcaOpen) + u" : " + SysErrorMessage(ERROR_FILE_NOT_FOUND));
  }
  EXPECT_FALSE(comm_.Opened());
}

// Each protected step of Open failing, once with the report returning and once raising: the
// component ends closed and the device released either way.
TEST_F(HmCustomCommConnectionTest, AFailingStepOfOpenClosesThePortAgain) {
  struct Case {
    const char* step;
    std::function<void(os::SimulatedSerialDevice&)> arrange;
    Report report;
  };
  const std::vector<Case> cases = {
      {"queue sizes",
       [](os::SimulatedSerialDevice& d) {
         d.FailCall(os::SimulatedCall::kSetupComm, ERROR_GEN_FAILURE, 1);
       },
       {hcaOpen, ERROR_GEN_FAILURE}},
      {"purge",
       [](os::SimulatedSerialDevice& d) {
         d.FailCall(os::SimulatedCall::kPurge, ERROR_GEN_FAILURE, 1);
       },
       {hcaOpen, ERROR_GEN_FAILURE}},
      {"line state",
       [](os::SimulatedSerialDevice& d) { d.RefuseDcb([](const DCB&) { return true; }); },
       {hcaProperty, ERROR_INVALID_PARAMETER}},
      {"time-outs",
       [](os::SimulatedSerialDevice& d) {
         d.FailCall(os::SimulatedCall::kTimeouts, ERROR_GEN_FAILURE, 2);
       },
       {hcaProperty, ERROR_GEN_FAILURE}},
  };
  // Taken while the port is closed, so an equal count after a failed Open shows that no handle was
  // left behind.
  const std::size_t handles = os::OpenHandleCount();
  for (bool raise : {false, true}) {
    for (const Case& c : cases) {
      reports_.clear();
      raise_ = raise;
      c.arrange(*device_);
      if (raise) {
        EXPECT_THROW(comm_.Open(), EPropertyError) << c.step;
      } else {
        EXPECT_EQ(comm_.Open(), c.report.second) << c.step;
      }
      ASSERT_FALSE(reports_.empty()) << c.step;
      // Only the first report is fixed by the table; further ones may follow while the port is
      // being closed again. Failures of the queue sizes and the purge are reported at hcaOpen,
      // those of the line state and time-outs at hcaProperty.
      EXPECT_EQ(reports_[0], c.report) << c.step;
      EXPECT_FALSE(comm_.Opened()) << c.step;
      EXPECT_FALSE(device_->IsOpen()) << c.step;
      EXPECT_EQ(os::OpenHandleCount(), handles) << c.step;
      // The device is shared by all rows, so a failure or refusal left in place would strike the
      // next row at the wrong step.
      device_->ClearFailures();
      device_->RefuseDcb(nullptr);
    }
  }
}

// The handler's own exception leaves Open unchanged, not wrapped in an EPropertyError, and the
// port is closed and the device released before it reaches the caller.
TEST_F(HmCustomCommConnectionTest, AnOnErrorHandlerThatThrowsInsideOpenLeavesThePortClosed) {
  comm_.SetOnError([](TObject*, THmCommErrorAt, std::int32_t, bool&) {
    throw std::runtime_error("handler gave up");
  });
  device_->FailCall(os::SimulatedCall::kPurge, ERROR_GEN_FAILURE);  // the close's purge too
  EXPECT_THROW(comm_.Open(), std::runtime_error);
  EXPECT_FALSE(comm_.Opened());
  EXPECT_FALSE(device_->IsOpen());
}

TEST_F(HmCustomCommConnectionTest, AFilteredFailureCountsAsSuccessAndOpenGoesOn) {
  // Only failures at hcaOpen become 0. The failed queue sizes then count as done, Open goes on to
  // the line state, and the baud rate on the device proves that this later step ran. A failure
  // filtered to 0 does not reach OnError either.
  comm_.filter = [](THmCommErrorAt at, std::int32_t error) { return at == hcaOpen ? 0 : error; };
  device_->FailCall(os::SimulatedCall::kSetupComm, ERROR_GEN_FAILURE, 1);
  comm_.SetBaudRate(57600);
  EXPECT_EQ(comm_.Open(), 0);
  EXPECT_TRUE(comm_.Opened());
  EXPECT_EQ(device_->State().BaudRate, 57600u);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(HmCustomCommConnectionTest, CloseWritesTheStateBackAndResets) {
  ASSERT_EQ(comm_.Open(), 0);
  comm_.SetBaudRate(19200);
  std::vector<DCB> seen;
  std::mutex seen_lock;
  // Serves as a recorder here: returning false accepts the state. It is installed after the baud
  // rate change, so the single entry expected below is the state written by Close.
  device_->RefuseDcb([&](const DCB& dcb) {
    std::lock_guard<std::mutex> lock(seen_lock);
    seen.push_back(dcb);
    return false;
  });
  comm_.SetBreakState(true);
  device_->Feed("left over");
  EXPECT_EQ(comm_.Close(), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(SameDcb(seen[0], comm_.GetCurrentState()));
  EXPECT_FALSE(comm_.Opened());
  EXPECT_FALSE(device_->IsOpen());
  // The break was still on when Close was called, so Close itself resets the flag; it empties the
  // signals in the same way.
  EXPECT_FALSE(comm_.BreakState());
  EXPECT_TRUE(comm_.Signals().Empty());
  EXPECT_EQ(comm_.Close(), 0);  // closed already
  EXPECT_TRUE(reports_.empty());
}

TEST_F(HmCustomCommConnectionTest, APortThatVanishedIsStillReleasedByClose) {
  const std::size_t handles = os::OpenHandleCount();
  ASSERT_EQ(comm_.Open(), 0);
  device_->Unplug();
  char buffer[4];
  // The component still counts as open after the device is gone, so both transfers are tried and
  // reported. On a closed component they would return 0 without a report.
  EXPECT_EQ(comm_.Send("ab", 2), 0);
  EXPECT_EQ(comm_.Receive(buffer, 4), 0);
  EXPECT_EQ(reports_,
            (std::vector<Report>{{hcaSend, ERROR_GEN_FAILURE}, {hcaReceive, ERROR_GEN_FAILURE}}));
  reports_.clear();
  raise_ = true;
  // The purge fails and raises, but only once the port is released.
  EXPECT_THROW(comm_.Close(), EPropertyError);
  // Close makes a single report here, for the purge, and makes it at hcaOther.
  EXPECT_EQ(reports_, (std::vector<Report>{{hcaOther, ERROR_GEN_FAILURE}}));
  EXPECT_FALSE(comm_.Opened());
  EXPECT_EQ(os::OpenHandleCount(), handles);
}

// The device goes away while a transfer waits on it: the transfer ends with the failure (reported
// once, counting nothing), the bytes that went out before arrived in order and once, and the
// port is still released by Close.
TEST_F(HmCustomCommConnectionTest, ADeviceThatVanishesMidTransferEndsItWithTheFailure) {
  const std::size_t handles = os::OpenHandleCount();
  comm_.SetOverlapped(true);
  comm_.SetReceiveIntervalTimeout(0);  // a read waits for its whole count
  ASSERT_EQ(comm_.Open(), 0);

  // Must follow Open, and be in place before Send, so that the transfer of ten bytes stalls after
  // "0123" and is still waiting when the device is unplugged.
  device_->SetWriteCapacity(4);  // the device takes four bytes, then stalls
  std::string went_out;
  // Send blocks the test's own thread until the transfer ends, so the unplugging has to come from
  // another one.
  std::thread unplug([&] {
    EXPECT_TRUE(Eventually([&] {
      went_out += device_->TakeWritten();
      return went_out.size() >= 4;
    }));
    device_->Unplug();
  });
  // The result is 0 and not 4: a transfer that ends in a failure does not count the bytes that had
  // already gone out.
  EXPECT_EQ(comm_.Send("0123456789", 10), 0);
  // The join has to come before went_out is touched again, since the other thread appends to it.
  // Anything written after that thread's last look is collected next.
  unplug.join();
  went_out += device_->TakeWritten();
  EXPECT_EQ(went_out, "0123");
  EXPECT_EQ(reports_, (std::vector<Report>{{hcaSend, ERROR_GEN_FAILURE}}));

  reports_.clear();
  char buffer[8] = {};
  EXPECT_EQ(comm_.Receive(buffer, 8), 0) << "the device is gone: nothing more arrives";
  EXPECT_EQ(reports_, (std::vector<Report>{{hcaReceive, ERROR_GEN_FAILURE}}));

  reports_.clear();
  comm_.Close();
  EXPECT_FALSE(comm_.Opened());
  EXPECT_EQ(os::OpenHandleCount(), handles);
}

// A read that is waiting when the device goes away ends with the failure too.
TEST_F(HmCustomCommConnectionTest, AReadWaitingWhenTheDeviceVanishesEndsWithTheFailure) {
  comm_.SetOverlapped(true);
  comm_.SetReceiveIntervalTimeout(0);
  ASSERT_EQ(comm_.Open(), 0);
  device_->Feed("abc");  // three of the eight bytes asked for
  std::atomic<bool> reading{false};
  std::thread unplug([&] {
    while (!reading) {
      std::this_thread::yield();
    }
    // The flag only says that Receive is about to be called, so the pause gives it time to start
    // waiting. Should the device still vanish first, the read fails with the same code and the
    // test checks less but does not break.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the read start waiting
    device_->Unplug();
  });
  char buffer[8] = {};
  reading = true;
  // Three bytes had arrived, yet the failed read returns 0, just as the failed send does.
  EXPECT_EQ(comm_.Receive(buffer, 8), 0);
  unplug.join();
  EXPECT_EQ(reports_, (std::vector<Report>{{hcaReceive, ERROR_GEN_FAILURE}}));
  comm_.Close();
  EXPECT_FALSE(comm_.Opened());
}

TEST_F(HmCustomCommConnectionTest, SendAndReceiveDirectly) {
  char buffer[16] = {};
  EXPECT_EQ(comm_.Send("0123456789", 10), 0);  // closed: nothing, no report
  EXPECT_EQ(comm_.Receive(buffer, 4), 0);
  ASSERT_EQ(comm_.Open(), 0);
  EXPECT_EQ(comm_.Send("0123456789", 10), 10);
  EXPECT_EQ(device_->TakeWritten(), "0123456789");
  // The default time-outs return at once with what has arrived.
  EXPECT_EQ(comm_.Receive(buffer, 16), 0);
  device_->Feed("abc");
  // Sixteen bytes are asked for and three returned: under the default time-outs a short read is a
  // success.
  EXPECT_EQ(comm_.Receive(buffer, 16), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_TRUE(reports_.empty());
}

// With the code left as it is, a failed transfer returns 0, the same result as one that moved
// nothing, so only the report tells them apart.
TEST_F(HmCustomCommConnectionTest, AFailedTransferIsReportedAndCountsNothing) {
  ASSERT_EQ(comm_.Open(), 0);
  char buffer[4];
  device_->FailCall(os::SimulatedCall::kWrite, ERROR_BUSY, 1);
  EXPECT_EQ(comm_.Send("ab", 2), 0);
  device_->FailCall(os::SimulatedCall::kRead, ERROR_BUSY, 1);
  EXPECT_EQ(comm_.Receive(buffer, 4), 0);
  EXPECT_EQ(reports_, (std::vector<Report>{{hcaSend, ERROR_BUSY}, {hcaReceive, ERROR_BUSY}}));
  // A filter that makes the code negative makes the result -1.
  comm_.filter = [](THmCommErrorAt, std::int32_t) { return -1; };
  device_->FailCall(os::SimulatedCall::kWrite, ERROR_BUSY, 1);
  EXPECT_EQ(comm_.Send("ab", 2), -1);
  device_->FailCall(os::SimulatedCall::kRead, ERROR_BUSY, 1);
  EXPECT_EQ(comm_.Receive(buffer, 4), -1);
}

TEST_F(HmCustomCommConnectionTest, OverlappedSendAndReceiveWaitForTheirTransfer) {
  comm_.SetOverlapped(true);
  comm_.SetReceiveIntervalTimeout(0);  // a read waits for its whole count
  ASSERT_EQ(comm_.Open(), 0);
  EXPECT_EQ(comm_.Send("0123456789", 10), 10);
  // Even with overlapped operation, Send returns only when its transfer is finished, so nothing is
  // left pending for a later call to collect.
  EXPECT_FALSE(comm_.SendPending());
  EXPECT_EQ(device_->TakeWritten(), "0123456789");
  device_->FeedAfter(0, "xyz");
  char buffer[3];
  EXPECT_EQ(comm_.Receive(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "xyz");
  EXPECT_FALSE(comm_.ReceivePending());
}

TEST_F(HmCustomCommConnectionTest, BreakStateFollowsThePortsLastSuccessfulChange) {
  comm_.SetBreakState(true);  // closed: nothing
  EXPECT_FALSE(comm_.BreakState());
  ASSERT_EQ(comm_.Open(), 0);
  comm_.SetBreakState(false);  // no break on: nothing
  comm_.SetBreakState(true);
  comm_.SetBreakState(true);
  EXPECT_TRUE(comm_.BreakState());
  EXPECT_TRUE(device_->BreakOn());
  // The second request for a break changed nothing and did not reach the device.
  EXPECT_EQ(device_->BreaksSent(), 1);
  device_->FailCall(os::SimulatedCall::kBreak, ERROR_NOT_SUPPORTED, 1);
  comm_.SetBreakState(false);
  // The flag changes only after the port has accepted the change. The refused call leaves it on,
  // which is what lets the next SetBreakState(false) try again; had it been cleared, that call
  // would find no break on and do nothing.
  EXPECT_TRUE(comm_.BreakState());
  EXPECT_EQ(reports_, (std::vector<Report>{{hcaSend, ERROR_NOT_SUPPORTED}}));
  comm_.SetBreakState(false);
  EXPECT_FALSE(comm_.BreakState());
  EXPECT_FALSE(device_->BreakOn());
}

TEST_F(HmCustomCommConnectionTest, TransmitCharSendsTheLowByte) {
  ASSERT_EQ(comm_.Open(), 0);
  // 0x141 has the low byte 0x41, the letter A; the higher bits are dropped.
  EXPECT_EQ(comm_.TransmitChar(0x141), 0);
  EXPECT_EQ(device_->TakeWritten(), "A");
  device_->FailCall(os::SimulatedCall::kTransmitChar, ERROR_BUSY, 1);
  // Unlike Send, which returns a count, this returns the error code itself.
  EXPECT_EQ(comm_.TransmitChar('B'), static_cast<std::int32_t>(ERROR_BUSY));
  EXPECT_EQ(reports_, (std::vector<Report>{{hcaSend, ERROR_BUSY}}));
}

TEST_F(HmCustomCommConnectionTest, PurgeDropsTheQueues) {
  ASSERT_EQ(comm_.Open(), 0);
  device_->Feed("unread");
  EXPECT_EQ(comm_.Purge(), 0);
  EXPECT_EQ(device_->InputQueued(), 0u);
  device_->FailCall(os::SimulatedCall::kPurge, ERROR_GEN_FAILURE, 1);
  EXPECT_EQ(comm_.Purge(), static_cast<std::int32_t>(ERROR_GEN_FAILURE));
  // A purge asked for directly reports at hcaOther, as the one in Close does, while a purge that
  // fails inside Open is reported at hcaOpen.
  EXPECT_EQ(reports_, (std::vector<Report>{{hcaOther, ERROR_GEN_FAILURE}}));
}

TEST_F(HmCustomCommConnectionTest, APollOnAClosedComponentSeesXOnOnceAfterClose) {
  ASSERT_EQ(comm_.Open(), 0);
  ASSERT_EQ(comm_.Close(), 0);
  // Close leaves the remembered signals empty, and a poll on a closed component takes XOn as on.
  // That difference is the event; the poll stores the new state, so the next one finds no change.
  EXPECT_EQ(Poll(), THmCommEvents{hevXOn});
  EXPECT_EQ(comm_.Signals(), THmCommEvents{hevXOn});
  EXPECT_TRUE(Poll().Empty());
}

TEST_F(HmCustomCommConnectionTest, TheFirstPollAfterOpenNamesTheLinesThatAreOn) {
  device_->SetModemStatus(MS_CTS_ON | MS_DSR_ON);
  ASSERT_EQ(comm_.Open(), 0);
  // Open remembers XOn alone and does not look at the modem lines. The first poll compares that
  // with CTS, DSR and XOn and names the two that differ.
  EXPECT_EQ(Poll(), (THmCommEvents{hevCts, hevDsr}));
  EXPECT_EQ(comm_.Signals(), (THmCommEvents{hevCts, hevDsr, hevXOn}));
  EXPECT_TRUE(Poll().Empty());
}

// Each row: what the device does before one poll, and the events that poll yields.
TEST_F(HmCustomCommConnectionTest, ThePollsFlagRules) {
  struct Case {
    const char* what;
    std::function<void(os::SimulatedSerialDevice&)> arrange;
    THmCommEvents events;
  };
  const std::vector<Case> cases = {
      {"nothing", [](os::SimulatedSerialDevice&) {}, {}},
      {"a break",
       [](os::SimulatedSerialDevice& d) { d.RaiseErrors(CE_BREAK); },
       {hevBreak, hevError}},
      {"a flag of no known kind",
       [](os::SimulatedSerialDevice& d) { d.RaiseErrors(0x0800); },
       {hevErrUnknown, hevError}},
      {"an I/O error hides the framing error",
       [](os::SimulatedSerialDevice& d) { d.RaiseErrors(CE_IOE | CE_FRAME); },
       {hevErrIo, hevError}},
      {"line errors",
       [](os::SimulatedSerialDevice& d) { d.RaiseErrors(CE_FRAME | CE_RXPARITY | CE_OVERRUN); },
       {hevErrFraming, hevErrParity, hevErrOverrun, hevError}},
      {"bytes arrived", [](os::SimulatedSerialDevice& d) { d.Feed("x"); }, {hevReceive}},
      {"still there", [](os::SimulatedSerialDevice&) {}, {hevReceive}},
      {"CTS comes",
       [](os::SimulatedSerialDevice& d) { d.SetModemStatus(MS_CTS_ON); },
       {hevReceive, hevCts}},
      {"CTS goes, RING and RLSD come",
       [](os::SimulatedSerialDevice& d) { d.SetModemStatus(MS_RING_ON | MS_RLSD_ON); },
       {hevReceive, hevCts, hevRing, hevRlsd}},
      {"an XOff holds",
       [](os::SimulatedSerialDevice& d) { d.SetXoffHold(true); },
       {hevReceive, hevXOn}},
      {"the XOn comes",
       [](os::SimulatedSerialDevice& d) { d.SetXoffHold(false); },
       {hevReceive, hevXOn}},
  };
  ASSERT_EQ(comm_.Open(), 0);
  for (const Case& c : cases) {
    c.arrange(*device_);
    // Comparing the masks makes a failure print two numbers, whose bits are the event ordinals.
    EXPECT_EQ(Poll().Mask(), c.events.Mask()) << c.what;
  }
  EXPECT_EQ(comm_.Signals(), (THmCommEvents{hevRing, hevRlsd, hevXOn}));
  // Each error is seen by one poll only.
  device_->RaiseErrors(CE_FRAME);
  EXPECT_TRUE(Poll().Contains(hevErrFraming));
  // Reading the status clears the device's error flags, so a caller that drops the events of a
  // poll has lost the error.
  EXPECT_FALSE(Poll().Contains(hevErrFraming));
}

TEST_F(HmCustomCommConnectionTest, AFloodOverTheReceiveQueueIsSeenByThePoll) {
  comm_.SetReceiveBufferSize(16);
  ASSERT_EQ(comm_.Open(), 0);
  device_->Feed(std::string(64, 'f'));
  const THmCommEvents events = Poll();
  EXPECT_TRUE(events.Contains(hevErrReceiveOver));
  EXPECT_TRUE(events.Contains(hevError));
  EXPECT_TRUE(events.Contains(hevReceive));
  char buffer[64];
  // Of the 64 bytes the queue of 16 kept the first it could hold, so 48 are gone although the read
  // itself succeeds.
  EXPECT_EQ(comm_.Receive(buffer, 64), 16);  // what the queue held; the rest was lost
}

TEST_F(HmCustomCommConnectionTest, ACollectedWriteIsSentOnceTheQueueIsEmpty) {
  comm_.SetOverlapped(true);
  ASSERT_EQ(comm_.Open(), 0);
  // With no room on the device the write cannot finish, which keeps it pending for the checks that
  // follow.
  device_->SetWriteCapacity(0);
  EXPECT_EQ(comm_.WritePort("data", 4), 0);
  EXPECT_TRUE(comm_.SendPending());
  EXPECT_FALSE(Poll().Contains(hevSent));  // still queued
  device_->SetWriteCapacity(os::SimulatedSerialDevice::kUnlimited);
  // The device drains the queue in its own time, so polling has to be repeated. hevSent shows up
  // in one poll only, and the wait ends with the poll that sees it.
  ASSERT_TRUE(Eventually([&] {
    THmCommEvents events;
    comm_.CheckStatus(events);
    return events.Contains(hevSent);
  }));
  // The count is still there to be collected after the poll has announced the end of the write.
  EXPECT_EQ(comm_.GetPendingResult(hcdSend, true), 4);
  EXPECT_FALSE(Poll().Contains(hevSent));
}

TEST_F(HmCustomCommConnectionTest, FailedStatusReads) {
  ASSERT_EQ(comm_.Open(), 0);
  device_->SetModemStatus(MS_DSR_ON);
  device_->FailCall(os::SimulatedCall::kModemStatus, ERROR_GEN_FAILURE, 1);
  THmCommEvents events;
  // The modem lines cannot be read: reported, and the lines count as off.
  EXPECT_EQ(comm_.CheckStatus(events), static_cast<std::int32_t>(ERROR_GEN_FAILURE));
  EXPECT_EQ(reports_, (std::vector<Report>{{hcaOther, ERROR_GEN_FAILURE}}));
  // Only XOn was remembered from Open. With DSR counted as off because of the failure, nothing
  // differs; the next poll reads the line and then reports it as a change.
  EXPECT_TRUE(events.Empty());
  EXPECT_EQ(Poll(), THmCommEvents{hevDsr});
  // The queue status cannot be read: not reported, no queue events, and XOn counts as off.
  device_->Feed("x");
  device_->FailCall(os::SimulatedCall::kClearError, ERROR_GEN_FAILURE, 1);
  EXPECT_EQ(comm_.CheckStatus(events), 0);
  // The queued byte gives no hevReceive, because the queue could not be looked at. XOn goes from
  // on to off and is therefore named as a change, while DSR, read separately, stays on.
  EXPECT_EQ(events, THmCommEvents{hevXOn});
  EXPECT_EQ(comm_.Signals(), THmCommEvents{hevDsr});
  EXPECT_EQ(reports_.size(), 1u);
}

}  // namespace
}  // namespace HmComm
