// The serial terminal's window on a real pseudo-terminal behind dosdevices/com8: what the device
// sends shows in the view, a line goes out with its line end, and failures show in the status
// line without ending the program.
#include "TerminalWindow.h"

#include <gtest/gtest.h>

#include <memory>

#include "EventLoop.h"
#include "PtyPair.h"
#include "PtyPorts.h"
#include "platform/forms/application/application.h"

namespace {

using testing_support::PumpUntil;

class TerminalWindowTest : public ::testing::Test {
 protected:
  ~TerminalWindowTest() override { window_.reset(); }

  TApplication application_;
  testing_support::PtyPorts ports_{1, 8};
  testing_support::PtyPair& pty_ = ports_.Pair(8);
  std::unique_ptr<TerminalWindow> window_ = std::make_unique<TerminalWindow>();
};

TEST_F(TerminalWindowTest, WhatTheDeviceSendsShowsLineByLine) {
  window_->SetPortNumber(8);
  ASSERT_TRUE(window_->OpenPort()) << window_->StatusText().toStdString();
  pty_.MasterWrite("Synchronized\r\n");
  EXPECT_TRUE(PumpUntil([&] {
    return window_->ReceivedText() == QStringLiteral("Synchronized\n");
  })) << window_->ReceivedText().toStdString();
  EXPECT_TRUE(window_->CountersText().startsWith(QStringLiteral("Received 14 bytes")))
      << window_->CountersText().toStdString();
}

TEST_F(TerminalWindowTest, ALineGoesOutWithACarriageReturn) {
  window_->SetPortNumber(8);
  ASSERT_TRUE(window_->OpenPort()) << window_->StatusText().toStdString();
  window_->SendLine(QStringLiteral("hello \u00e9"));
  EXPECT_EQ(pty_.MasterRead(9), "hello \xc3\xa9\r");
  EXPECT_TRUE(PumpUntil([&] {
    return window_->CountersText().endsWith(QStringLiteral("sent 9 (0 waiting)"));
  })) << window_->CountersText().toStdString();
}

TEST_F(TerminalWindowTest, APortThatIsNotThereIsShownAndNothingOpens) {
  window_->SetPortNumber(9);  // no link and no device: the port does not exist
  EXPECT_FALSE(window_->OpenPort());
  EXPECT_FALSE(window_->IsOpen());
  EXPECT_TRUE(window_->StatusText().startsWith(QStringLiteral("Open failed")))
      << window_->StatusText().toStdString();
  window_->SendLine(QStringLiteral("x"));
  EXPECT_EQ(window_->StatusText(), QStringLiteral("Open a port first"));
}

TEST_F(TerminalWindowTest, TheDeviceGoingIsShownAndThePortStillCloses) {
  window_->SetPortNumber(8);
  ASSERT_TRUE(window_->OpenPort()) << window_->StatusText().toStdString();
  pty_.CloseMaster();
  EXPECT_TRUE(PumpUntil([&] { return window_->StatusText().contains(QStringLiteral("failed")); }))
      << window_->StatusText().toStdString();
  window_->ClosePort();
  EXPECT_FALSE(window_->IsOpen());
  EXPECT_EQ(window_->SignalsText(), QStringLiteral("Signals: port closed"));
}

// What was handed over but never went out is not counted as sent, nor as waiting once the port
// is closed: it is told as not sent.
TEST_F(TerminalWindowTest, BytesLeftWhenThePortClosesAreToldAsNotSent) {
  window_->SetPortNumber(8);
  ASSERT_TRUE(window_->OpenPort()) << window_->StatusText().toStdString();
  pty_.CloseMaster();  // the device goes
  EXPECT_TRUE(PumpUntil([&] { return window_->StatusText().contains(QStringLiteral("failed")); }))
      << window_->StatusText().toStdString();
  window_->SendLine(QStringLiteral("ab"));  // "ab" and CR: 3 bytes that cannot go out
  EXPECT_TRUE(PumpUntil([&] {
    return window_->CountersText().contains(QStringLiteral("(3 waiting)"));
  })) << window_->CountersText().toStdString();
  window_->ClosePort();
  EXPECT_FALSE(window_->IsOpen());
  EXPECT_EQ(window_->CountersText().toStdString(), "Received 0 bytes, sent 0 (3 not sent)");
}

}  // namespace
