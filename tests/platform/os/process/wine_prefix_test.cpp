// The tool's own wine prefix without wine: where it lies, how its COM links follow the tool's port
// resolution, how it is created (with a helper that plays wine), and how file arguments are handed
// to a Windows program. The same road under Debian's real wine is in wine/.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ErrorText.h"
#include "Files.h"
#include "ScopedEnv.h"
#include "ScopedHooks.h"
#include "TempDir.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/process/process.h"
#include "platform/os/process/wine_launch.h"
#include "platform/os/process/wine_prefix.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/serial_simulated.h"
#include "platform/os/text/codepage.h"

namespace {

using testing_support::ReadBytes;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace fs = std::filesystem;

const std::string kFakeWine = FAKE_WINE;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

// An absolute path as a Windows program under wine is given it.
std::string OnDriveZ(std::string path) {
  for (char& c : path) {
    c = c == '/' ? '\\' : c;
  }
  return "Z:" + path;
}

std::string LinkOf(const std::string& path) {
  std::error_code ec;
  return fs::read_symlink(path, ec).string();
}

TEST(ToolWinePrefix, LiesInTheUsersDataFolder) {
  struct Case {
    std::optional<std::string> data_home;
    std::optional<std::string> home;
    std::string expected;
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/sorixupdater/wine"},
      {"/x/data/", "/home/u", "/x/data/sorixupdater/wine"},
      {std::nullopt, "/home/u", "/home/u/.local/share/sorixupdater/wine"},
      {"", "/home/u", "/home/u/.local/share/sorixupdater/wine"},
      {"relative/data", "/home/u", "/home/u/.local/share/sorixupdater/wine"},  // only absolute
  };
  for (const auto& c : cases) {
    ScopedEnv data("XDG_DATA_HOME", c.data_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(os::ToolWinePrefix(), c.expected) << c.data_home.value_or("(unset)");
  }
}

TEST(ToolWinePrefix, RegistryPinsComOneToTwentyToItsOwnLinks) {
  const std::string text = os::WinePortsRegistryFile();
  EXPECT_TRUE(
      text.starts_with("Windows Registry Editor Version "
                       "5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n"))
      << text;
  for (unsigned n = 1; n <= 20; ++n) {
    const std::string entry = "\"COM" + std::to_string(n) + "\"=\"../sorixupdater-ports/com" +
                              std::to_string(n) + "\"\r\n";
    EXPECT_NE(text.find(entry), std::string::npos) << entry;
  }
  EXPECT_EQ(text.find("COM21"), std::string::npos);
  EXPECT_EQ(text.find("\n\n", 40), std::string::npos) << "every line ends in CR LF";
}

TEST(WindowsPathArgument, AbsolutePathsGoOnDriveZ) {
  TempDir dir;
  WriteBytes(dir / "fw 1.hex", ":00000001FF\r\n");
  struct Case {
    std::string argument;
    std::string expected;
  };
  const Case cases[] = {
      {dir / "fw 1.hex", OnDriveZ(dir / "fw 1.hex")},
      {dir / "not yet.hex", OnDriveZ(dir / "not yet.hex")},  // missing, in an existing folder
      {dir.Path(), OnDriveZ(dir.Path())},
      {"/tmp", "Z:\\tmp"},
      {dir / "gone/fw.hex", dir / "gone/fw.hex"},  // no such folder: not taken for a path
      {"/S", "/S"},                                // Windows switches stay
      {"/P3", "/P3"},
      {"/", "/"},
      {"//server/share", "//server/share"},
      {dir / "back\\slash.hex", dir / "back\\slash.hex"},  // not expressible on drive Z:
      {"-P3:230400", "-P3:230400"},
      {"fw.hex", "fw.hex"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::WindowsPathArgument(c.argument), c.expected) << c.argument;
  }
}

// A machine with two USB serial adapters, the second of which has just gone.
class TwoAdapters : public os::SerialDeviceListing {
 public:
  explicit TwoAdapters(std::string dir) : dir_(std::move(dir)) {}
  std::vector<os::TtyEntry> ListTtys() override {
    std::vector<os::TtyEntry> entries;
    for (const char* name : {"ttyUSB0", "ttyUSB1"}) {
      os::TtyEntry entry;
      entry.name = name;
      entry.device_path = dir_ + "/" + name;
      entry.node_present = true;
      entries.push_back(entry);
    }
    return entries;
  }

 private:
  std::string dir_;
};

class WinePrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tool_dir_ / "dosdevices");
    os::SetExecutablePathForTesting(os::FromUtf8(tool_dir_ / "SorixUpdater"));
  }
  void TearDown() override { os::SetExecutablePathForTesting(std::nullopt); }

  std::string Prefix() const { return dir_ / "data/sorixupdater/wine"; }
  std::string Port(const std::string& name) const {
    return Prefix() + "/sorixupdater-ports/" + name;
  }
  std::string DosDevice(const std::string& name) const { return Prefix() + "/dosdevices/" + name; }

  TempDir dir_;
  TempDir tool_dir_{"tool"};
  TwoAdapters machine_{dir_.Path()};
  os::ScopedSerialDeviceListing listing_{machine_};
};

