// The main window: its design, its first showing and closing, the settings file, the
// single-instance mutex and dropped files.
#include "app/VXFL_MAIN.h"
#include "ScopedFormsHooks.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "DropEvents.h"
#include "Files.h"
#include "MainWindowFixture.h"
#include "TabChain.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/forms/winapi/shellapi.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/sync/mutex.h"

namespace {

using testing_support::TabChain;
using testing_support::Utf16File;

// The main window with StartUpdate watched instead of run, and the drop handles it was given.
class WatchedMain : public TVXFL_MAIN {
 public:
  using TVXFL_MAIN::TVXFL_MAIN;
  // One entry for each StartUpdate call, in call order. An empty string is an update started
  // without a path.
  std::vector<UnicodeString> updates;
  // Raw handle values kept for comparison after the message is handled. By then the handle may be
  // finished, so a test may ask about it but not expect files from it.
  std::vector<HDROP> drops;

  // The base version is not called, so a test with this class gets no questions and needs no
  // scripted answers.
  void StartUpdate(const UnicodeString& path) override { updates.push_back(path); }

 protected:
  // Notes the handle first and then passes the message on. Without the call to the base class the
  // drop would never reach StartUpdate and its handle would stay open.
  void Dispatch(TMessage& Message) override {
    if (Message.Msg == WM_DROPFILES) {
      drops.push_back(reinterpret_cast<HDROP>(Message.WParam));
    }
    TVXFL_MAIN::Dispatch(Message);
  }
};

// ---- The window as designed ----------------------------------------------------------------

TEST_F(MainWindowTest, TheWindowIsSmallFixedAndTitledWithTheApplication) {
  TVXFL_MAIN* form = MakeMain();
  EXPECT_EQ(app_->MainForm(), form);
  EXPECT_EQ(form->Caption(), u"SorixUpdater 140309");
  EXPECT_EQ(form->windowTitle(), QStringLiteral("SorixUpdater 140309"));
  EXPECT_EQ(form->Name(), u"VXFL_MAIN");
  EXPECT_EQ(form->ClientWidth(), 312);
  EXPECT_EQ(form->ClientHeight(), 143);
  EXPECT_EQ(form->BorderStyle(), bsSingle);
  // Equal minimum and maximum sizes are what keep the user from resizing the window; both must
  // follow the client size if the design changes.
  EXPECT_EQ(form->minimumSize(), QSize(312, 143));
  EXPECT_EQ(form->maximumSize(), QSize(312, 143));
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form->Color(), clBtnFace);
  EXPECT_EQ(form->Font()->Name(), u"Tahoma");
  // A negative height is the character height in pixels: 11 pixels at 96 to the inch are 11 * 72 /
  // 96 = 8.25 points, hence the size of 8 below.
  EXPECT_EQ(form->Font()->Height(), -11);
  EXPECT_EQ(form->Font()->Size(), 8);
  EXPECT_EQ(form->Font()->Style(), 0u);
  EXPECT_EQ(form->Font()->Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_TRUE(form->ScreenSnap());
  EXPECT_EQ(form->SnapBuffer(), 10);
  // Creating the form must not show it, because the settings and captions are applied at the first
  // showing.
  EXPECT_FALSE(form->Visible());
}

TEST_F(MainWindowTest, TheControlsAreDeclaredInOrderAndPlacedAsDesigned) {
  TVXFL_MAIN* form = MakeMain();
  // The component list also holds the dialog, which is not a visible control, so it has a place in
  // this order too.
  const std::vector<UnicodeString> order{u"B_About",       u"B_Open",     u"GB1", u"CB_COM",
                                         u"B_SearchSorux", u"OpenDialog", u"GB2", u"L_FileName"};
  // Stops the test on a wrong count, since the loop below would otherwise index past the end of
  // order.
  ASSERT_EQ(form->ComponentCount(), static_cast<int>(order.size()));
  for (int i = 0; i < form->ComponentCount(); ++i) {
    EXPECT_EQ(form->Components(i)->Name(), order[static_cast<std::size_t>(i)]);
  }

  struct Case {
    TControl* control;
    TWinControl* parent;
    int left, top, width, height;
  };
  // Positions are relative to the parent: CB_COM at 16, 20 inside GB1 at 8, 8 lies at 24, 28 in
  // the window. The right edges line up at 305, which is 8 + 297 for the boxes and 240 + 65 for
  // B_About.
  const Case cases[] = {
      {form->GB1, form, 8, 8, 297, 49},
      {form->CB_COM, form->GB1, 16, 20, 65, 21},
      {form->B_SearchSorux, form->GB1, 88, 20, 73, 21},
      {form->GB2, form, 8, 64, 297, 41},
      {form->B_Open, form, 8, 112, 137, 25},
      {form->B_About, form, 240, 112, 65, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(os::ToUtf8(c.control->Name()));
    EXPECT_EQ(c.control->Parent(), c.parent);
    EXPECT_EQ(c.control->Widget()->geometry(), QRect(c.left, c.top, c.width, c.height));
  }
  // The label sits at 16, 18 in GB2, sized to its eight spaces.
  EXPECT_EQ(form->L_FileName->Parent(), form->GB2);
  EXPECT_EQ(form->L_FileName->Caption(), u"        ");
  EXPECT_TRUE(form->L_FileName->AutoSize());
  // The expected size is measured with the label's own font, so the check holds whichever font the
  // machine substitutes for Tahoma.
  const QFontMetrics metrics(form->L_FileName->font());
  EXPECT_EQ(form->L_FileName->Widget()->geometry(),
            QRect(16, 18, metrics.horizontalAdvance(QStringLiteral("        ")), metrics.height()));
  EXPECT_EQ(form->L_FileName->font().pixelSize(), 11);
  // Inside GB2 the label keeps within the box.
  EXPECT_TRUE(form->GB2->rect().contains(form->L_FileName->Widget()->geometry()));
}

TEST_F(MainWindowTest, ThePortListHoldsCom1ToCom20WithNoneSelected) {
  TVXFL_MAIN* form = MakeMain();
  EXPECT_EQ(form->CB_COM->Style(), csDropDownList);
  EXPECT_FALSE(form->CB_COM->isEditable());
  ASSERT_EQ(form->CB_COM->Items().Count(), 20);
  for (int n = 1; n <= 20; ++n) {
    // Index n - 1 holds COMn, so COM7 is index 6. The tests of the settings below count on this.
    EXPECT_EQ(form->CB_COM->Items()[n - 1], u"COM" + IntToStr(n));
  }
  // The port is chosen at the first showing, from the settings or the default, and not by the
  // constructor.
  EXPECT_EQ(form->CB_COM->ItemIndex(), -1);
  EXPECT_EQ(form->OpenDialog->DefaultExt(), u"hex");
  EXPECT_EQ(form->OpenDialog->Owner(), form);
}

TEST_F(MainWindowTest, FocusMovesFromUpdateToAboutToThePortListAndSearch) {
  TVXFL_MAIN* form = MakeMain();
  // Tab order counts within one parent, which is why 0 and 1 occur twice: once for the form's
  // buttons and once for the controls in GB1. The chain at the end shows how the two groups join.
  EXPECT_EQ(form->B_Open->TabOrder(), 0);
  EXPECT_EQ(form->B_About->TabOrder(), 1);
  EXPECT_EQ(form->CB_COM->TabOrder(), 0);
  EXPECT_EQ(form->B_SearchSorux->TabOrder(), 1);
  EXPECT_EQ(TabChain(form->B_Open), (std::vector<QWidget*>{form->B_Open, form->B_About,
                                                           form->CB_COM, form->B_SearchSorux}));
}

TEST_F(MainWindowTest, TheConstructorSetsTheLocaleAndTakesDrops) {
  // Asks for the name of the user's locale by setting it, then goes back to "C" so that a change
  // made by the constructor can be seen. The name is copied into a string because a later
  // setlocale call may overwrite the returned buffer.
  const std::string user_locale = std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_CTYPE, "C");
  TVXFL_MAIN* form = MakeMain();
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), user_locale);
  EXPECT_TRUE(form->AcceptsFiles());
  EXPECT_TRUE(form->acceptDrops());
  // Nothing of the first showing has happened yet.
  EXPECT_EQ(form->LangIni, nullptr);
  EXPECT_EQ(InstanceMutex, nullptr);
}

