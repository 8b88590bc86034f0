// Tries the shell's file operations against real files: shows the folder given on the command
// line, or else a fresh demo folder with a few files in it (its path is printed), which goes
// again when the program ends.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "DemoFolder.h"
#include "ShellOpsWindow.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"
#include "platform/os/text/ustring.h"

int main(int argc, char** argv) {
  // Made before the application object, so that it goes after the windows that show it.
  std::optional<DemoFolder> demo;
  std::string folder;
  if (argc > 1) {
    folder = std::filesystem::absolute(argv[1]).lexically_normal().string();
  } else {
    folder = demo.emplace().Path();
  }
  if (folder.empty()) {
    std::fprintf(stderr, "no folder to show\n");
    return 1;
  }
  std::printf("%s\n", folder.c_str());
  std::fflush(stdout);
  TApplication application;
  Application->Initialize();
  Application->SetTitle(u"Shell file operations");
  TShellOpsWindow* window = nullptr;
  Application->CreateForm(window);
  window->ShowFolder(os::FromUtf8(folder));
  Application->Run();
  return 0;
}