TEST_F(WinePrefixTest, PortLinksFollowTheToolsResolution) {
  WriteBytes(dir_ / "ttyUSB0", "");  // present; ttyUSB1 is listed but its node has gone
  WriteBytes(dir_ / "device3", "");
  fs::create_symlink(dir_ / "device3", tool_dir_ / "dosdevices/com3");
  fs::create_symlink("not-connected", tool_dir_ / "dosdevices/com4");  // pinned to nothing
  os::ScopedSimulatedDevice simulated(5);                              // lives in this process only
  // What wine leaves behind: its device manager's link to the machine's first port, and a file
  // where the folder for absent ports belongs.
  fs::create_directories(Prefix() + "/dosdevices");
  fs::create_directories(Prefix() + "/sorixupdater-ports");
  fs::create_symlink("/dev/ttyS0", DosDevice("com1"));
  WriteBytes(Port("not-connected"), "stray");

  ASSERT_EQ(os::PinWinePorts(Prefix()), ERROR_SUCCESS);

  EXPECT_EQ(LinkOf(Port("com1")), fs::canonical(dir_ / "ttyUSB0").string());
  EXPECT_EQ(LinkOf(Port("com2")), "not-connected");  // the adapter has gone
  EXPECT_EQ(LinkOf(Port("com3")), fs::canonical(dir_ / "device3").string());
  for (const char* absent : {"com4", "com5", "com6", "com20"}) {
    EXPECT_EQ(LinkOf(Port(absent)), "not-connected") << absent;
  }
  for (unsigned n = 1; n <= 20; ++n) {
    const std::string name = "com" + std::to_string(n);
    EXPECT_EQ(LinkOf(DosDevice(name)), "../sorixupdater-ports/" + name);
    // Wine opens /dev/ttyS(n-1) in place of a link that leads nowhere: every link leads somewhere.
    struct stat st {};
    EXPECT_EQ(::stat(DosDevice(name).c_str(), &st), 0) << name;
  }
  EXPECT_TRUE(fs::is_directory(Port("not-connected")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(DosDevice("com21"))));
  EXPECT_EQ(LinkOf(DosDevice("z:")), "/");

  // The next start follows the tool's links as they are then.
  fs::remove(tool_dir_ / "dosdevices/com3");
  fs::create_symlink("not-connected", tool_dir_ / "dosdevices/com3");
  fs::remove(tool_dir_ / "dosdevices/com4");
  fs::create_symlink(dir_ / "device3", tool_dir_ / "dosdevices/com4");
  ASSERT_EQ(os::PinWinePorts(Prefix()), ERROR_SUCCESS);
  EXPECT_EQ(LinkOf(Port("com3")), "not-connected");
  EXPECT_EQ(LinkOf(Port("com4")), fs::canonical(dir_ / "device3").string());
}

// The prefix made by a helper that plays wine (no wineserver: nothing to wait for), in a data
// folder of the test's, with a display and a prefix of the user's own in the environment.
class WineStartTest : public WinePrefixTest {
 protected:
  WineStartTest() { fs::create_symlink(kFakeWine, wine_); }

