/*
 * Builds and takes down the surroundings of a main window test and moves files in and out of the
 * folder that stands for the executable's. The constructor creates the folders and sets the
 * process-wide overrides before it makes the application object; the destructor undoes this in the
 * opposite order. The file helpers take paths relative to ExeDir(), so a test can lay out settings
 * and captions before it shows the window.
 */
#include "MainWindowFixture.h"

#include <sys/stat.h>

#include "Files.h"
#include "platform/forms/application/application.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/sync/mutex.h"
#include "platform/os/text/codepage.h"

MainWindowTest::MainWindowTest() {
  std::filesystem::create_directory(ExeDir());
  std::filesystem::create_directory(dir_ / "runtime");
  ::chmod((dir_ / "runtime").c_str(), 0700);
  os::SetExecutablePathForTesting(ExePath());
  // Has to agree with the file name Lang/1252.ini that WriteStandardLangFile uses.
  os::SetAcpForTesting(1252);
  os::SetMutexFolderForTesting(dir_ / "runtime");
  scope_ = std::make_unique<os::ScopedDialogHost>(host_);
  app_ = std::make_unique<TApplication>();
  app_->SetTitle(u"SorixUpdater 140309");
}

MainWindowTest::~MainWindowTest() {
  app_.reset();
  // Globals outlast the fixture object, so a value left here would be seen by the next test in the
  // same process.
  VXFL_MAIN = nullptr;
  // Tests that close the handle themselves set it to null, which keeps it from being closed twice.
  if (InstanceMutex != nullptr) {
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
  }
  scope_.reset();
  os::SetMutexFolderForTesting(std::nullopt);
  os::SetAcpForTesting(std::nullopt);
  os::SetExecutablePathForTesting(std::nullopt);
}

UnicodeString MainWindowTest::ExePath() const {
  return os::FromUtf8((ExeDir() / "SorixUpdater").string());
}

void MainWindowTest::WriteUtf16(const std::string& relative, const std::u16string& text) const {
  WriteBytes(relative, testing_support::Utf16File(text));
}

void MainWindowTest::WriteBytes(const std::string& relative, const std::string& bytes) const {
  testing_support::WriteBytes(ExeDir() / relative, bytes);
}

std::string MainWindowTest::ReadBytes(const std::string& relative) const {
  return testing_support::ReadBytes(ExeDir() / relative);
}

bool MainWindowTest::Exists(const std::string& relative) const {
  return std::filesystem::exists(ExeDir() / relative);
}

void MainWindowTest::WriteStandardLangFile() const {
  // The doubled backslash in MesUpdateConfirm2 puts a backslash and an n into the file, not a line
  // end, which would cut the value in two.
  WriteUtf16("Lang/1252.ini",
             u"; captions of the main window\n"
             u"[VXFL_MAIN]\n"
             u"GB1=Port\n"
             u"GB2=Firmware file\n"
             u"B_SearchSorux=Search\n"
             u"B_Open=Update firmware...\n"
             u"B_About=About\n"
             u"OpenDialogTitle=Select the firmware file\n"
             u"OpenDialogFilter=Intel HEX files (*.hex)|*.hex|All files (*.*)|*.*\n"
             u"[Message]\n"
             u"MesLCPSPNotFound=lpcsp.exe was not found.\n"
             u"MesUpdateConfirm1=Rewrite the firmware?\n"
             u"MesUpdateConfirm2=Program this file?\\n%s\n"
             u"TitError=Error\n"
             u"TitConfirm=Confirm\n");
}
