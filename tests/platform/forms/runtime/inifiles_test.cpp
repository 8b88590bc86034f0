#include "platform/forms/runtime/inifiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "CompiledLocale.h"
#include "Files.h"
#include "FolderTest.h"
#include "ScopedHooks.h"
#include "TempDir.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/text/codepage.h"

namespace {

namespace fs = std::filesystem;

using testing_support::Utf16Bytes;

using testing_support::FolderTest;

using IniFile = FolderTest;

TEST_F(IniFile, ReadingRules) {
  const std::u16string text =
      u"stray=before any section\r\n"
      u"; comment=ignored\r\n"
      u"[ Main ]\r\n"
      u"  X = 12  \r\n"
      u"\tY=\t-3\r"
      u"Quoted=\"a b\"\n"
      u"NoEquals\r\n"
      u"Empty=\r\n"
      u"Eq=a=b\r\n"
      u"X=second X is shadowed\r\n"
      u"[Other]\r\n"
      u"Key=\u65E5\u672C\r\n"
      u"\0[Hidden]\r\nKey=after zero\r\n";
  Write("a.ini", Utf16Bytes(std::u16string(text.data(), text.size())));
  TMemIniFile ini(Path("a.ini"));
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"Main", u"X", u"12"},          {u"main", u"x", u"12"},  // case-insensitive
      {u"MAIN", u"Y", u"-3"},          {u"Main", u"Quoted", u"\"a b\""},
      {u"Main", u"Empty", u""},        {u"Main", u"Eq", u"a=b"},
      {u"Main", u"NoEquals", u"dflt"}, {u"Main", u"stray", u"dflt"},
      {u"Main", u"comment", u"dflt"},  {u"Other", u"Key", u"\u65E5\u672C"},
      {u"Hidden", u"Key", u"dflt"},    {u"Missing", u"X", u"dflt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, u"dflt"), c.expected)
        << os::ToUtf8(c.section) << "/" << os::ToUtf8(c.key);
  }
}

TEST_F(IniFile, MarkIsOptionalAndOtherEncodingsYieldNothing) {
  Write("nomark.ini", Utf16Bytes(u"[S]\r\nK=v\r\n", false));
  EXPECT_EQ(TMemIniFile(Path("nomark.ini")).ReadString(u"S", u"K", u""), u"v");

  Write("utf8.ini", "[S]\r\nK=v\r\n");
  Write("utf8bom.ini", "\xEF\xBB\xBF[S]\r\nK=v\r\n");
  Write("odd.ini", "\xFF\xFE[");
  for (const char* name : {"utf8.ini", "utf8bom.ini", "odd.ini", "missing.ini"}) {
    TMemIniFile ini(Path(name));
    EXPECT_FALSE(ini.SectionExists(u"S")) << name;
    EXPECT_EQ(ini.ReadString(u"S", u"K", u"dflt"), u"dflt") << name;
  }
  fs::create_directory(dir_ / "dir.ini");
  EXPECT_EQ(TMemIniFile(Path("dir.ini")).ReadString(u"S", u"K", u"dflt"), u"dflt");
}

// A settings file edited by hand in a plain editor (ASCII or UTF-8, no mark, no zero byte) is read
// as UTF-8 when asked, and saved back in the file's own form: UTF-16 LE behind the mark.
TEST_F(IniFile, HandEditedUtf8IsReadAndSavedBackAsUtf16) {
  Write("latin1.ini", "[S]\r\nK=v\xE4\r\n");  // not UTF-8
  Write("zero.ini", std::string("[S]\r\nK=v\r\n\0", 11));
  for (const char* name : {"latin1.ini", "zero.ini"}) {
    EXPECT_FALSE(TMemIniFile(Path(name), TEncoding::Unicode, true).SectionExists(u"S")) << name;
  }
  for (const char* mark : {"", "\xEF\xBB\xBF"}) {
    Write("hand.ini", std::string(mark) +
                          "[Main]\nX=12\nName=Gr\xC3\xBC\xC3\x9F"
                          "e \xF0\x9F\x8E\xB5\n");
    EXPECT_FALSE(TMemIniFile(Path("hand.ini")).SectionExists(u"Main"));  // not asked for
    TMemIniFile ini(Path("hand.ini"), TEncoding::Unicode, /*hand_edited_utf8=*/true);
    EXPECT_EQ(ini.ReadInteger(u"Main", u"X", 100), 12);
    EXPECT_EQ(ini.ReadString(u"Main", u"Name", u""), u"Gr\u00FC\u00DFe \U0001F3B5");
    ini.WriteInteger(u"Main", u"Y", 7);
    ini.UpdateFile();
    EXPECT_EQ(Read("hand.ini"),
              Utf16Bytes(u"[Main]\r\nX=12\r\nName=Gr\u00FC\u00DFe \U0001F3B5\r\nY=7\r\n\r\n"))
        << "mark: " << (*mark != '\0');
  }
}

