// The port operations on a real pseudo-terminal behind dosdevices/com7 beside the executable:
// the line settings as the terminal holds them afterwards, the exclusive open, a write and a read,
// and the entries that lead nowhere useful. The test holds the master side (the "device") and one
// descriptor of its own on the terminal, opened before the port, to read the settings back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "DeviceFixture.h"
#include "Files.h"
#include "PtyPair.h"
#include "app/VXFL_MAIN.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/uniquefd.h"

namespace fs = std::filesystem;

namespace {

class PtyComPortTest : public DeviceTest {
 protected:
  void SetUp() override {
    Link(7, pty_.Terminal());
    form_ = ShowMain();
  }

  // The terminal hands the device's bytes on asynchronously: waits until n are waiting.
  void AwaitQueued(int n) const {
    int queued = 0;
    while (::ioctl(pty_.Observer(), TIOCINQ, &queued) == 0 && queued < n) {
      ::usleep(1000);
    }
    EXPECT_EQ(queued, n);
  }

  testing_support::PtyPair pty_;
  TVXFL_MAIN* form_ = nullptr;
};

TEST_F(PtyComPortTest, OpenAppliesBaud230400With8DataBitsNoParityAndOneStopBit) {
  // A line left at other settings by whoever used it last.
  termios2 t = pty_.Settings();
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | CSIZE);
  t.c_cflag |= B9600 | CS7 | PARENB | PARODD | CSTOPB;
  ASSERT_TRUE(pty_.SetSettings(t)) << std::strerror(errno);
  ASSERT_EQ(pty_.Settings().c_ospeed, 9600u);

  ASSERT_TRUE(form_->OpenComPort(u"COM7"));
  const termios2 applied = pty_.Settings();
  EXPECT_EQ(applied.c_ospeed, 230400u);
  EXPECT_EQ(applied.c_ispeed, 230400u);
  EXPECT_EQ(applied.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(applied.c_cflag & (PARENB | PARODD | CSTOPB), 0u);
  EXPECT_EQ(applied.c_cflag & CRTSCTS, 0u);  // no flow control: the probe always goes out
  EXPECT_EQ(applied.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(applied.c_lflag & (ICANON | ECHO), 0u);  // raw: no echo of the probe
  EXPECT_TRUE(form_->CloseComPort());
}

TEST_F(PtyComPortTest, TheOpenIsExclusive) {
  ASSERT_TRUE(form_->OpenComPort(u"COM7"));
  HANDLE first = ComHandle;
  EXPECT_FALSE(form_->OpenComPort(u"COM7"));
  EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
  ComHandle = first;
  EXPECT_TRUE(form_->CloseComPort());
  // Closed, it is free again.
  ASSERT_TRUE(form_->OpenComPort(u"COM7"));
  EXPECT_TRUE(form_->CloseComPort());
}

TEST_F(PtyComPortTest, AnotherProgramsLockKeepsThePortFromOpening) {
  // The lock that an open by another program holds: one of its own open file descriptions.
  os::UniqueFd other(::open(pty_.Terminal().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(other.Valid());
  ASSERT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(form_->OpenComPort(u"COM7"));
  EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
  other.Reset();
  ASSERT_TRUE(form_->OpenComPort(u"COM7"));
  EXPECT_TRUE(form_->CloseComPort());
}

TEST_F(PtyComPortTest, AWriteReachesTheDeviceAndItsAnswerIsRead) {
  ASSERT_TRUE(form_->OpenComPort(u"COM7"));
  form_->SendComText("\r");
  EXPECT_EQ(pty_.MasterRead(1), "\r");
  EXPECT_EQ(form_->ReceiveComText(), "");  // nothing yet: back at once

  const std::string answer = "Synchronized\r\n\x80\xFF";
  pty_.MasterWrite(answer);
  // The port reads with error marks on: the terminal holds the 0xFF doubled until it is read.
  AwaitQueued(static_cast<int>(answer.size()) + 1);
  EXPECT_EQ(form_->ReceiveComText(), answer);
  EXPECT_EQ(form_->ReceiveComText(), "");
  EXPECT_EQ(clock_.Pauses(), (std::vector<DWORD>{100, 100}));
  EXPECT_TRUE(form_->CloseComPort());
  EXPECT_FALSE(form_->CloseComPort());
}

TEST_F(PtyComPortTest, AVanishedDeviceFailsQuietlyAndThePortStillCloses) {
  ASSERT_TRUE(form_->OpenComPort(u"COM7"));
  // The device goes: its side of the line closes (an adapter pulled out hangs the line up too).
  pty_.CloseMaster();
  form_->SendComText("\r");
  EXPECT_EQ(form_->ReceiveComText(), "");
  EXPECT_TRUE(form_->CloseComPort());
  EXPECT_EQ(ComHandle, nullptr);

  // And its node goes between two calls: the entry now leads nowhere.
  pty_.CloseObserver();
  fs::remove(ExeDir() / "dosdevices/com7");
  fs::create_symlink("/dev/pts/sorix-gone", ExeDir() / "dosdevices/com7");
  EXPECT_FALSE(form_->OpenComPort(u"COM7"));
  EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(host_.MessageBoxes().empty());
}

TEST_F(PtyComPortTest, EntriesThatLeadToNoTerminalDoNotOpen) {
  const fs::path file = ExeDir() / "not-a-port";
  std::ofstream(file) << "Synchronized\r\n";
  Link(8, (ExeDir() / "dosdevices/missing").string());  // dangling
  Link(9, file.string());                               // a regular file
  Link(10, "/dev/null");                                // a device that is no terminal
  Link(11, ExeDir().string());                          // a folder
  std::ofstream(ExeDir() / "dosdevices/com12") << "x";  // a file in the link's place
  for (const char16_t* port : {u"COM8", u"COM9", u"COM10", u"COM11", u"COM12", u"COM13"}) {
    SCOPED_TRACE(os::ToUtf8(port));
    EXPECT_FALSE(form_->OpenComPort(port));
    EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
  }
  // The file behind the link is left as it was.
  EXPECT_EQ(testing_support::ReadBytes(file), "Synchronized\r\n");
}

}  // namespace
