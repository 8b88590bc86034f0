// The whole road of a user, run by package_test.py as an ordinary user against the tree the Debian
// packages installed: the tool's own code with the installed executable's path, so that it finds
// the installed language files and batch runner and the user's store as the installed tool does.
// Only the message boxes are answered by script: the tool has no other way to be driven. Skipped
// when the installed tree is not given (SORIX_INSTALLED_EXE).
//
// The search finds the demo device on COM5; the update of SORIX_FIRMWARE writes Update.bat in the
// store and starts it (the programmer, from the store, reports on this process's standard output);
// closing the window saves the settings, with the found port, in the store (SORIX_STORE).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Files.h"
#include "ScriptedDialogHost.h"
#include "app/VXFL_MAIN.h"
#include "platform/forms/application.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/process/process.h"
#include "platform/os/shell/dialoghost.h"
#include "platform/os/text/ustring.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

TEST(InstalledRoad, SearchUpdateAndSettingsInTheStore) {
  const std::string exe = Env("SORIX_INSTALLED_EXE");
  if (exe.empty()) {
    GTEST_SKIP() << "run by package_test.py against an installed tree";
  }
  const std::string firmware = Env("SORIX_FIRMWARE");
  const std::string store = Env("SORIX_STORE");
  const std::string tool_dir = fs::path(exe).parent_path().string();
  os::SetExecutablePathForTesting(os::FromUtf8(exe));
  os::SetTerminalWindowsEnabledForTesting(false);  // the batch's output comes on ours

  ScriptedDialogHost host;
  const os::ScopedDialogHost scope(host);
  {
    TApplication application;
    application.SetTitle(u"SorixUpdater 140309");
    TVXFL_MAIN* form = nullptr;
    application.CreateForm(form);
    form->Show();

    host.AnswerMessageBox(IDYES);  // search the ports
    host.AnswerMessageBox(IDOK);   // the result
    form->B_SearchSorux->click();
    ASSERT_EQ(host.MessageBoxes().size(), 2u);
    EXPECT_NE(host.MessageBoxes()[1].text.find(u"COM5"), UnicodeString::npos)
        << os::ToUtf8(host.MessageBoxes()[1].text);
    EXPECT_EQ(form->CB_COM->Text(), u"COM5");

    host.AnswerMessageBox(IDYES);  // rewrite the firmware
    host.AnswerMessageBox(IDYES);  // this file
    form->StartUpdate(os::FromUtf8(firmware));
    ASSERT_EQ(host.MessageBoxes().size(), 4u) << os::ToUtf8(host.MessageBoxes().back().text);
    const std::string batch = testing_support::ReadBytes(store + "/Update.bat");
    EXPECT_NE(batch.find("\"" + tool_dir + "/lpcsp.exe\" \"" + firmware + "\" -P5:230400"),
              std::string::npos)
        << batch;
    EXPECT_FALSE(fs::exists(tool_dir + "/Update.bat"));

    form->Close();
  }
  const std::string settings = testing_support::ReadBytes(store + "/SorixUpdater.ini");
  EXPECT_NE(settings.find(testing_support::Utf16Bytes(u"ComPort=COM5", false)), std::string::npos);
  EXPECT_FALSE(fs::exists(tool_dir + "/SorixUpdater.ini"));
  if (InstanceMutex != nullptr) {
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
  }
  VXFL_MAIN = nullptr;
  os::SetExecutablePathForTesting(std::nullopt);
  os::SetTerminalWindowsEnabledForTesting(true);
}

}  // namespace
