// The language file: which file is read, the captions it gives, and the message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "app/VXFL_MAIN.h"
#include "platform/os/core/handles.h"
#include "platform/os/text/codepage.h"

namespace {

// ---- Choice of the file --------------------------------------------------------------------

TEST_F(MainWindowTest, TheFileIsChosenByTheAnsiCodePageOnly) {
  // Every file present, each with a caption of its own.
  for (const char* code_page : {"932", "1252", "1251", "936"}) {
    // The caption names its own code page, so the text shown later tells which of the four files
    // was read.
    WriteUtf16(std::string("Lang/") + code_page + ".ini",
               u"[VXFL_MAIN]\nGB1=from " + os::FromUtf8(code_page) + u"\n");
  }
  struct Case {
    UINT acp;
    const char16_t* file;
  };
  // Only 932 gets a file of its own. For 1251 and 936 a matching file exists and is still passed
  // over for 1252.ini, while 950 and 874 have no file here at all.
  const Case cases[] = {
      {932, u"932.ini"},  {1252, u"1252.ini"}, {1251, u"1252.ini"},
      {936, u"1252.ini"}, {950, u"1252.ini"},  {874, u"1252.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acp);
    os::SetAcpForTesting(c.acp);
    EXPECT_EQ(LangFileName(), os::FromUtf8(ExeDir().string()) + u"/Lang/" + c.file);
    TVXFL_MAIN* form = MakeMain();
    form->Show();
    const std::u16string file = c.file;
    // Cutting the last four characters drops ".ini": for "932.ini" the expected caption is "from
    // 932".
    EXPECT_EQ(form->GB1->Caption(), u"from " + file.substr(0, file.size() - 4));
    delete form;
    // The first Show stores the mutex handle in a global that outlives the form. It is closed here
    // so that the next row starts without it, and nulled so that the fixture's destructor does not
    // close the same handle again.
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
  }
}

TEST_F(MainWindowTest, AMissingJapaneseFileFallsBackToTheEnglishOne) {
  struct Case {
    const char* name;
    UINT acp;
    bool japanese_present;
    bool english_present;
    const char16_t* file;     // the file chosen
    const char16_t* caption;  // GB1 as shown
    bool reported;            // the missing file told on standard error
  };
  // The fallback works in one direction. Code page 932 moves to 1252.ini only if that file exists;
  // with both missing the name stays 932.ini. Other code pages name 1252.ini even when only the
  // Japanese file is there.
  const Case cases[] = {
      {"both present", 932, true, true, u"932.ini", u"Japanese", false},
      {"Japanese missing", 932, false, true, u"1252.ini", u"English", false},
      {"both missing", 932, false, false, u"932.ini", u"", true},
      {"only Japanese, English user", 1252, true, false, u"1252.ini", u"", true},
      {"English missing, Russian user", 1251, true, false, u"1252.ini", u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the previous row would change which language file is found.
    std::filesystem::remove_all(ExeDir() / "Lang");
    if (c.japanese_present) {
      WriteUtf16("Lang/932.ini", u"[VXFL_MAIN]\nGB1=Japanese\n");
    }
    if (c.english_present) {
      WriteUtf16("Lang/1252.ini", u"[VXFL_MAIN]\nGB1=English\n");
    }
    os::SetAcpForTesting(c.acp);
    EXPECT_EQ(LangFileName(), os::FromUtf8(ExeDir().string()) + u"/Lang/" + c.file);
    TVXFL_MAIN* form = MakeMain();
    ::testing::internal::CaptureStderr();
    // The capture spans Show alone, so output from making the window is not counted.
    form->Show();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(form->GB1->Caption(), c.caption);
    // Said once, in one line, when the window is shown.
    EXPECT_EQ(said.find("no language file") != std::string::npos, c.reported) << said;
    // Where no report is expected the count must be 0, so any other line written to standard error
    // during Show fails the row too.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.reported ? 1 : 0) << said;
    delete form;
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
  }
}

// ---- Captions ------------------------------------------------------------------------------

TEST_F(MainWindowTest, CaptionsTitleAndFilterComeFromTheFile) {
  WriteStandardLangFile();
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  EXPECT_EQ(form->GB1->Caption(), u"Port");
  EXPECT_EQ(form->GB2->Caption(), u"Firmware file");
  EXPECT_EQ(form->B_SearchSorux->Caption(), u"Search");
  EXPECT_EQ(form->B_Open->Caption(), u"Update firmware...");
  EXPECT_EQ(form->B_About->Caption(), u"About");
  EXPECT_EQ(form->OpenDialog->Title(), u"Select the firmware file");
  EXPECT_EQ(form->OpenDialog->Filter(), u"Intel HEX files (*.hex)|*.hex|All files (*.*)|*.*");
  // Caption() is read through the form's own interface; text() and title() confirm that the same
  // words reached the Qt widgets on screen.
  EXPECT_EQ(form->B_Open->text(), QStringLiteral("Update firmware..."));
  EXPECT_EQ(form->GB1->title(), QStringLiteral("Port"));
  // The window caption is the application's title, not a language text.
  EXPECT_EQ(form->Caption(), u"SorixUpdater 140309");
}

TEST_F(MainWindowTest, CaptionsAreTakenAsWrittenWithKeysInAnyCaseAndSpacesTrimmed) {
  // In these literals "\n" ends a line of the file, while "\\n" puts a backslash and an n into the
  // value. The section and key names differ in case from those the window asks for.
  WriteUtf16("Lang/1252.ini",
             u"[vxfl_main]\n"
             u"gb1 =   Port \n"
             u"B_OPEN=Write\\nnow 100%%\n"
             u"OpenDialogFilter= \"HEX\"|*.hex \n");
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  EXPECT_EQ(form->GB1->Caption(), u"Port");
  EXPECT_EQ(form->B_Open->Caption(), u"Write\\nnow 100%%");  // no formatting, no line breaks
  // Only the outer spaces go. The quotes are part of the value and are not stripped as delimiters.
  EXPECT_EQ(form->OpenDialog->Filter(), u"\"HEX\"|*.hex");
  // A key that is missing empties the designed caption.
  EXPECT_EQ(form->GB2->Caption(), u"");
  EXPECT_EQ(form->B_About->Caption(), u"");
  EXPECT_EQ(form->OpenDialog->Title(), u"");
}

TEST_F(MainWindowTest, WithoutAUsableFileEveryCaptionIsEmpty) {
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file at all
  };
  // Both UTF-8 rows hold the right section and keys, so the empty captions come from the encoding
  // alone.
  const Case cases[] = {
      {"no file", ""},
      {"UTF-8", "\xEF\xBB\xBF[VXFL_MAIN]\r\nGB1=Port\r\nB_Open=Update\r\n"},
      {"UTF-8 without mark", "[VXFL_MAIN]\r\nGB1=Port\r\nB_Open=Update\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(ExeDir() / "Lang");
    if (!c.bytes.empty()) {
      WriteBytes("Lang/1252.ini", c.bytes);
    }
    TVXFL_MAIN* form = MakeMain();
    form->Show();
    for (TControl* control : std::vector<TControl*>{form->GB1, form->GB2, form->B_SearchSorux,
                                                    form->B_Open, form->B_About}) {
      EXPECT_EQ(control->Caption(), u"") << os::ToUtf8(control->Name());
    }
    EXPECT_EQ(form->OpenDialog->Title(), u"");
    EXPECT_EQ(form->OpenDialog->Filter(), u"");
    EXPECT_TRUE(form->isVisible());  // the tool works on
    delete form;
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
  }
}

TEST_F(MainWindowTest, TheFileIsReadOnceWhenTheWindowIsFirstShown) {
  WriteStandardLangFile();
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  // The new file changes TitError and drops the message key altogether. A second read would
  // therefore show in the box caption, which must still be the "Error" loaded by the first Show.
  WriteUtf16("Lang/1252.ini", u"[Message]\nTitError=changed\n");
  host_.AnswerMessageBox(IDOK);
  form->LangMessageBox(u"MesLCPSPNotFound", u"TitError", MB_ICONERROR);
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_EQ(host_.MessageBoxes()[0].caption, u"Error");
}

// ---- Message boxes -------------------------------------------------------------------------

TEST_F(MainWindowTest, LangMessageBoxFormatsTheTextAndTurnsBackslashNIntoLineBreaks) {
  WriteUtf16("Lang/1252.ini",
             u"[Message]\n"
             u"TwoLines=First sentence.\\nSecond sentence.\n"
             u"Upper=Stays\\Nas written\n"
             u"Percent=100%% done\n"
             u"Confirm2=Program this file?\\n%s\n"
             u"Unsafe=%d %n %1$s %s %s %x\n"
             u"Trailing=ends with\\\n"
             u"Title=A title\n");
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  struct Case {
    const char16_t* key;
    std::vector<UnicodeString> args;
    UnicodeString expected;
  };
  // Arguments go in first and the backslash-n pairs are replaced afterwards, over the whole text.
  // So "/fw/a\new" from an argument becomes "/fw/a", a line break and "ew". Only the lower-case
  // pair counts: "\N" and a lone backslash at the end stay. A missing key gives an empty text, and
  // the box is shown all the same.
  const Case cases[] = {
      {u"TwoLines", {}, u"First sentence.\nSecond sentence."},
      {u"Upper", {}, u"Stays\\Nas written"},
      {u"Percent", {}, u"100% done"},
      {u"Confirm2", {u"/fw/my main.hex"}, u"Program this file?\n/fw/my main.hex"},
      // The pair that an argument brings in turns into a line break too; its % signs do not count.
      {u"Confirm2", {u"/fw/a\\new %s %d.hex"}, u"Program this file?\n/fw/a\new %s %d.hex"},
      // Conversions beyond the arguments, or of other kinds, show as written.
      {u"Unsafe", {u"COM3"}, u"%d %n %1$s COM3 %s %x"},
      {u"Unsafe", {}, u"%d %n %1$s %s %s %x"},
      {u"Trailing", {}, u"ends with\\"},
      {u"Missing", {}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(os::ToUtf8(c.key));
    host_.AnswerMessageBox(IDNO);
    // Rows without arguments use the call with three parameters. The others pass args[0] alone, so
    // a row with two arguments would lose the second.
    const int answer = c.args.empty() ? form->LangMessageBox(c.key, u"Title", 0x144)
                                      : form->LangMessageBox(c.key, u"Title", 0x144, {c.args[0]});
    EXPECT_EQ(answer, IDNO);
    ASSERT_FALSE(host_.MessageBoxes().empty());
    // The host keeps the boxes of all rows, so the newest entry is the one this row caused.
    const auto& box = host_.MessageBoxes().back();
    EXPECT_EQ(box.text, c.expected);
    EXPECT_EQ(box.caption, u"A title");
    EXPECT_EQ(box.type, 0x144u);
    EXPECT_EQ(box.owner, form->Handle());
  }
}

TEST_F(MainWindowTest, AnEmptyLanguageFileGivesEmptyTextsButTheBoxKeepsIconAndButtons) {
  // Here the file exists but has no sections, unlike the rows above in which it is absent.
  WriteUtf16("Lang/1252.ini", u"");
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  // Both answers are queued before either call and are used up in order: IDYES for the first box,
  // IDOK for the second.
  host_.AnswerMessageBox(IDYES);
  host_.AnswerMessageBox(IDOK);
  EXPECT_EQ(form->LangMessageBox(u"MesSearchSorix", u"TitConfirm", 0x144), IDYES);
  EXPECT_EQ(form->LangMessageBox(u"MesFoundSorix", u"TitSearchResult", MB_OK | MB_ICONINFORMATION,
                                 {u"COM3"}),
            IDOK);
  ASSERT_EQ(host_.MessageBoxes().size(), 2u);
  EXPECT_EQ(host_.MessageBoxes()[0].text, u"");
  EXPECT_EQ(host_.MessageBoxes()[0].caption, u"");
  EXPECT_EQ(host_.MessageBoxes()[0].type, 0x144u);
  // The argument COM3 disappears, because an empty template has no %s to put it in.
  EXPECT_EQ(host_.MessageBoxes()[1].text, u"");
  EXPECT_EQ(host_.MessageBoxes()[1].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
}

}  // namespace