  TempDir bin_{"bin"};
  std::string wine_ = bin_ / "wine";
  std::string log_ = dir_ / "wine.log";
  ScopedEnv path_{"PATH", bin_.Path()};
  ScopedEnv fake_log_{"SORIX_FAKE_WINE_LOG", log_};
  ScopedEnv data_{"XDG_DATA_HOME", dir_ / "data"};
  ScopedEnv display_{"DISPLAY", ":99"};
  ScopedEnv users_prefix_{"WINEPREFIX", dir_ / "users-prefix"};
  ScopedEnv debug_{"WINEDEBUG", std::nullopt};
  ScopedEnv overrides_{"WINEDLLOVERRIDES", std::nullopt};
};

TEST_F(WineStartTest, CreatedOnceWithoutDisplayAndLeavesTheUsersPrefixAlone) {
  ASSERT_EQ(os::PrepareWinePrefix(wine_, Prefix()), ERROR_SUCCESS);
  const std::string quiet =
      "|WINEPREFIX=" + Prefix() +
      "|WINEDEBUG=-all|WINEDLLOVERRIDES=mscoree,mshtml=|DISPLAY=-|cwd=" + Prefix();
  EXPECT_EQ(Lines(ReadBytes(log_)), (std::vector<std::string>{
                                        "wineboot --init" + quiet,
                                        "reg import sorixupdater-ports.reg" + quiet,
                                    }));
  EXPECT_EQ(ReadBytes(Prefix() + "/system.reg"), os::WinePortsRegistryFile());
  EXPECT_EQ(LinkOf(DosDevice("com1")), "../sorixupdater-ports/com1");
  EXPECT_FALSE(fs::exists(dir_ / "users-prefix"));
  for (const std::string& folder : {dir_ / "data/sorixupdater", Prefix()}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }

  // Created once: a later start only sets the links.
  fs::remove(DosDevice("com1"));
  fs::create_symlink("/dev/ttyS0", DosDevice("com1"));
  ASSERT_EQ(os::PrepareWinePrefix(wine_, Prefix()), ERROR_SUCCESS);
  EXPECT_EQ(Lines(ReadBytes(log_)).size(), 2u);
  EXPECT_EQ(LinkOf(DosDevice("com1")), "../sorixupdater-ports/com1");
}

TEST_F(WineStartTest, AFailedStepIsReportedAndRepeatedOnTheNextStart) {
  {
    ScopedEnv fail("SORIX_FAKE_WINE_FAIL", "reg");
    EXPECT_EQ(os::PrepareWinePrefix(wine_, Prefix()), static_cast<DWORD>(ERROR_GEN_FAILURE));
  }
  EXPECT_EQ(Lines(ReadBytes(log_)).size(), 2u);
  ASSERT_EQ(os::PrepareWinePrefix(wine_, Prefix()), ERROR_SUCCESS);
  const auto lines = Lines(ReadBytes(log_));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[2].starts_with("wineboot --init|")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("reg import ")) << lines[3];

  EXPECT_EQ(os::PrepareWinePrefix(wine_, "relative/prefix"),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// CreateProcessW on a Windows program: wine in the tool's prefix, firmware path on drive Z:, the
// caller's display and wine settings kept for the program itself.
TEST_F(WineStartTest, WindowsProgramStartsInTheToolsPrefix) {
  testing_support::ScopedTerminalWindows terminal_windows(false);
  ScopedEnv debug("WINEDEBUG", "warn+comm");  // the user's own choice is kept for the program
  testing_support::ScopedAnsiCharset charset("UTF-8");

  const std::string programmer = tool_dir_ / "lpcsp.exe";
  WriteBytes(programmer, std::string("MZ\x90\0", 4));
  const std::string firmware = dir_ / "fw \u00E4.hex";
  WriteBytes(firmware, ":00000001FF\r\n");
  std::u16string line = os::FromUtf8("\"" + programmer + "\" \"" + firmware + "\" -P3:230400");
  STARTUPINFOW startup{};
  startup.cb = 68;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &info))
      << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);

  const auto lines = Lines(ReadBytes(log_));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], programmer + " " + OnDriveZ(firmware) + " -P3:230400|WINEPREFIX=" + Prefix() +
                          "|WINEDEBUG=warn+comm|WINEDLLOVERRIDES=mscoree,mshtml=|DISPLAY=:99|cwd=" +
                          fs::current_path().string());
  EXPECT_FALSE(fs::exists(dir_ / "users-prefix"));
}

}  // namespace
