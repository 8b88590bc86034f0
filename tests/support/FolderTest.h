// A test fixture with a fresh folder of its own, named after the test suite, and the file helpers
// that tests of file-reading classes share: a name in the folder as a path, and its bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Files.h"
#include "TempDir.h"
#include "platform/os/text/ustring.h"

namespace testing_support {

class FolderTest : public ::testing::Test {
 protected:
  UnicodeString Path(const char* name) const { return os::FromUtf8(dir_ / name); }
  void Write(const char* name, const std::string& bytes) const { WriteBytes(dir_ / name, bytes); }
  std::string Read(const char* name) const { return ReadBytes(dir_ / name); }

  TempDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()};
};

}  // namespace testing_support