// A settings file that is there but cannot be read counts as empty, and is never replaced by the
// little that was written into the empty object: that would lose all it held.
TEST_F(IniFile, AFileThatCouldNotBeReadIsNeverWritten) {
  ASSERT_EQ(mkfifo((dir_ / "fifo.ini").c_str(), 0600), 0);  // no writer: reading would wait
  fs::create_symlink("/proc/self/mem", dir_ / "io.ini");    // reading fails with an I/O error
  std::vector<const char*> names = {"fifo.ini", "io.ini"};
  if (geteuid() != 0) {
    Write("secret.ini", Utf16Bytes(u"[Main]\r\nX=1\r\n"));
    fs::permissions(dir_ / "secret.ini", fs::perms::owner_write);
    names.push_back("secret.ini");
  }
  for (const char* name : names) {
    TMemIniFile ini(Path(name));
    EXPECT_EQ(ini.ReadInteger(u"Main", u"X", 100), 100) << name;
    ini.WriteInteger(u"Main", u"X", 5);
    EXPECT_THROW(ini.UpdateFile(), EFCreateError) << name;
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.ini"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "io.ini"));
  if (geteuid() != 0) {
    fs::permissions(dir_ / "secret.ini", fs::perms::owner_all);
    EXPECT_EQ(Read("secret.ini"), Utf16Bytes(u"[Main]\r\nX=1\r\n"));
  }
}

TEST_F(IniFile, IntegerValues) {
  Write("n.ini",
        Utf16Bytes(u"[N]\r\n"
                   u"dec=42\r\nneg=-17\r\nplus=+5\r\nhex=0x20\r\nhexcap=0XfF\r\ndollar=$1A\r\n"
                   u"abc=abc\r\nempty=\r\ntrail=12px\r\nspace=1 2\r\nbig=99999999999\r\n"
                   u"max=2147483647\r\nmin=-2147483648\r\nover=2147483648\r\n"
                   u"hexall=$FFFFFFFF\r\nbare=0x\r\nsign=-\r\n"));
  TMemIniFile ini(Path("n.ini"));
  struct Case {
    const char16_t* key;
    int expected;
  };
  const Case cases[] = {
      {u"dec", 42},    {u"neg", -17},        {u"plus", 5},        {u"hex", 32},    {u"hexcap", 255},
      {u"dollar", 26}, {u"abc", 100},        {u"empty", 100},     {u"trail", 100}, {u"space", 100},
      {u"big", 100},   {u"max", 2147483647}, {u"min", INT32_MIN}, {u"over", 100},  {u"hexall", -1},
      {u"bare", 100},  {u"sign", 100},       {u"missing", 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadInteger(u"N", c.key, 100), c.expected) << os::ToUtf8(c.key);
  }
}

TEST_F(IniFile, RewriteKeepsSectionsAndOrderDropsComments) {
  Write("s.ini",
        Utf16Bytes(u"orphan=1\r\n; top comment\r\n[Other]\r\nA=1\r\n; inner\r\n\r\nNoEq\r\n"
                   u"[main]\r\nComPort=COM9\r\nExtra=keep\r\n[Last]\r\nZ=9\r\n"));
  TMemIniFile ini(Path("s.ini"));
  ini.WriteInteger(u"Main", u"X", -5);
  ini.WriteInteger(u"Main", u"Y", 300);
  ini.WriteString(u"Main", u"ComPort", u"COM3");
  ini.WriteString(u"New", u"K", u"v");
  ini.UpdateFile();
  EXPECT_EQ(Read("s.ini"),
            Utf16Bytes(u"[Other]\r\nA=1\r\nNoEq\r\n\r\n"
                       u"[main]\r\nComPort=COM3\r\nExtra=keep\r\nX=-5\r\nY=300\r\n\r\n"
                       u"[Last]\r\nZ=9\r\n\r\n"
                       u"[New]\r\nK=v\r\n\r\n"));
}

// A hand-edited line that opens a section header but never closes it ("[Broken") names no
// section: the keys below it stay in the section above, and a rewrite keeps the line as it was.
TEST_F(IniFile, AnUnclosedHeaderIsAnOrdinaryLine) {
  Write("b.ini", Utf16Bytes(u"[Main]\r\nX=1\r\n[Broken\r\nY=2\r\n[\r\nZ=3\r\n[Next]\r\nK=v\r\n"));
  TMemIniFile ini(Path("b.ini"));
  EXPECT_FALSE(ini.SectionExists(u"Broken"));
  EXPECT_FALSE(ini.SectionExists(u"[Broken"));
  EXPECT_EQ(ini.ReadString(u"Main", u"Y", u"dflt"), u"2");
  EXPECT_EQ(ini.ReadString(u"Main", u"Z", u"dflt"), u"3");
  EXPECT_EQ(ini.ReadString(u"Next", u"K", u"dflt"), u"v");

  ini.WriteInteger(u"Main", u"X", 5);
  ini.UpdateFile();
  EXPECT_EQ(
      Read("b.ini"),
      Utf16Bytes(u"[Main]\r\nX=5\r\n[Broken\r\nY=2\r\n[\r\nZ=3\r\n\r\n[Next]\r\nK=v\r\n\r\n"));
}

// The names match the same way under any locale: under Turkish rules a locale-aware fold would
// miss [MAIN] for Main and add a second section.
TEST_F(IniFile, NamesMatchUnderTurkishRulesWithoutADuplicateSection) {
  const testing_support::CompiledLocale turkish("tr_TR", "UTF-8");
  if (!turkish.Ok()) {
    GTEST_SKIP() << "no tr_TR.UTF-8 locale can be made here (localedef and `locales` needed)";
  }
  Write("tr.ini", Utf16Bytes(u"[MAIN]\r\nCOMPORT=COM4\r\nIX=1\r\n"));
  TMemIniFile ini(Path("tr.ini"));
  EXPECT_EQ(ini.ReadString(u"Main", u"ComPort", u""), u"COM4");
  EXPECT_EQ(ini.ReadInteger(u"main", u"ix", 0), 1);
  ini.WriteString(u"Main", u"ComPort", u"COM7");
  ini.WriteInteger(u"Main", u"iX", 2);
  ini.UpdateFile();
  EXPECT_EQ(Read("tr.ini"), Utf16Bytes(u"[MAIN]\r\nCOMPORT=COM7\r\nIX=2\r\n\r\n"));
}

TEST_F(IniFile, FreshFileHoldsExactlyTheWrittenSection) {
  TMemIniFile ini(Path("fresh.ini"));
  ini.WriteInteger(u"Main", u"X", 100);
  ini.WriteInteger(u"Main", u"Y", 100);
  ini.WriteString(u"Main", u"ComPort", u"");
  ini.UpdateFile();
  EXPECT_EQ(Read("fresh.ini"), Utf16Bytes(u"[Main]\r\nX=100\r\nY=100\r\nComPort=\r\n\r\n"));
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "fresh.ini").c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0666 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
}

// What the file system refuses, and how, is the file store's to say (os/file/filestore_test.cpp);
// the object turns its code into the exception with the system's reason.
TEST_F(IniFile, UnwritableFileThrowsWithTheReasonAndStaysAlone) {
  const std::string original = Utf16Bytes(u"[Main]\r\nX=1\r\n");
  Write("ro.ini", original);
  fs::permissions(dir_ / "ro.ini", fs::perms::owner_read | fs::perms::group_read);
  {
    TMemIniFile ini(Path("ro.ini"));
    ini.WriteInteger(u"Main", u"X", 2);
    try {
      ini.UpdateFile();
      ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.Message(),
                u"Cannot create file \"" + Path("ro.ini") + u"\". Access is denied.");
    }
  }
  EXPECT_EQ(Read("ro.ini"), original);

  TMemIniFile no_dir(Path("missing-dir/s.ini"));
  no_dir.WriteInteger(u"Main", u"X", 1);
  EXPECT_THROW(no_dir.UpdateFile(), EFCreateError);
}

}  // namespace
