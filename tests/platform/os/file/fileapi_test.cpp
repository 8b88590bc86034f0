/*
 * Checks GetShortPathNameW, which here gives an existing path back as it is instead of a shortened
 * one. Its return value has three meanings: the length without the terminator on success, the size
 * needed with the terminator when the buffer is too small, and 0 with a last error on failure.
 */
#include "platform/os/file/fileapi.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "TempDir.h"
#include "platform/os/core/winerror.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/ustring.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteBytes;

// Fixes the charset used for file names, so that results do not depend on the machine's locale.
// The setting outlives a test, so TearDown takes it back, also after the test that switches to
// another charset.
class ShortPathTest : public ::testing::Test {
 protected:
  void SetUp() override { os::SetAnsiCharsetForTesting("UTF-8"); }
  void TearDown() override { os::SetAnsiCharsetForTesting(std::nullopt); }
  TempDir dir_;
};

TEST_F(ShortPathTest, ExistingPathsComeBackUnchanged) {
  std::filesystem::create_directory(dir_ / "My Tools \u65E5\u672C");
  const std::string file = dir_ / "My Tools \u65E5\u672C/Update.bat";
  WriteBytes(file, "@ECHO OFF\r\n");
  for (const std::string& path : {file, dir_ / "My Tools \u65E5\u672C", dir_.Path() + "/"}) {
    const std::u16string long_path = os::FromUtf8(path);
    // The filler makes sure that the terminator comes from the call: without one, the string read
    // below would not end with the path.
    std::vector<WCHAR> buffer(MAX_PATH, u'#');
    const DWORD length = GetShortPathNameW(long_path.c_str(), buffer.data(), MAX_PATH);
    ASSERT_EQ(length, long_path.size()) << path;
    EXPECT_EQ(std::u16string(buffer.data()), long_path);
  }
}

TEST_F(ShortPathTest, BufferSizes) {
  const std::string file = dir_ / "file.hex";
  WriteBytes(file, "");
  const std::u16string path = os::FromUtf8(file);
  const auto length = static_cast<DWORD>(path.size());

  // Too small (one short of the terminator): the size needed, the buffer untouched.
  std::vector<WCHAR> small(length, u'#');
  // For a path of 20 characters, a buffer of 20 lacks room for the terminator and the answer is
  // 21; with 21 the call succeeds and answers 20.
  EXPECT_EQ(GetShortPathNameW(path.c_str(), small.data(), length), length + 1);
  EXPECT_EQ(std::u16string(small.begin(), small.end()), std::u16string(length, u'#'));
  EXPECT_EQ(GetShortPathNameW(path.c_str(), nullptr, 0), length + 1);

  // Exactly enough.
  std::vector<WCHAR> exact(length + 1, u'#');
  EXPECT_EQ(GetShortPathNameW(path.c_str(), exact.data(), length + 1), length);
  EXPECT_EQ(std::u16string(exact.data()), path);

  // The same buffer for both.
  std::vector<WCHAR> same(path.begin(), path.end());
  same.push_back(u'\0');
  // Input and output share their memory, so the path must not be overwritten before it has been
  // read.
  EXPECT_EQ(GetShortPathNameW(same.data(), same.data(), length + 1), length);
  EXPECT_EQ(std::u16string(same.data()), path);

  // Paths longer than MAX_PATH are not cut.
  std::string deep = dir_.Path();
  // Grows by one folder at a time, because create_directory makes only the last level and a single
  // name could not be this long.
  while (deep.size() <= MAX_PATH + 20) {
    deep += "/a-long-folder-name-to-pass-the-old-limit";
    std::filesystem::create_directory(deep);
  }
  const std::u16string deep_path = os::FromUtf8(deep);
  std::vector<WCHAR> buffer(MAX_PATH);
  const DWORD needed = GetShortPathNameW(deep_path.c_str(), buffer.data(), MAX_PATH);
  ASSERT_EQ(needed, deep_path.size() + 1);
  // needed already counts the terminator, so it serves as the buffer size as it is; the second
  // call then answers one less.
  buffer.resize(needed);
  EXPECT_EQ(GetShortPathNameW(deep_path.c_str(), buffer.data(), needed), deep_path.size());
  EXPECT_EQ(std::u16string(buffer.data()), deep_path);
}

TEST_F(ShortPathTest, Failures) {
  WriteBytes(dir_ / "file", "");
  struct Case {
    std::u16string path;
    DWORD error;
  };
  // A missing folder gives the same error as a missing file. Only a file used as a folder gives
  // ERROR_PATH_NOT_FOUND.
  const Case cases[] = {
      {os::FromUtf8(dir_ / "missing.bat"), ERROR_FILE_NOT_FOUND},
      {os::FromUtf8(dir_ / "missing/x.bat"), ERROR_FILE_NOT_FOUND},
      {os::FromUtf8(dir_ / "file/x.bat"), ERROR_PATH_NOT_FOUND},
      {u"", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    std::vector<WCHAR> buffer(MAX_PATH, u'#');
    SetLastError(0);
    EXPECT_EQ(GetShortPathNameW(c.path.c_str(), buffer.data(), MAX_PATH), 0u) << os::ToUtf8(c.path);
    EXPECT_EQ(GetLastError(), c.error) << os::ToUtf8(c.path);
  }
  SetLastError(0);
  EXPECT_EQ(GetShortPathNameW(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A path the charset cannot hold cannot name a file.
  os::SetAnsiCharsetForTesting("ISO-8859-1");
  SetLastError(0);
  // With no buffer, a good path would answer the size it needs. U+65E5 does not exist in
  // ISO-8859-1, so the call fails at the conversion and the error is not that of a missing file.
  EXPECT_EQ(GetShortPathNameW(os::FromUtf8(dir_ / "\u65E5.bat").c_str(), nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST_F(ShortPathTest, AFailureWithoutAWin32CodeKeepsTheSystemsReason) {
  // Two links that point at each other: ELOOP, which no Win32 code means.
  std::filesystem::create_symlink(dir_ / "b", dir_ / "a");
  std::filesystem::create_symlink(dir_ / "a", dir_ / "b");
  SetLastError(0);
  EXPECT_EQ(GetShortPathNameW(os::FromUtf8(dir_ / "a").c_str(), nullptr, 0), 0u);
  // Kept at once, before later calls can change the last error.
  const DWORD error = GetLastError();
  EXPECT_EQ(os::ErrnoFromError(error), ELOOP);
  EXPECT_EQ(SysErrorMessage(error), os::AnsiToUnicode(std::strerror(ELOOP)));
}

}  // namespace
