#include "DemoFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

constexpr std::size_t kKiB = 1024;

// Writes size bytes of fill to path; false when the file could not be written whole.
bool WriteFile(const std::filesystem::path& path, std::size_t size, char fill) {
  std::ofstream file(path, std::ios::binary);
  file << std::string(size, fill);
  return static_cast<bool>(file.flush());
}

bool WriteText(const std::filesystem::path& path, const char* text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  return static_cast<bool>(file.flush());
}

bool FillFolder(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::create_directories(root / "notes", error);
  if (error) {
    return false;
  }
  std::filesystem::create_directories(root / "photos/2023", error);
  if (error) {
    return false;
  }
  return WriteText(root / "readme.txt", "Select entries and try the buttons.\n") &&
         WriteText(root / "notes/todo.txt", "- copy\n- move\n- trash\n") &&
         WriteText(root / "report 2024.csv", "a,b\n1,2\n") &&
         WriteFile(root / "photos/2023/beach.raw", 64 * kKiB, 'p') &&
         WriteFile(root / "big.iso", 1024 * kKiB, 'i');
}

}  // namespace

DemoFolder::DemoFolder() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) {
    return;
  }
  std::string pattern = std::filesystem::absolute(temp / "sorix-shellops-XXXXXX", error).string();
  if (error) {
    return;
  }
  if (::mkdtemp(pattern.data()) == nullptr) {
    return;
  }
  path_ = pattern;
  if (!FillFolder(path_)) {
    // A folder half made is no demonstration; it goes at once.
    std::filesystem::remove_all(path_, error);
    path_.clear();
  }
}

DemoFolder::~DemoFolder() {
  if (path_.empty()) {
    return;
  }
  // Links inside are removed as links; what they lead to stays. A failure leaves the rest in
  // the temporary folder, where the system clears it in time.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}