// ---- First showing and closing -------------------------------------------------------------

TEST_F(MainWindowTest, WithoutSettingsTheWindowShowsAt100And100WithCom1AndSavesAFreshFile) {
  // The language file must exist before Show, which is when the captions are read.
  WriteStandardLangFile();
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->Left(), 100);
  EXPECT_EQ(form->Top(), 100);
  EXPECT_EQ(form->CB_COM->ItemIndex(), 0);
  EXPECT_EQ(form->CB_COM->Text(), u"COM1");
  ASSERT_NE(form->LangIni, nullptr);
  EXPECT_EQ(form->GB1->Caption(), u"Port");  // captions after the settings, before showing

  form->Close();
  EXPECT_TRUE(app_->Terminated());  // closing the main window ends the application
  EXPECT_EQ(ReadBytes("SorixUpdater.ini"), Utf16File(u"[Main]\nX=100\nY=100\nComPort=COM1\n\n"));
  // The form object is still there after Close, so its members can be looked at; what closing
  // frees is the language file.
  EXPECT_EQ(form->LangIni, nullptr);
}

TEST_F(MainWindowTest, TheSettingsPlaceTheWindowAndChooseThePort) {
  struct Case {
    const char* name;
    std::u16string settings;  // empty: no settings file
    int left;
    int top;
    int port_index;
  };
  // A missing key and an empty one differ for the port: without ComPort the first port is taken
  // (index 0), with an empty or unknown value none is (-1). Port names must match in case, while
  // section and key names need not, and spaces around keys and values are dropped. Numbers may be
  // hexadecimal, so 0x20 gives 32 and $10 gives 16; text such as 12px is refused as a whole and
  // gives 100.
  const Case cases[] = {
      {"no file", u"", 100, 100, 0},
      {"saved values", u"[Main]\nX=250\nY=40\nComPort=COM7\n", 250, 40, 6},
      {"hexadecimal", u"[Main]\nX=0x20\nY=$10\nComPort=COM20\n", 32, 16, 19},
      {"not a number", u"[Main]\nX=abc\nY=12px\n", 100, 100, 0},
      {"negative: read, then moved onto the screen", u"[Main]\nX=-50\nY=40\n", 0, 40, 0},
      {"beyond an integer", u"[Main]\nX=99999999999\nY=-99999999999\n", 100, 100, 0},
      {"empty values", u"[Main]\nX=\nY=\nComPort=\n", 100, 100, -1},
      {"port in lower case", u"[Main]\nComPort=com3\n", 100, 100, -1},
      {"port in upper case", u"[Main]\nComPort=COM3\n", 100, 100, 2},
      {"no such port", u"[Main]\nComPort=COM21\n", 100, 100, -1},
      {"spaces around", u"[main]\n  x = 7 \ncomport =  COM2  \n", 7, 100, 1},
      {"another section", u"[Other]\nX=1\nComPort=COM9\n", 100, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what an earlier round left, so that a case with empty settings really starts without
    // a file.
    std::filesystem::remove(ExeDir() / "SorixUpdater.ini");
    if (!c.settings.empty()) {
      WriteUtf16("SorixUpdater.ini", c.settings);
    }
    TVXFL_MAIN* form = MakeMain();
    form->Show();
    EXPECT_EQ(form->Left(), c.left);
    EXPECT_EQ(form->Top(), c.top);
    EXPECT_EQ(form->CB_COM->ItemIndex(), c.port_index);
    // The mutex handle is a global that outlives the form. Closing and clearing it lets the next
    // round begin like a fresh process, and the null keeps the fixture's destructor from closing
    // it again.
    delete form;
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
  }
}

// A position saved on a screen that is no longer there, or on a larger one, would leave the
// window or its buttons out of reach: it comes back wholly onto the primary screen's work area.
// So does any 32-bit value, the extremes too.
TEST_F(MainWindowTest, ASavedPositionNotWhollyOnTheScreenIsMovedWithinReach) {
  // The cases are built from the work area and so do not depend on the size of the screen.
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    UnicodeString x;
    UnicodeString y;
  };
  // An offset of 100 from the right edge leaves B_About outside, as it starts at 240, and 60 from
  // the bottom leaves out the buttons, which start at 112. As a 32-bit pattern $80000000 is
  // -2147483648, the same number as the decimal beside it. The last pair lies one step outside the
  // signed 16-bit range of -32768 to 32767.
  const Case cases[] = {
      {"below and right of the screen", IntToStr(work.right() + 2000),
       IntToStr(work.bottom() + 1000)},
      {"above and left of the screen", IntToStr(work.left() - 5000), IntToStr(work.top() - 4000)},
      {"title bar above the top", IntToStr(work.left() + 20), IntToStr(work.top() - 100)},
      {"title bar in reach, the About button past the right edge", IntToStr(work.right() - 100),
       IntToStr(work.top() + 20)},
      {"title bar in reach, the buttons below the bottom edge", IntToStr(work.left() + 20),
       IntToStr(work.bottom() - 60)},
      {"largest integer", u"2147483647", u"2147483647"},
      {"largest integer in hexadecimal", u"$7FFFFFFF", u"0x7FFFFFFF"},
      {"smallest integer", u"-2147483648", u"$80000000"},
      {"largest and smallest", u"2147483647", u"-2147483648"},
      {"just past X11's coordinates", u"32768", u"-32769"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteUtf16("SorixUpdater.ini", u"[Main]\nX=" + c.x + u"\nY=" + c.y + u"\nComPort=COM1\n");
    TVXFL_MAIN* form = MakeMain();
    form->Show();
    // Checks the outer size, frame included, and asks just that the window lies inside, not where
    // it was put.
    EXPECT_TRUE(work.contains(QRect(form->Left(), form->Top(), form->Width(), form->Height())))
        << form->Left() << "," << form->Top();
    delete form;
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
  }
}

TEST_F(MainWindowTest, ASettingsFileInAnotherEncodingGivesTheDefaults) {
  // There is no mark, and the byte E9 followed by a carriage return is not valid UTF-8. The file
  // is then refused as a whole: the X of 300 is plain ASCII and still does not count.
  WriteBytes("SorixUpdater.ini", "[Main]\r\nX=300\r\nY=300\r\nComPort=COM4\r\n; caf\xE9\r\n");
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  EXPECT_EQ(form->Left(), 100);
  EXPECT_EQ(form->Top(), 100);
  EXPECT_EQ(form->CB_COM->Text(), u"COM1");
}

// Edited by hand in a plain editor, the file is UTF-8 now: it is read, and the save on closing
// writes it back as UTF-16 LE with the mark, keeping what it held.
TEST_F(MainWindowTest, AHandEditedUtf8SettingsFileIsReadAndSavedBackAsUtf16) {
  // EF BB BF is the UTF-8 mark, C3 BC and C3 9F are the two letters outside ASCII in Note. The
  // literal is split before the last e because a hexadecimal escape takes in every hex digit that
  // follows, and \x9Fe would be one escape.
  WriteBytes("SorixUpdater.ini",
             "\xEF\xBB\xBF[Main]\nX=300\nY=310\nComPort=COM4\n[Mine]\nNote=Gr\xC3\xBC\xC3\x9F"
             "e\n");
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  EXPECT_EQ(form->Left(), 300);
  EXPECT_EQ(form->Top(), 310);
  EXPECT_EQ(form->CB_COM->Text(), u"COM4");
  form->Close();
  EXPECT_EQ(ReadBytes("SorixUpdater.ini"),
            testing_support::Utf16File(
                u"[Main]\nX=300\nY=310\nComPort=COM4\n\n[Mine]\nNote=Gr\u00FC\u00DFe\n\n"));
}

TEST_F(MainWindowTest, AnUnreadableSettingsFileGivesTheDefaultsAndIsLeftAlone) {
  // A folder of that name fails to open as a file whatever rights the user running the tests has.
  std::filesystem::create_directory(ExeDir() / "SorixUpdater.ini");  // cannot be read as a file
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  EXPECT_EQ(form->Left(), 100);
  EXPECT_EQ(form->CB_COM->Text(), u"COM1");
  form->Close();  // saving fails silently: no box (the host has no answer scripted)
  EXPECT_TRUE(std::filesystem::is_directory(ExeDir() / "SorixUpdater.ini"));
  EXPECT_EQ(form->LangIni, nullptr);
}

TEST_F(MainWindowTest, ClosingSavesThePositionAndThePortKeepingOtherSections) {
  // Covers what a save does to a file with other content: comment lines are dropped, X is replaced
  // where it stood, Extra stays, and the missing Y and ComPort go to the end of [Main]. A blank
  // line closes each section.
  WriteUtf16("SorixUpdater.ini",
             u"; written by hand\n"
             u"[Other]\n"
             u"A=1\n"
             u"\n"
             u"[Main]\n"
             u"X=5\n"
             u"; a note\n"
             u"Extra=keep\n"
             u"[Tail]\n"
             u"B=two words\n");
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  EXPECT_EQ(form->Left(), 5);
  // Changed after Show, since the first showing applies the settings and would overwrite values
  // set earlier.
  form->SetLeft(250);
  form->SetTop(40);
  form->CB_COM->SetItemIndex(6);
  form->Close();
  EXPECT_EQ(ReadBytes("SorixUpdater.ini"),
            Utf16File(u"[Other]\nA=1\n\n"
                      u"[Main]\nX=250\nExtra=keep\nY=40\nComPort=COM7\n\n"
                      u"[Tail]\nB=two words\n\n"));
}

// Wayland keeps a window's position from the program (it reads as 0, 0 there): the saved
// position is neither replaced nor added, the port is saved all the same.
TEST_F(MainWindowTest, APositionTheWindowSystemDoesNotReportIsNotSaved) {
  struct Case {
    const char* name;
    std::u16string before;  // empty: no settings file
    std::u16string after;
  };
  // The text of a saved position must survive untouched: $10 stays $10 and is not rewritten as 16,
  // and no Y is added where there was none.
  const Case cases[] = {
      {"saved position", u"[Main]\nX=250\nY=40\nComPort=COM2\n",
       u"[Main]\nX=250\nY=40\nComPort=COM7\n\n"},
      {"position in hexadecimal", u"[Main]\nX=$10\nComPort=COM2\n",
       u"[Main]\nX=$10\nComPort=COM7\n\n"},
      {"no file", u"", u"[Main]\nComPort=COM7\n\n"},
  };
  // Stays in force until the end of the test, so it covers the rounds below one and all.
  testing_support::ScopedWindowPositionsReported positions(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ExeDir() / "SorixUpdater.ini");
    if (!c.before.empty()) {
      WriteUtf16("SorixUpdater.ini", c.before);
    }
    TVXFL_MAIN* form = MakeMain();
    form->Show();
    // If the save trusted this position, X=0 and Y=0 would turn up in the file.
    form->SetBounds(0, 0, form->Width(), form->Height());  // what Wayland makes of it
    form->CB_COM->SetItemIndex(6);
    // Saves directly, because closing the main window would end the application with cases still
    // to run.
    form->SaveSettings();
    EXPECT_EQ(ReadBytes("SorixUpdater.ini"), Utf16File(c.after));
    delete form;
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
  }
}

