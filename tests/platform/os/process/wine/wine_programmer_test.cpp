// The Windows programmer under Debian's real wine, started the way the tool starts it: Update.bat
// beside the tool, run by the batch runner that lies there, which starts lpcsp.exe (a Windows
// console stand-in built with mingw-w64) through wine in the tool's prefix. Behind the tool's
// dosdevices/com3 is a pseudo-terminal; every other port is pinned to nothing, so no test reaches
// a serial port of the machine.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ErrorText.h"
#include "FdIo.h"
#include "Files.h"
#include "Pipes.h"
#include "ScopedEnv.h"
#include "ScopedNullStdin.h"
#include "TempDir.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/process/process.h"
#include "platform/os/process/process_testing.h"
#include "platform/os/text/codepage.h"

namespace {

using testing_support::HandleForFd;
using testing_support::MakePipe;
using testing_support::ReadAllFrom;
using testing_support::ReadBytes;
using testing_support::ScopedEnv;
using testing_support::ScopedNullStdin;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace fs = std::filesystem;

constexpr char kMarker[] = "SORIX-WINE-MARKER";

// The device end of a pseudo-terminal: the test reads what the programmer wrote to the line.
class PseudoTerminal {
 public:
  PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    char name[256] = {};
    if (!master_.Valid() || ::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0 ||
        ::ptsname_r(master_.Get(), name, sizeof name) != 0) {
      return;
    }
    name_ = name;
    // The line end stays open, so that what was written survives the programmer's close.
    line_.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios raw{};
    if (line_.Valid() && ::tcgetattr(line_.Get(), &raw) == 0) {
      ::cfmakeraw(&raw);
      ::tcsetattr(line_.Get(), TCSANOW, &raw);
    }
  }
  const std::string& Name() const { return name_; }

  // Everything that arrived, waiting up to `ms` for more after the last byte.
  std::string Received(int ms = 1000) const {
    std::string out;
    pollfd fd{master_.Get(), POLLIN, 0};
    while (::poll(&fd, 1, ms) == 1 && (fd.revents & POLLIN) != 0) {
      char buffer[256];
      const ssize_t n = ::read(master_.Get(), buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  os::UniqueFd master_;
  os::UniqueFd line_;
  std::string name_;
};

class WineProgrammer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(terminal_.Name().empty());
    fs::create_directory(tool_dir_);
    fs::copy_file(BATCH_RUNNER, tool_dir_ + "/sorix-batchrun");  // its folder is the tool's
    fs::copy_file(WINE_STANDIN, tool_dir_ + "/lpcsp.exe");
    fs::create_directory(tool_dir_ + "/dosdevices");
    for (int n = 1; n <= 20; ++n) {
      fs::create_symlink(n == 3 ? terminal_.Name() : "not-connected",
                         tool_dir_ + "/dosdevices/com" + std::to_string(n));
    }
    fs::create_directory(firmware_dir_);
    WriteBytes(firmware_, std::string(1234, 'F'));
    os::SetExecutablePathForTesting(os::FromUtf8(tool_dir_ + "/SorixUpdater"));
    os::SetTerminalWindowsEnabledForTesting(false);
    os::SetAnsiCharsetForTesting("UTF-8");
  }
  void TearDown() override {
    os::SetExecutablePathForTesting(std::nullopt);
    os::SetTerminalWindowsEnabledForTesting(true);
    os::SetAnsiCharsetForTesting(std::nullopt);
  }

  struct Outcome {
    DWORD exit_code = 0xFFFFFFFF;
    std::string out;
  };

  // Writes Update.bat as the update launcher does for port `port` and runs it to its end.
  Outcome RunUpdate(int port) {
    const std::string batch = tool_dir_ + "/Update.bat";
    WriteBytes(batch, "@ECHO OFF\r\n\"" + tool_dir_ + "/lpcsp.exe\" \"" + firmware_ + "\" -P" +
                          std::to_string(port) + ":230400\r\nPAUSE\r\n");
    ScopedNullStdin null_stdin;
    auto out = MakePipe();
    STARTUPINFOW startup{};
    startup.cb = 68;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = HandleForFd(out.write.Release());
    startup.hStdError = startup.hStdOutput;
    std::u16string line = *os::QuoteProgramName(os::FromUtf8(batch));
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                                        NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &info);
    CloseHandle(startup.hStdOutput);
    Outcome outcome;
    if (!started) {
      ADD_FAILURE() << "cannot start Update.bat: " << testing_support::ErrorText(GetLastError());
      return outcome;
    }
    outcome.out = ReadAllFrom(out.read.Get());
    std::erase(outcome.out, '\r');  // a Windows console program ends its lines with CR LF
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    GetExitCodeProcess(info.hProcess, &outcome.exit_code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return outcome;
  }

  std::string Prefix() const { return std::string(SORIX_WINE_DATA) + "/sorixupdater/wine"; }

  TempDir dir_;
  std::string tool_dir_ = dir_ / "tool \u00C4";
  std::string firmware_dir_ = dir_ / "firmware & 100%";
  std::string firmware_ = firmware_dir_ + "/main \u00E4 1.hex";
  PseudoTerminal terminal_;
  ScopedEnv data_{"XDG_DATA_HOME", SORIX_WINE_DATA};
  ScopedEnv users_prefix_{"WINEPREFIX", dir_ / "users-prefix"};
};

TEST_F(WineProgrammer, OpensThePortTheToolChoseAndTheFirmwareFile) {
  const Outcome outcome = RunUpdate(3);
  const std::string received = terminal_.Received();

  EXPECT_EQ(outcome.exit_code, 0u) << outcome.out;
  EXPECT_NE(received.find(kMarker), std::string::npos) << "on the terminal: " << received;
  std::string windows_path = "Z:" + firmware_;
  for (char& c : windows_path) {
    c = c == '/' ? '\\' : c;
  }
  EXPECT_NE(outcome.out.find("firmware: " + windows_path + "\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("size: 1234\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("port: COM3 marker written"), std::string::npos) << outcome.out;
  EXPECT_FALSE(fs::exists(dir_ / "users-prefix")) << "the user's own prefix was touched";
  EXPECT_EQ(fs::read_symlink(Prefix() + "/sorixupdater-ports/com3"), fs::path(terminal_.Name()));
}

// A port the tool sees as absent is absent for the programmer too: wine's own fallback, the
// machine's /dev/ttyS(n-1), is never opened in its place.
TEST_F(WineProgrammer, AnAbsentPortStaysAbsent) {
  if (fs::exists("/dev/ttyS19")) {
    GTEST_SKIP() << "this machine has /dev/ttyS19, which a faulty pin would reach";
  }
  const Outcome outcome = RunUpdate(20);

  EXPECT_EQ(outcome.exit_code, 3u) << outcome.out;
  EXPECT_NE(outcome.out.find("size: 1234\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("port error "), std::string::npos) << outcome.out;
  EXPECT_EQ(terminal_.Received(200), "");
  EXPECT_EQ(fs::read_symlink(Prefix() + "/sorixupdater-ports/com20"), "not-connected");
}

}  // namespace
