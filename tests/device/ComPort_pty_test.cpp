// The port operations on a real pseudo-terminal behind dosdevices/com7 beside the executable:
// the line settings as the terminal holds them afterwards, the exclusive open, a write and a read,
// and the entries that lead nowhere useful. The test holds the master side (the "device") and one
// descriptor of its own on the terminal, opened before the port, to read the settings back.
// The kernel's termios2: the port sets its rate as a number (BOTHER), which glibc's termios of
// this release cannot read back.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "DeviceFixture.h"
#include "app/VXFL_MAIN.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/uniquefd.h"

namespace fs = std::filesystem;

namespace {

class PtyComPortTest : public DeviceTest {
 protected:
  void SetUp() override {
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master_.Valid()) << std::strerror(errno);
    ASSERT_EQ(::grantpt(master_.Get()), 0);
    ASSERT_EQ(::unlockpt(master_.Get()), 0);
    char name[128];
    ASSERT_EQ(::ptsname_r(master_.Get(), name, sizeof(name)), 0);
    terminal_ = name;
    observer_.Reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(observer_.Valid()) << std::strerror(errno);
    Link(7, terminal_);
    form_ = ShowMain();
  }

  termios2 Settings() const {
    termios2 t{};
    EXPECT_EQ(::ioctl(observer_.Get(), TCGETS2, &t), 0) << std::strerror(errno);
    return t;
  }

  // What the device side received: exactly count bytes (the master blocks until they come).
  std::string MasterRead(std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
      char buffer[64];
      const ssize_t n =
          ::read(master_.Get(), buffer, std::min(sizeof(buffer), count - bytes.size()));
      if (n <= 0) {
        ADD_FAILURE() << "master read: " << std::strerror(errno);
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  // The terminal hands the device's bytes on asynchronously: waits until n are waiting.
  void AwaitQueued(int n) const {
    int queued = 0;
    while (::ioctl(observer_.Get(), TIOCINQ, &queued) == 0 && queued < n) {
      ::usleep(1000);
    }
    EXPECT_EQ(queued, n);
  }

  os::UniqueFd master_;
  os::UniqueFd observer_;
  std::string terminal_;
  TVXFL_MAIN* form_ = nullptr;
};

TEST_F(PtyComPortTest, OpenAppliesBaud230400With8DataBitsNoParityAndOneStopBit) {
  // A line left at other settings by whoever used it last.
  termios2 t = Settings();
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | CSIZE);
  t.c_cflag |= B9600 | CS7 | PARENB | PARODD | CSTOPB;
  ASSERT_EQ(::ioctl(observer_.Get(), TCSETS2, &t), 0) << std::strerror(errno);
  ASSERT_EQ(Settings().c_ospeed, 9600u);

  ASSERT_TRUE(form_->OpenComPort(u"COM7"));
  const termios2 applied = Settings();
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
  os::UniqueFd other(::open(terminal_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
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
  EXPECT_EQ(MasterRead(1), "\r");
  EXPECT_EQ(form_->ReceiveComText(), "");  // nothing yet: back at once

  const std::string answer = "Synchronized\r\n\x80\xFF";
  ASSERT_EQ(::write(master_.Get(), answer.data(), answer.size()),
            static_cast<ssize_t>(answer.size()));
  AwaitQueued(static_cast<int>(answer.size()));
  EXPECT_EQ(form_->ReceiveComText(), answer);
  EXPECT_EQ(form_->ReceiveComText(), "");
  EXPECT_EQ(clock_.Pauses(), (std::vector<DWORD>{100, 100}));
  EXPECT_TRUE(form_->CloseComPort());
  EXPECT_FALSE(form_->CloseComPort());
}

TEST_F(PtyComPortTest, AVanishedDeviceFailsQuietlyAndThePortStillCloses) {
  ASSERT_TRUE(form_->OpenComPort(u"COM7"));
  // The device goes: its side of the line closes (an adapter pulled out hangs the line up too).
  master_.Reset();
  form_->SendComText("\r");
  EXPECT_EQ(form_->ReceiveComText(), "");
  EXPECT_TRUE(form_->CloseComPort());
  EXPECT_EQ(ComHandle, nullptr);

  // And its node goes between two calls: the entry now leads nowhere.
  observer_.Reset();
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
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "Synchronized\r\n");
}

}  // namespace
