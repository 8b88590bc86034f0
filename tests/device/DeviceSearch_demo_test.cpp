// A whole search run against the demo device program, as the demo folder lays it out: the
// program plays the device on a pseudo-terminal linked as dosdevices/com5, and every other port
// from COM1 to COM20 is pinned by a link that leads nowhere. The run uses the real clock: the
// device is another process and answers in its own time.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "ChildProgram.h"
#include "DeviceFixture.h"
#include "app/VXFL_MAIN.h"
#include "platform/os/core/clock.h"
#include "platform/os/core/handles.h"
#include "platform/os/shell/dialoghost.h"

namespace fs = std::filesystem;

namespace {

const char* const kDemoDevice = SORIX_DEMO_DEVICE_PATH;

class DemoDeviceSearchTest : public DeviceTest {
 protected:
  void PinPorts(int device_port) {
    for (int n = 1; n <= 20; ++n) {
      // The device's own entry starts dangling too: the program replaces it with its link.
      Link(n, (ExeDir() / "dosdevices" / ("absent-" + std::to_string(n))).string());
    }
    device_link_ = ExeDir() / "dosdevices" / ("com" + std::to_string(device_port));
  }

  fs::path device_link_;
};

TEST_F(DemoDeviceSearchTest, TheSearchFindsTheDemoDeviceOnCom5) {
  PinPorts(5);
  testing_support::Child device({kDemoDevice, "--link", device_link_.string()});
  // The link is the program's sign that it listens.
  ASSERT_TRUE(device.AwaitOutput("link ")) << device.ErrorsSoFar();
  ASSERT_TRUE(fs::is_symlink(device_link_));
  ASSERT_TRUE(fs::exists(device_link_));  // it leads to the terminal now

  TVXFL_MAIN* form = ShowMain();
  form->CB_COM->SetItemIndex(0);
  host_.AnswerMessageBox(IDYES);
  host_.AnswerMessageBox([](const ScriptedDialogHost::MessageBoxCall&) {
    EXPECT_EQ(os::FindHandle(ComHandle), nullptr);  // no port open while the result is shown
    return IDOK;
  });
  {
    os::ScopedClock real(os::RealClock());
    form->B_SearchSorux->click();
  }

  ASSERT_EQ(host_.MessageBoxes().size(), 2u);
  EXPECT_EQ(host_.MessageBoxes()[1].text, u"Found on COM5.\nSelected.");
  EXPECT_EQ(host_.MessageBoxes()[1].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(form->CB_COM->Text(), u"COM5");

  device.Signal(SIGTERM);
  const testing_support::ProgramResult result = device.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The device heard the probe and the closing carriage return, and answered.
  EXPECT_NE(result.out.find("received: \\x0D"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("answered: Synchronized\\x0D\\x0A"), std::string::npos) << result.out;
  // It pinned its link to nothing on the way out; the other entries are as they were.
  EXPECT_EQ(fs::read_symlink(device_link_), "not-connected");
  EXPECT_TRUE(fs::is_symlink(ExeDir() / "dosdevices/com6"));
}

TEST_F(DemoDeviceSearchTest, WithTheDeviceStoppedTheSearchFindsNothing) {
  PinPorts(5);
  {
    testing_support::Child device({kDemoDevice, "--link", device_link_.string()});
    ASSERT_TRUE(device.AwaitOutput("link ")) << device.ErrorsSoFar();
    device.Signal(SIGTERM);
    EXPECT_EQ(device.Wait().exit_code, 0);
  }
  TVXFL_MAIN* form = ShowMain();
  form->CB_COM->SetItemIndex(2);
  host_.AnswerMessageBox(IDYES);
  host_.AnswerMessageBox(IDOK);
  form->B_SearchSorux->click();
  ASSERT_EQ(host_.MessageBoxes().size(), 2u);
  EXPECT_EQ(host_.MessageBoxes()[1].text, kFailedText);
  EXPECT_EQ(form->CB_COM->ItemIndex(), 2);
  // No port opened: the device pinned its link to nothing, and the other entries lead nowhere.
  EXPECT_FALSE(fs::exists(device_link_));
  EXPECT_TRUE(clock_.Pauses().empty());
}

}  // namespace
