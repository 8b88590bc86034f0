/*
 * Checks the file and path helpers, partly on real files in a test folder and partly on plain
 * strings. The file tests build each kind of entry that a path can lead to, then ask whether it
 * has a short name or can be read. The charset matters to them, since a path is UTF-16 in the
 * program but bytes in the file system.
 */
#include "platform/forms/runtime/sysutils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Files.h"
#include "FolderTest.h"
#include "ScopedHooks.h"
#include "TempDir.h"
#include "Unprivileged.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/ustring.h"

namespace {

namespace fs = std::filesystem;

using testing_support::FolderTest;

using ShortPath = FolderTest;

TEST_F(ShortPath, IsThePathItselfAtAnyLength) {
  // Deep enough that the path passes MAX_PATH: it must come back whole, not cut.
  fs::path deep = dir_.Path();
  // Twelve names of 30 characters, each with a separator, add 372 characters, which passes 260
  // however short the test folder's own path is.
  for (int i = 0; i < 12; ++i) {
    deep /= std::string(30, static_cast<char>('a' + i));
  }
  fs::create_directories(deep);
  std::ofstream(deep / "Update.bat") << "x";
  const UnicodeString path = os::FromUtf8((deep / "Update.bat").string());
  ASSERT_GT(path.size(), 260u);
  EXPECT_EQ(ExtractShortPathName(path), path);
  // The same path is asked for before and after the file exists, so the empty result comes from
  // the missing file and not from the space in the name.
  EXPECT_EQ(ExtractShortPathName(Path("with space.bat")), u"");  // missing
  std::ofstream(dir_ / "with space.bat") << "x";
  EXPECT_EQ(ExtractShortPathName(Path("with space.bat")), Path("with space.bat"));
}

using ReadableFile = FolderTest;

// Only a regular file that can be opened for reading counts; a pipe is looked at, never opened
// (that would wait for a writer).
TEST_F(ReadableFile, OnlyARegularFileThatCanBeReadCounts) {
  Write("firmware.hex", ":00000001FF\r\n");
  Write("empty.hex", "");
  fs::create_directory(dir_ / "folder");
  // Links are judged by what they lead to: this one counts, while those to a missing file and to a
  // folder do not.
  fs::create_symlink(dir_ / "firmware.hex", dir_ / "link.hex");
  fs::create_symlink(dir_ / "gone.hex", dir_ / "dangling.hex");
  fs::create_symlink(dir_ / "folder", dir_ / "folder-link");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.hex").c_str(), 0600), 0);
  testing_support::ScopedAnsiCharset charset("UTF-8");
  struct Case {
    UnicodeString path;
    bool readable;
  };
  const Case cases[] = {
      {Path("firmware.hex"), true}, {Path("empty.hex"), true},
      {Path("link.hex"), true},     {Path("folder"), false},
      {Path("folder-link"), false}, {Path("dangling.hex"), false},
      {Path("missing.hex"), false}, {Path("pipe.hex"), false},
      {u"/dev/null", false},        {u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(os::ToUtf8(c.path));
    EXPECT_EQ(forms::IsReadableFile(c.path), c.readable);
  }
}

// The same file is asked for under two charsets. UTF-8 can spell its name, but ISO-8859-1 has no
// byte for the character, so the answer turns to false although the file is still there.
TEST_F(ReadableFile, APathTheCharsetCannotNameIsNone) {
  Write("\xE6\x97\xA5.hex", "x");
  testing_support::ScopedAnsiCharset charset("UTF-8");
  EXPECT_TRUE(forms::IsReadableFile(Path("\xE6\x97\xA5.hex")));
  os::SetAnsiCharsetForTesting("ISO-8859-1");
  EXPECT_FALSE(forms::IsReadableFile(Path("\xE6\x97\xA5.hex")));
}

TEST_F(ReadableFile, AFileThatMayNotBeReadIsNone) {
  // Root reads every file: the check runs as a user whom the permission bits bind.
  Write("locked.hex", "x");
  testing_support::RunUnprivileged({dir_.Path()}, [&] {
    // Shows that this user can reach and read the file at first, so the later false can only come
    // from the mode bits.
    EXPECT_TRUE(forms::IsReadableFile(Path("locked.hex")));
    ASSERT_EQ(::chmod((dir_ / "locked.hex").c_str(), 0), 0);
    EXPECT_FALSE(forms::IsReadableFile(Path("locked.hex")));
  });
}

TEST(SysUtils, FileNameHelpers) {
  EXPECT_EQ(ExtractFilePath(u"/opt/sorix/SorixUpdater"), u"/opt/sorix/");
  EXPECT_EQ(ExtractFilePath(u"name"), u"");
  EXPECT_EQ(ExtractFileName(u"/fw/main.hex"), u"main.hex");
  EXPECT_EQ(ExtractFileName(u"/fw/"), u"");
  EXPECT_EQ(ChangeFileExt(u"/opt/SorixUpdater", u".ini"), u"/opt/SorixUpdater.ini");
  EXPECT_EQ(ChangeFileExt(u"/opt/SorixUpdater.exe", u".ini"), u"/opt/SorixUpdater.ini");
  // The dot belongs to the folder name, so the file has no extension and the new one is added at
  // the end.
  EXPECT_EQ(ChangeFileExt(u"/opt.d/SorixUpdater", u".ini"), u"/opt.d/SorixUpdater.ini");
  EXPECT_EQ(StringReplaceAll(u"COM12", u"COM", u""), u"12");
  // The search is for a backslash followed by a small n, and case counts, so the capital N stays.
  EXPECT_EQ(StringReplaceAll(u"a\\nb\\Nc\\n", u"\\n", u"\n"), u"a\nb\\Nc\n");
  // Matches are taken from the left without overlap: the first two letters become b and the third
  // is left over.
  EXPECT_EQ(StringReplaceAll(u"aaa", u"aa", u"b"), u"ba");
  EXPECT_FALSE(FileExists(u"/"));
  EXPECT_TRUE(DirectoryExists(u"/"));
  EXPECT_FALSE(FileExists(u""));
}

}  // namespace
