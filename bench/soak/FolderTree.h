// The folder tree the soak copies: nested folders of files of many sizes with contents that
// differ from file to file, and a comparison of two trees, name by name and byte by byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace soak {

// Makes `root` (which must not exist) with `folders` folders, two levels deep, holding about
// `bytes` bytes in all, some files empty and some names with spaces and non-ASCII letters.
// Returns the number of files made.
int MakeFolderTree(const std::filesystem::path& root, int folders, std::uint64_t bytes);

// The first difference between the two trees (a name on one side only, a kind, a size, a byte),
// or an empty string when they hold the same.
std::string CompareTrees(const std::filesystem::path& left, const std::filesystem::path& right);

}  // namespace soak
