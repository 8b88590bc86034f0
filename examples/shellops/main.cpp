// Tries the shell's file operations against real files: shows the folder given on the command
// line, or else a fresh demo folder with a few files in it (its path is printed).
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ShellOpsWindow.h"
#include "platform/forms/application.h"
#include "platform/forms/forms.h"
#include "platform/os/text/ustring.h"

namespace {

std::string MakeDemoFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sorix-shellops-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::string();
  }
  const std::filesystem::path root(pattern);
  std::filesystem::create_directories(root / "notes");
  std::filesystem::create_directories(root / "photos/2023");
  std::ofstream(root / "readme.txt") << "Select entries and try the buttons.\n";
  std::ofstream(root / "notes/todo.txt") << "- copy\n- move\n- trash\n";
  std::ofstream(root / "photos/2023/beach.raw") << std::string(std::size_t{4} * 1024 * 1024, 'p');
  std::ofstream(root / "report 2024.csv") << "a,b\n1,2\n";
  std::ofstream(root / "big.iso") << std::string(std::size_t{64} * 1024 * 1024, 'i');
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder =
      argc > 1 ? std::filesystem::absolute(argv[1]).lexically_normal().string() : MakeDemoFolder();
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
