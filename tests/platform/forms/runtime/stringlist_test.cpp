/*
 * Checks how a list of strings is saved to a file: each line is encoded in the current charset and
 * ended with CR LF, and an empty list gives an empty file. A save that fails, for its text or for
 * the file's permissions, must throw and leave the old contents in place.
 */
#include "platform/forms/runtime/stringlist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Files.h"
#include "FolderTest.h"
#include "ScopedHooks.h"
#include "TempDir.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/ustring.h"

namespace {

namespace fs = std::filesystem;

using testing_support::FolderTest;

using StringListFile = FolderTest;

TEST_F(StringListFile, SavesLinesWithCrLfInTheCharset) {
  {
    testing_support::ScopedAnsiCharset charset("UTF-8");
    TStringList list;
    list.Add(u"@ECHO OFF");
    list.Add(u"\"/opt/t/lpcsp.exe\" \"/fw/\u65E5\u672C.hex\" -P3:230400");
    list.Add(u"PAUSE");
    list.SaveToFile(Path("u.bat"));
    EXPECT_EQ(
        Read("u.bat"),
        "@ECHO OFF\r\n\"/opt/t/lpcsp.exe\" \"/fw/\xE6\x97\xA5\xE6\x9C\xAC.hex\" -P3:230400\r\n"
        "PAUSE\r\n");
  }
  {
    testing_support::ScopedAnsiCharset charset("ISO-8859-1");
    TStringList wide;
    wide.Add(u"\u65E5");
    // This character has no ISO-8859-1 form. The target is the file saved in the block above, so
    // that there are old contents to lose.
    EXPECT_THROW(wide.SaveToFile(Path("u.bat")), EEncodingError);
    EXPECT_EQ(Read("u.bat").substr(0, 9), "@ECHO OFF");  // old contents kept
  }

  TStringList empty;
  empty.SaveToFile(Path("empty.txt"));
  EXPECT_EQ(Read("empty.txt"), "");
}

TEST_F(StringListFile, ReadOnlyFileIsRefused) {
  Write("ro.bat", "old\r\n");
  fs::permissions(dir_ / "ro.bat", fs::perms::owner_read);
  TStringList list;
  list.Add(u"new");
  EXPECT_THROW(list.SaveToFile(Path("ro.bat")), EFCreateError);
  EXPECT_EQ(Read("ro.bat"), "old\r\n");
}

}  // namespace
