/*
 * Writes the language file before a test can call ShowMain, so the window finds the search's texts
 * when it loads. The destructor reports a port left open, closes it and resets ComHandle, which
 * outlives a single test.
 */
#include "DeviceFixture.h"

#include <filesystem>

#include "app/VXFL_MAIN.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/wintypes.h"

DeviceTest::DeviceTest() {
  WriteUtf16("Lang/1252.ini", std::u16string(u"[VXFL_MAIN]\n"
                                             u"B_SearchSorux=Search\n"
                                             u"[Message]\n"
                                             u"MesSearchSorix=") +
                                  kAskText + u"\nMesFoundSorix=" + kFoundText +
                                  u"\nMesSearchFailed=" + kFailedText +
                                  u"\nTitConfirm=Confirm\n"
                                  u"TitSearchResult=Search result\n");
}

DeviceTest::~DeviceTest() {
  // A test that left a port open must not hand it to the next one.
  if (ComHandle != nullptr && ComHandle != INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "a port was left open";
    CloseHandle(ComHandle);
  }
  ComHandle = nullptr;
}

TVXFL_MAIN* DeviceTest::ShowMain() {
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  return form;
}

// May be called for several ports, since an existing folder is accepted. The target need not
// exist, but linking the same port twice throws.
void DeviceTest::Link(int port, const std::string& target) const {
  const std::filesystem::path folder = ExeDir() / "dosdevices";
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(target, folder / ("com" + std::to_string(port)));
}
