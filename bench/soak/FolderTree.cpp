/*
 * Writes a repeatable tree of pseudo-random files and compares two trees. MakeFolderTree fills
 * folder after folder from one running generator; CompareTrees walks two folders in step, calls
 * itself for subfolders and stops at the first difference. The filesystem calls here take no error
 * code, so a missing folder throws instead of giving a difference text.
 */
#include "FolderTree.h"

#include <fstream>
#include <set>

namespace soak {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string content(fs::file_size(path), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file that yields fewer bytes than its size promised is cut to what was read, so the
  // shortfall isn't compared as zeros.
  content.resize(static_cast<std::size_t>(in.gcount()));
  return content;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace

int MakeFolderTree(const fs::path& root, int folders, std::uint64_t bytes) {
  constexpr int kFilesPerFolder = 8;
  const int files = folders * kFilesPerFolder;
  // Sizes 0, s, 2s, ... (files - 1)s in some order: bytes / files each on average.
  const auto count = static_cast<std::uint64_t>(files);
  // With 24 folders and 32 MiB, files is 192 and step is 67108864 / 36672 = 1829, so sizes reach
  // 191 * 1829 = 349339 bytes.
  const std::uint64_t step = count > 1 ? 2 * bytes / (count * (count - 1)) : bytes;
  // Carried from file to file so that contents differ. It must not start at zero, which the shifts
  // and XORs would never leave.
  std::uint32_t state = 2463534242u;
  int made = 0;
  fs::create_directories(root);
  fs::path folder;
  for (int f = 0; f < folders; ++f) {
    // Runs of three folders, each inside the one before it.
    folder = (f % 3 == 0 ? root : folder) / ("folder " + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const std::uint64_t size = step * static_cast<std::uint64_t>((made * 7) % files);
      std::string content(size, '\0');
      for (char& c : content) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
      }
      const std::string name =
          (i % 2 == 0 ? "data " : "\xC3\xA9t\xC3\xA9-\xE6\x97\xA5") + std::to_string(i) + ".bin";
      std::ofstream(folder / name, std::ios::binary)
          .write(content.data(), static_cast<std::streamsize>(size));
      ++made;
    }
  }
  return made;
}

std::string CompareTrees(const fs::path& left, const fs::path& right) {
  const std::set<std::string> left_names = Names(left);
  const std::set<std::string> right_names = Names(right);
  if (left_names != right_names) {
    return "the names in " + left.string() + " and " + right.string() + " differ";
  }
  for (const std::string& name : left_names) {
    const fs::path a = left / name;
    const fs::path b = right / name;
    // Both paths exist, as the name sets are equal. Kinds must match before either branch, since
    // listing a plain file throws.
    if (fs::is_directory(a) != fs::is_directory(b)) {
      return b.string() + " is not of the kind of " + a.string();
    }
    if (fs::is_directory(a)) {
      if (std::string difference = CompareTrees(a, b); !difference.empty()) {
        return difference;
      }
    } else if (fs::file_size(a) != fs::file_size(b) || ReadFile(a) != ReadFile(b)) {
      return b.string() + " differs from " + a.string();
    }
  }
  return {};
}

}  // namespace soak
