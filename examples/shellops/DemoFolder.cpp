/*
 * Builds the demo folder for the example's window. The random part of the folder's name comes from
 * mkdtemp, so repeated runs get separate folders.
 */
#include "DemoFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

std::string MakeDemoFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sorix-shellops-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so afterwards pattern holds the real path that is
  // returned below.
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
