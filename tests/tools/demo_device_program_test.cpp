// The demo device as the tool meets it: a pseudo-terminal behind dosdevices/comn, opened with
// CreateFileW and probed with a carriage return.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "ErrorText.h"
#include "Files.h"
#include "TempDir.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comm.h"
#include "platform/os/serial/comname.h"
#include "platform/os/text/ustring.h"

namespace fs = std::filesystem;

namespace {

// Starts the demo device as a child process and uses its port through the Win32-style serial
// calls, as COM3. The fixture places the executable path in a temporary folder, and the device is
// told to make its link at dosdevices/com3 in that folder, which is where COM3 is looked up. A
// test waits for the "link " output before it touches the port, then ends the device with a signal
// and checks what is left at the link.
const char* const kProgram = SORIX_DEMO_DEVICE_PATH;

class DemoDeviceProgram : public ::testing::Test {
 protected:
  // COM3 is looked up in the dosdevices folder beside this path, so it has to be set before a test
  // opens or resolves the port.
  void SetUp() override { os::SetExecutablePathForTesting(os::FromUtf8(dir_ / "SorixUpdater")); }
  void TearDown() override { os::SetExecutablePathForTesting(std::nullopt); }
  fs::path Link() const { return dir_ / "dosdevices/com3"; }

  testing_support::TempDir dir_{"demo"};
  // Declared before pinned_, which refers to it: members are built in this order and destroyed in
  // reverse. The empty listing keeps the serial ports of the test machine out of the lookup.
  os::NoSerialDevices no_ports_;
  os::ScopedSerialDeviceListing pinned_{no_ports_};
};

TEST_F(DemoDeviceProgram, AnswersTheProbeAndUnpinsItsLinkOnTerm) {
  testing_support::Child device({kProgram, "--link", Link().string()});
  // The link is the device's sign that it listens.
  ASSERT_TRUE(device.AwaitOutput("link ")) << device.ErrorsSoFar();
  ASSERT_TRUE(fs::is_symlink(Link()));

  for (int round = 0; round < 2; ++round) {  // the device survives the port's close
    // Share mode 0 asks for the port exclusively, so the handle has to be closed at the end of a
    // round before the next round can open it.
    HANDLE h = CreateFileW(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << testing_support::ErrorText(GetLastError());
    // Filled from the port first, so that BuildCommDCBW changes a complete set of settings and not
    // a zeroed one.
    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    ASSERT_TRUE(BuildCommDCBW(u"baud=230400 parity=N data=8 stop=1", &dcb));
    ASSERT_TRUE(SetCommState(h, &dcb)) << testing_support::ErrorText(GetLastError());
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "\r", 1, &n, nullptr));
    // Exactly the length of the answer: 12 letters and CR LF. Asking for more could leave the read
    // waiting for bytes that do not come.
    std::string answer(14, '\0');
    ASSERT_TRUE(ReadFile(h, answer.data(), 14, &n, nullptr))
        << testing_support::ErrorText(GetLastError());
    EXPECT_EQ(answer, "Synchronized\r\n");
    // Only the carriage return is a probe; another byte is logged by the device but gets no
    // answer, so the input queue stays empty.
    ASSERT_TRUE(WriteFile(h, "x", 1, &n, nullptr));
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(h, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    EXPECT_TRUE(CloseHandle(h));
  }

  device.Signal(SIGTERM);
  const auto result = device.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // is_symlink looks at the link itself. The target "not-connected" is only a name that leads
  // nowhere, so a check that follows the link would report it as missing.
  ASSERT_TRUE(fs::is_symlink(Link())) << "the port must stay pinned";
  EXPECT_EQ(fs::read_symlink(Link()), "not-connected");
  EXPECT_NE(result.out.find("received: \\x0D"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("received: x"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("answered: Synchronized\\x0D\\x0A"), std::string::npos) << result.out;
}

TEST_F(DemoDeviceProgram, ReplacesAStaleLinkButNothingElse) {
  fs::create_directories(Link().parent_path());
  // A link whose target does not exist, as a device that was not stopped in order could leave it.
  fs::create_symlink(dir_ / "gone", Link());
  {
    testing_support::Child device({kProgram, "--link", Link().string()});
    ASSERT_TRUE(device.AwaitOutput("link ")) << device.ErrorsSoFar();
    EXPECT_NE(fs::read_symlink(Link()), dir_ / "gone");
    device.Signal(SIGINT);
    EXPECT_EQ(device.Wait().exit_code, 0);
    EXPECT_EQ(fs::read_symlink(Link()), "not-connected");
  }
  fs::remove(Link());
  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // the program starts.
  std::ofstream(Link()) << "keep me";
  const auto refused = testing_support::RunProgram({kProgram, "--link", Link().string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("is not a symbolic link"), std::string::npos) << refused.err;
  EXPECT_EQ(testing_support::ReadBytes(Link()), "keep me");
}

// A machine with serial ports of its own: once the device has stopped, COM3 is absent, and
// never the machine's third port.
class MachinePorts : public os::SerialDeviceListing {
 public:
  explicit MachinePorts(const fs::path& dir) : dir_(dir) {}
  std::vector<os::TtyEntry> ListTtys() override {
    std::vector<os::TtyEntry> entries;
    // The entries ttyUSB0 to ttyUSB3 stand for COM1 to COM4, so without the link COM3 would be
    // ttyUSB2. No such files are created; the entries only claim that their nodes are present.
    for (int n = 0; n < 4; ++n) {
      os::TtyEntry entry;
      entry.name = "ttyUSB" + std::to_string(n);
      entry.device_path = (dir_ / entry.name).string();
      entry.node_present = true;
      entries.push_back(entry);
    }
    return entries;
  }

 private:
  fs::path dir_;
};

TEST_F(DemoDeviceProgram, AStoppedDeviceLeavesItsPortAbsentNotTheMachines) {
  MachinePorts machine(dir_.Path());
  // Takes the place of the fixture's empty listing for this test. It is declared after machine, so
  // it goes before the object it refers to.
  os::ScopedSerialDeviceListing listing(machine);
  testing_support::Child device({kProgram, "--link", Link().string()});
  ASSERT_TRUE(device.AwaitOutput("link ")) << device.ErrorsSoFar();
  device.Signal(SIGTERM);
  ASSERT_EQ(device.Wait().exit_code, 0);

  os::ComPortTarget target;
  ASSERT_EQ(os::ResolveComPort(3, &target), ERROR_SUCCESS);
  // Resolving still succeeds, and yields the link and not ttyUSB2. The port is absent only when it
  // is opened, because the link leads nowhere.
  EXPECT_EQ(target.device_path, Link().string());
  // Cleared so that the error checked below has to come from this CreateFileW call.
  SetLastError(0);
  EXPECT_EQ(CreateFileW(u"\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(os::ResolveComPort(4, &target), ERROR_SUCCESS) << "the machine's ports are there";
  EXPECT_EQ(target.device_path, dir_ / "ttyUSB3");
}

TEST_F(DemoDeviceProgram, BadArguments) {
  // The first list names its type because the element type cannot be deduced from nested braces
  // alone. Wrong usage exits with 2, unlike the 1 for a link path that is refused.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--link"}, {"--link", ""}, {"--port", "3"}, {"extra"}}) {
    const auto result = testing_support::RunProgram(kProgram, args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("usage: sorix-demo-device"), std::string::npos) << result.err;
  }
}

}  // namespace
