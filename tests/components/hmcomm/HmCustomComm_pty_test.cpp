// THmCustomComm on a real pseudo-terminal behind dosdevices/com7 beside the (pretended)
// executable: the line settings as the terminal holds them after Open, bytes both ways, an
// overlapped read that goes pending and is collected, a purge that aborts one, and a break.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "PtyPair.h"
#include "PtyPorts.h"
#include "components/hmcomm/HmCustomComm.h"

namespace HmComm {
namespace {

constexpr int kPort = 7;

class HmCustomCommPtyTest : public ::testing::Test {
 protected:
  HmCustomCommPtyTest() {
    comm_.SetPortNumber(kPort);
    comm_.SetOnError([this](TObject*, THmCommErrorAt, std::int32_t error, bool& raise) {
      ADD_FAILURE() << "reported " << error;
      raise = false;
    });
  }
  ~HmCustomCommPtyTest() override { comm_.Close(); }

  testing_support::PtyPorts ports_{1, kPort};
  testing_support::PtyPair& pty_ = ports_.Pair(kPort);
  THmCustomComm comm_{nullptr};
};

TEST_F(HmCustomCommPtyTest, OpenPutsTheSettingsOnTheLine) {
  comm_.SetBaudRate(57600);
  comm_.SetByteSize(hbs8Bits);
  comm_.SetParityBit(hpbEven);
  comm_.SetStopBit(hsb2StopBits);
  ASSERT_EQ(comm_.Open(), 0);
  const termios2 line = pty_.Settings();
  EXPECT_EQ(line.c_ospeed, 57600u);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_NE(line.c_cflag & CSTOPB, 0u);
  // A pseudo-terminal always runs 8 bits without parity; the port keeps what was asked.
  EXPECT_EQ(line.c_cflag & CRTSCTS, 0u);
  DCB port{};
  ASSERT_EQ(comm_.GetPortState(port), 0);
  EXPECT_EQ(port.BaudRate, 57600u);
  EXPECT_EQ(port.Parity, EVENPARITY);
  // A change while open goes to the line at once; a preset switches on RTS/CTS.
  comm_.SetBaudRate(9600);
  comm_.SetFlowControl(hfcHardware);
  EXPECT_EQ(pty_.Settings().c_ospeed, 9600u);
  EXPECT_NE(pty_.Settings().c_cflag & CRTSCTS, 0u);
}

TEST_F(HmCustomCommPtyTest, BytesGoBothWays) {
  comm_.SetReceiveIntervalTimeout(0);
  comm_.SetReceiveTimeoutConstant(5000);  // a read waits for its count, at most 5 s
  ASSERT_EQ(comm_.Open(), 0);
  EXPECT_EQ(comm_.Send("hello", 5), 5);
  EXPECT_EQ(pty_.MasterRead(5), "hello");
  pty_.MasterWrite("world");
  char buffer[5];
  EXPECT_EQ(comm_.Receive(buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(comm_.TransmitChar('!'), 0);
  EXPECT_EQ(pty_.MasterRead(1), "!");
}

TEST_F(HmCustomCommPtyTest, BytesSentBeforeACloseAllArrive) {
  // Open, send, close at once; the far end reads only after the port has gone.
  comm_.SetBaudRate(115200);
  comm_.SetByteSize(hbs8Bits);
  ASSERT_EQ(comm_.Open(), 0);
  EXPECT_EQ(comm_.Send("hello\r\n", 7), 7);
  comm_.Close();
  // A mark behind them from the terminal side: what arrives before it is all that will.
  ASSERT_EQ(::write(pty_.Observer(), "|", 1), 1);
  std::string got;
  while (got.empty() || got.back() != '|') {
    got += pty_.MasterRead(1);
  }
  EXPECT_EQ(got, "hello\r\n|");
}

TEST_F(HmCustomCommPtyTest, AnOverlappedReadGoesPendingAndIsCollected) {
  comm_.SetOverlapped(true);
  comm_.SetReceiveIntervalTimeout(0);  // wait for the whole count
  ASSERT_EQ(comm_.Open(), 0);
  char buffer[3];
  EXPECT_EQ(comm_.ReadPort(buffer, 3), 0);
  EXPECT_TRUE(comm_.ReceivePending());
  EXPECT_EQ(comm_.GetPendingResult(hcdReceive, false), 0);
  EXPECT_TRUE(comm_.ReceivePending());
  pty_.MasterWrite("abc");
  EXPECT_EQ(comm_.GetPendingResult(hcdReceive, true), 3);
  EXPECT_FALSE(comm_.ReceivePending());
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST_F(HmCustomCommPtyTest, APurgeAbortsAPendingRead) {
  comm_.SetOverlapped(true);
  comm_.SetReceiveIntervalTimeout(0);
  ASSERT_EQ(comm_.Open(), 0);
  char first[4];
  ASSERT_EQ(comm_.ReadPort(first, 4), 0);
  ASSERT_TRUE(comm_.ReceivePending());
  EXPECT_EQ(comm_.Purge(), 0);
  EXPECT_FALSE(comm_.ReceivePending());
  // The aborted read took nothing: a new one gets the next bytes whole.
  char second[4];
  EXPECT_EQ(comm_.ReadPort(second, 4), 0);
  pty_.MasterWrite("next");
  EXPECT_EQ(comm_.GetPendingResult(hcdReceive, true), 4);
  EXPECT_EQ(std::string(second, 4), "next");
}

TEST_F(HmCustomCommPtyTest, ABreakStartsAndEnds) {
  ASSERT_EQ(comm_.Open(), 0);
  comm_.SetBreakState(true);
  EXPECT_TRUE(comm_.BreakState());
  comm_.SetBreakState(false);
  EXPECT_FALSE(comm_.BreakState());
}

TEST_F(HmCustomCommPtyTest, APseudoTerminalHasNoModemLinesAndNoLineErrors) {
  ASSERT_EQ(comm_.Open(), 0);
  THmCommEvents events;
  EXPECT_EQ(comm_.CheckStatus(events), 0);
  EXPECT_TRUE(events.Empty());
  EXPECT_EQ(comm_.Signals(), THmCommEvents{hevXOn});
}

}  // namespace
}  // namespace HmComm
