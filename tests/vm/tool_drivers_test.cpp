// The tool, offscreen, on real kernel drivers inside the test guest: the device search probes a
// UART whose far end stays silent, leaves it as it was, and finds the device that answers on the
// CDC-ACM port (the demo device's responder playing the device on the gadget's side); the update
// road then starts a stand-in programmer that writes the firmware to the port the search found.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "DeviceFixture.h"
#include "GuestPorts.h"
#include "Records.h"
#include "ScopedEnv.h"
#include "ScopedHooks.h"
#include "ScopedNullStdin.h"
#include "app/VXFL_MAIN.h"
#include "demo-device/device_responder.h"
#include "platform/os/core/clock.h"
#include "platform/os/core/handles.h"
#include "platform/os/process/process.h"
#include "platform/os/shell/dialoghost.h"

namespace fs = std::filesystem;

namespace {

// The demo device's answers, on the gadget's device side, until stopped.
class GadgetDevice {
 public:
  GadgetDevice() : fd_(vm_test::OpenFarEnd(vm_test::kAcm.far_end, 230400)) {
    if (fd_.Valid()) {
      thread_ = std::thread([this] { Run(); });
    }
  }
  ~GadgetDevice() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  GadgetDevice(const GadgetDevice&) = delete;
  GadgetDevice& operator=(const GadgetDevice&) = delete;

  bool Valid() const { return fd_.Valid(); }
  std::uint64_t Answered() const { return answered_.load(); }
  // Every byte the device side has received so far.
  std::string Received() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }

 private:
  void Run() {
    demo::DeviceResponder responder;
    char block[256];
    while (!stop_) {
      pollfd p{fd_.Get(), POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        const ssize_t n = ::read(fd_.Get(), block, sizeof block);
        if (n > 0) {
          responder.Receive(std::string_view(block, static_cast<std::size_t>(n)));
          std::lock_guard<std::mutex> guard(lock_);
          received_.append(block, static_cast<std::size_t>(n));
        }
      }
      if (!responder.Pending().empty()) {
        const ssize_t n =
            ::write(fd_.Get(), responder.Pending().data(), responder.Pending().size());
        if (n > 0) {
          responder.Sent(static_cast<std::size_t>(n));
        }
      }
      answered_ = responder.Answered();
    }
  }

  os::UniqueFd fd_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> answered_{0};
  mutable std::mutex lock_;
  std::string received_;
  std::thread thread_;
};

termios2 SettingsOf(const char* node) {
  termios2 t{};
  const os::UniqueFd fd(::open(node, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  EXPECT_TRUE(fd.Valid()) << node;
  EXPECT_EQ(::ioctl(fd.Get(), TCGETS2, &t), 0);
  return t;
}

class ToolOnDriversTest : public DeviceTest {
 protected:
  void SetUp() override {
    SKIP_OUTSIDE_GUEST();
    DeviceTest::SetUp();
    // COM1: the silent UART; COM2: the CDC-ACM port; every other port leads nowhere.
    Link(1, vm_test::kSilentUart);
    Link(2, vm_test::kAcm.device);
    for (int n = 3; n <= 20; ++n) {
      Link(n, (ExeDir() / "dosdevices" / ("absent-" + std::to_string(n))).string());
    }
  }

  // Runs the device search from the silent UART on, answering its two boxes.
  void Search(TVXFL_MAIN* form) {
    form->CB_COM->SetItemIndex(0);
    host_.AnswerMessageBox(IDYES);
    host_.AnswerMessageBox(IDOK);
    os::ScopedClock real(os::RealClock());
    form->B_SearchSorux->click();
  }
};

TEST_F(ToolOnDriversTest, TheSearchPassesASilentUartAndFindsTheDeviceOnTheAcmPort) {
  // The port layer's open puts a tty in raw mode for good; what the search must not change is
  // what a port already used by it holds.
  {
    const HANDLE h = vm_test::OpenCom(1);
    ASSERT_NE(h, nullptr);
    CloseHandle(h);
  }
  const termios2 silent_before = SettingsOf(vm_test::kSilentUart);
  GadgetDevice device;
  ASSERT_TRUE(device.Valid());

  TVXFL_MAIN* form = ShowMain();
  Search(form);
  ASSERT_EQ(host_.MessageBoxes().size(), 2u);
  EXPECT_EQ(host_.MessageBoxes()[1].text, u"Found on COM2.\nSelected.");
  EXPECT_EQ(form->CB_COM->Text(), u"COM2");
  EXPECT_GE(device.Answered(), 1u);

  // The UART that did not answer is left with the settings it had.
  const termios2 silent_after = SettingsOf(vm_test::kSilentUart);
  EXPECT_EQ(silent_after.c_cflag, silent_before.c_cflag);
  EXPECT_EQ(silent_after.c_iflag, silent_before.c_iflag);
  EXPECT_EQ(silent_after.c_ospeed, silent_before.c_ospeed);
}

// The update road after the search: Update.bat starts the programmer with the port the search
// selected, and the programmer, opening that port by the same numbering, reaches the device.
TEST_F(ToolOnDriversTest, TheUpdateRoadProgramsThroughThePortTheSearchFound) {
  const fs::path record = ExeDir() / "programmer.txt";
  const testing_support::ScopedEnv record_env("SORIX_RECORD_FILE", record.string());
  const testing_support::ScopedNullStdin null_stdin;  // the batch file's PAUSE waits for no key
  // No terminal window for the batch file: its output goes where the test's goes.
  const testing_support::ScopedTerminalWindows no_windows(false);
  // The programmer is copied, so that its own folder holds the dosdevices links it numbers by.
  fs::copy_file(VM_PROGRAMMER_STANDIN, ExeDir() / "lpcsp.exe");
  fs::create_symlink(VM_BATCH_RUNNER, ExeDir() / "sorix-batchrun");
  const fs::path firmware = ExeDir() / "firmware.hex";
  const std::string hex = ":10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n";
  WriteBytes("firmware.hex", hex);
  GadgetDevice device;
  ASSERT_TRUE(device.Valid());

  TVXFL_MAIN* form = ShowMain();
  Search(form);
  ASSERT_EQ(form->CB_COM->Text(), u"COM2");
  host_.AnswerMessageBox(IDYES);
  host_.AnswerMessageBox(IDYES);
  const std::size_t before = device.Received().size();
  form->StartUpdate(os::FromUtf8(firmware.string()));

  // The batch runs on its own; its programmer tells what it did in one line.
  std::string line;
  ASSERT_TRUE(vm_test::Eventually([&] {
    line = ReadBytes("programmer.txt");
    return line.find('\n') != std::string::npos;
  })) << "the programmer never ran";
  EXPECT_EQ(line, "port=2 baud=230400 open=0 state=0 sent=" + std::to_string(hex.size()) + "\n");
  ASSERT_TRUE(vm_test::Eventually([&] { return device.Received().size() >= before + hex.size(); }))
      << device.Received().substr(before);
  EXPECT_EQ(device.Received().substr(before), hex) << "the device side got what was sent";
}

}  // namespace
