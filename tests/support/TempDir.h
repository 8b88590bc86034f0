// A fresh folder under the system's temporary folder for one test, removed with everything in it
// (even what a test made read-only) when the object goes.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  // Makes sorix-<label>-XXXXXX in the temporary folder; throws std::runtime_error (which fails
  // the test) when it cannot.
  explicit TempDir(std::string_view label = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of name (which may hold folders: "Lang/1252.ini") inside the folder.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace testing_support
