#include "MainWindowFixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/sync/mutex.h"
#include "platform/os/text/codepage.h"

std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t c : text) {
    if (c == u'\n') {
      bytes += std::string("\r\0\n\0", 4);
      continue;
    }
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

MainWindowTest::MainWindowTest() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sorix-main-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  dir_ = pattern;
  std::filesystem::create_directory(ExeDir());
  std::filesystem::create_directory(dir_ / "runtime");
  ::chmod((dir_ / "runtime").c_str(), 0700);
  os::SetExecutablePathForTesting(ExePath());
  os::SetAcpForTesting(1252);
  os::SetMutexFolderForTesting((dir_ / "runtime").string());
  scope_ = std::make_unique<os::ScopedDialogHost>(host_);
  app_ = std::make_unique<TApplication>();
  app_->SetTitle(u"SorixUpdater 140309");
}

MainWindowTest::~MainWindowTest() {
  app_.reset();
  VXFL_MAIN = nullptr;
  if (InstanceMutex != nullptr) {
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
  }
  scope_.reset();
  os::SetMutexFolderForTesting(std::nullopt);
  os::SetAcpForTesting(std::nullopt);
  os::SetExecutablePathForTesting(std::nullopt);
  std::error_code ec;
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir_, ec);
}

UnicodeString MainWindowTest::ExePath() const {
  return os::FromUtf8((ExeDir() / "SorixUpdater").string());
}

void MainWindowTest::WriteUtf16(const std::string& relative, const std::u16string& text) const {
  WriteBytes(relative, Utf16File(text));
}

void MainWindowTest::WriteBytes(const std::string& relative, const std::string& bytes) const {
  const std::filesystem::path path = ExeDir() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

std::string MainWindowTest::ReadBytes(const std::string& relative) const {
  std::ifstream in(ExeDir() / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool MainWindowTest::Exists(const std::string& relative) const {
  return std::filesystem::exists(ExeDir() / relative);
}

void MainWindowTest::WriteStandardLangFile() const {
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