TEST_F(MainWindowTest, WithNoPortSelectedAnEmptyPortIsSaved) {
  // COM99 is not among the twenty ports, so nothing is selected. Saving then replaces the unknown
  // name with an empty value, which reads back as no selection.
  WriteUtf16("SorixUpdater.ini", u"[Main]\nX=10\nY=20\nComPort=COM99\n");
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  EXPECT_EQ(form->CB_COM->ItemIndex(), -1);
  form->Close();
  EXPECT_EQ(ReadBytes("SorixUpdater.ini"), Utf16File(u"[Main]\nX=10\nY=20\nComPort=\n\n"));
}

TEST_F(MainWindowTest, ASettingsFolderThatCannotBeWrittenIsLeftSilently) {
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  // The checks at the end call ReleaseMutex on this handle, and their result means something just
  // when the handle exists.
  ASSERT_NE(InstanceMutex, nullptr);
  std::filesystem::remove_all(ExeDir());  // the folder is gone: nothing can be written there
  form->Close();
  EXPECT_FALSE(std::filesystem::exists(ExeDir()));
  EXPECT_TRUE(host_.MessageBoxes().empty());
  // The language file is freed and the mutex released all the same.
  EXPECT_EQ(form->LangIni, nullptr);
  // Releasing fails because closing has already given up ownership, while the handle itself is
  // still open.
  EXPECT_FALSE(ReleaseMutex(InstanceMutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST_F(MainWindowTest, AReadOnlySettingsFileIsNotChanged) {
  WriteUtf16("SorixUpdater.ini", u"[Main]\nX=10\nY=20\nComPort=COM2\n");
  // Read before the permissions change, to compare byte for byte. A save that went through would
  // have put X=400 in the file.
  const std::string before = ReadBytes("SorixUpdater.ini");
  std::filesystem::permissions(ExeDir() / "SorixUpdater.ini",
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  form->SetLeft(400);
  form->Close();
  EXPECT_EQ(ReadBytes("SorixUpdater.ini"), before);
  EXPECT_TRUE(host_.MessageBoxes().empty());
}

TEST_F(MainWindowTest, TheMutexIsHeldFromTheFirstShowingToTheClosing) {
  TVXFL_MAIN* form = MakeMain();
  // The constructor does not create the mutex, so the name cannot be found before the first
  // showing.
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"SorixUpdater"), nullptr);
  form->Show();
  ASSERT_NE(InstanceMutex, nullptr);
  const HANDLE seen = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"SorixUpdater");
  EXPECT_NE(seen, nullptr);  // what a second copy looks for
  // A successful open adds a handle that keeps the name alive by itself. It has to be closed here,
  // or the last check would pass even if closing the window had closed InstanceMutex.
  CloseHandle(seen);

  form->Close();
  // Released, not closed: the name stays taken until the process ends.
  EXPECT_FALSE(ReleaseMutex(InstanceMutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  const HANDLE still = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"SorixUpdater");
  EXPECT_NE(still, nullptr);
  CloseHandle(still);
}

TEST_F(MainWindowTest, RunEndsWhenTheMainWindowCloses) {
  TVXFL_MAIN* form = MakeMain();
  // Run does not return until the application ends, so the closing is queued beforehand and
  // happens once the event loop is turning.
  QTimer::singleShot(0, [form] { form->Close(); });
  app_->Run();
  EXPECT_TRUE(app_->Terminated());
  EXPECT_TRUE(Exists("SorixUpdater.ini"));
}

// ---- Dropped files and the update button ---------------------------------------------------

QList<QUrl> LocalUrls(const std::vector<UnicodeString>& paths) {
  QList<QUrl> urls;
  for (const UnicodeString& path : paths) {
    // Builds a file URL from a plain path. Parsing the path as a URL instead would give characters
    // such as # and % a meaning of their own.
    urls << QUrl::fromLocalFile(forms::ToQString(path));
  }
  return urls;
}

TEST_F(MainWindowTest, OfThreeDroppedFilesOnlyTheFirstReachesStartUpdate) {
  auto* form = MakeMain<WatchedMain>();
  form->Show();
  // Taken before the drop, so that the last check compares with this count and does not assume
  // that no other handle is open.
  const std::size_t open_drops = forms::OpenDropHandleCount();
  ASSERT_TRUE(
      DropUrls(form, LocalUrls({u"/fw/first main.hex", u"/fw/second.hex", u"/fw/third.hex"})));
  // The drop only queues the work; StartUpdate is reached when the events are processed.
  QCoreApplication::processEvents();
  EXPECT_EQ(form->updates, std::vector<UnicodeString>{u"/fw/first main.hex"});
  // The drop handle is finished.
  ASSERT_EQ(form->drops.size(), 1u);
  // The index 0xFFFFFFFF asks for the number of files. An open handle of this drop would answer 3,
  // a finished one answers 0.
  EXPECT_EQ(DragQueryFileW(form->drops[0], 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_EQ(forms::OpenDropHandleCount(), open_drops);
}

TEST_F(MainWindowTest, ADroppedPathReachesStartUpdateWholeHoweverLong) {
  auto* form = MakeMain<WatchedMain>();
  form->Show();
  UnicodeString path = u"/fw";
  // Each turn adds 15 UTF-16 units to the first 3, so the loop ends at 4008 after 267 turns, and
  // the file name makes it 4017. That is far beyond the 260 of MAX_PATH, so a fixed buffer of that
  // size would show up as a shortened path. The file need not exist, as the watched window just
  // records the path.
  while (path.size() < 4000) {
    path += u"/\u30d5\u30a1\u30fc\u30e0\u30a6\u30a7\u30a2 folder";
  }
  path += u"/main.hex";
  ASSERT_TRUE(DropUrls(form, LocalUrls({path})));
  QCoreApplication::processEvents();
  ASSERT_EQ(form->updates.size(), 1u);
  EXPECT_EQ(form->updates[0].size(), path.size());
  EXPECT_EQ(form->updates[0], path);
}

TEST_F(MainWindowTest, ADropWithNoPortSelectedStillStartsTheUpdate) {
  WriteUtf16("SorixUpdater.ini", u"[Main]\nComPort=none\n");
  auto* form = MakeMain<WatchedMain>();
  form->Show();
  // Confirms the starting point: "none" is not a port in the list, so nothing is selected.
  ASSERT_EQ(form->CB_COM->ItemIndex(), -1);
  ASSERT_TRUE(DropUrls(form, LocalUrls({u"/fw/main.hex"})));
  QCoreApplication::processEvents();
  EXPECT_EQ(form->updates, std::vector<UnicodeString>{u"/fw/main.hex"});
}

TEST_F(MainWindowTest, TheUpdateButtonStartsTheUpdateWithoutAPath) {
  auto* form = MakeMain<WatchedMain>();
  form->Show();
  form->B_Open->click();
  // The button passes an empty path, which is how StartUpdate can tell it from a drop.
  EXPECT_EQ(form->updates, std::vector<UnicodeString>{u""});
}

// Through the real update procedure: the second question names the first dropped file.
TEST_F(MainWindowTest, ADroppedFileIsTheOneTheUpdateAsksAbout) {
  WriteStandardLangFile();
  // An empty file is enough, since the programmer is looked for before the questions but not run
  // in this test.
  WriteBytes("lpcsp.exe", "");
  // The one line is the Intel HEX end record: no data, address 0000, type 01 and checksum FF,
  // which brings the sum of the bytes to 100 hexadecimal, or 0 in the low byte.
  WriteBytes("fw/first.hex", ":00000001FF\r\n");
  WriteBytes("fw/second.hex", ":00000001FF\r\n");
  const UnicodeString first = os::FromUtf8((ExeDir() / "fw/first.hex").string());
  const UnicodeString second = os::FromUtf8((ExeDir() / "fw/second.hex").string());
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  // The answers are used in the order given: Yes leads on to the second question, and No there
  // ends the update before anything is programmed.
  host_.AnswerMessageBox(IDYES);
  host_.AnswerMessageBox(IDNO);
  ASSERT_TRUE(DropUrls(form, LocalUrls({first, second})));
  QCoreApplication::processEvents();
  ASSERT_EQ(host_.MessageBoxes().size(), 2u);
  EXPECT_EQ(host_.MessageBoxes()[0].text, u"Rewrite the firmware?");
  // The backslash and n in the language file have become a line end and %s the full path of the
  // first file.
  EXPECT_EQ(host_.MessageBoxes()[1].text, u"Program this file?\n" + first);
  EXPECT_EQ(host_.MessageBoxes()[1].owner, form->Handle());
  EXPECT_EQ(form->L_FileName->Caption(), u"        ");  // answered No
}

// The file manager is not kept waiting: its drop has ended before the first question shows.
TEST_F(MainWindowTest, TheDropHasEndedBeforeTheFirstQuestionShows) {
  WriteStandardLangFile();
  WriteBytes("lpcsp.exe", "");
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  bool drop_returned = false;
  bool returned_at_question = false;
  // The answer is a function here, so that it runs at the moment the box shows and can note
  // whether DropUrls had returned. Had the update run inside the drop, it would note false. The No
  // it gives ends the update after one question.
  host_.AnswerMessageBox([&](const ScriptedDialogHost::MessageBoxCall&) {
    returned_at_question = drop_returned;
    return IDNO;
  });
  ASSERT_TRUE(DropUrls(form, LocalUrls({u"/fw/main.hex"})));
  drop_returned = true;
  // Nothing may have been asked yet, as the events that carry the drop on are processed on the
  // next line.
  EXPECT_TRUE(host_.MessageBoxes().empty());
  QCoreApplication::processEvents();
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_EQ(host_.MessageBoxes()[0].text, u"Rewrite the firmware?");
  EXPECT_TRUE(returned_at_question);
}

TEST_F(MainWindowTest, TheUpdateButtonWithoutTheProgrammerReportsIt) {
  WriteStandardLangFile();
  TVXFL_MAIN* form = MakeMain();
  form->Show();
  // One answer is scripted because one box is expected: with lpcsp.exe absent the error takes the
  // place of both questions.
  host_.AnswerMessageBox(IDOK);
  form->B_Open->click();
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_EQ(host_.MessageBoxes()[0].text, u"lpcsp.exe was not found.");
  EXPECT_EQ(host_.MessageBoxes()[0].caption, u"Error");
  EXPECT_EQ(host_.MessageBoxes()[0].type, MB_ICONERROR);
}

}  // namespace
