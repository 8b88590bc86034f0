// The About window: its design, its texts from the language file and the application title, its
// picture, its links, and how the main window's About button opens and frees it.
#include "about/VXFL_ABOUT.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "../app/MainWindowFixture.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/os/shell/showcmd.h"

namespace {

// Tests reach the About window in two ways. Some build it as a local with the main window as owner
// and look at it straight away, others go through PressAbout, which takes the button's modal path
// and checks the freeing too. Files a test needs are laid in the executable's folder before the
// step that reads them.
class AboutWindowTest : public MainWindowTest {
 protected:
  // The built picture beside the executable, as the runtime folder has it.
  void LayPicture() const {
    // An About.bmp already in the folder is replaced; without overwrite_existing the copy would
    // throw instead.
    std::filesystem::copy_file(SORIX_ABOUT_PICTURE, ExeDir() / "About.bmp",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // The section is put directly before [Message], so the text has to end with a newline or its
  // last key would run into that heading. An empty text leaves a valid file without an About
  // section.
  void WriteLangFile(const std::u16string& about_section) const {
    WriteUtf16("Lang/1252.ini",
               u"[VXFL_MAIN]\nB_About=About\n" + about_section + u"[Message]\nTitError=Error\n");
  }

  TVXFL_MAIN* ShownMain() {
    TVXFL_MAIN* main = MakeMain();
    main->Show();
    return main;
  }

  // window is null both when nothing came up and when the window came up and was freed. came_up
  // tells the two apart.
  struct Shown {
    bool came_up = false;
    QPointer<QWidget> window;  // null again once the window is freed
  };

  // Presses the About button; while the About window is up, runs inspect on it and then closes
  // it as the user does, with the title bar's close button.
  Shown PressAbout(TVXFL_MAIN* main, const std::function<void(TVXFL_ABOUT&)>& inspect) {
    // The callback holds shown and inspect by reference, so it has to run before this function
    // returns. It does so inside the modal loop that the click starts.
    Shown shown;
    QTimer::singleShot(0, [&] {
      TVXFL_ABOUT* about = nullptr;
      // Forms of other types give a null cast and are passed over. The loop does not stop at a
      // match, so the last About window in the list is taken.
      for (int i = 0; i < Screen->FormCount(); ++i) {
        if (auto* form = dynamic_cast<TVXFL_ABOUT*>(Screen->Forms(i))) {
          about = form;
        }
      }
      if (about == nullptr) {
        // The return leaves only the callback, not the test. came_up then stays false for the
        // caller to check.
        ADD_FAILURE() << "no About window came up";
        return;
      }
      // The guarded pointer is set before the close, while the window still lives, so that it can
      // turn null when the window is freed.
      shown.came_up = true;
      shown.window = about;
      EXPECT_EQ(QApplication::activeModalWidget(), about);
      EXPECT_TRUE(about->isVisible());
      inspect(*about);
      about->close();  // the close button
    });
    // This blocks while the About window is up. The zero timer has to be set beforehand, because
    // nothing after this line runs until the callback has closed the window.
    main->B_About->click();
    return shown;
  }
};

// ---- The window as designed ----------------------------------------------------------------

TEST_F(AboutWindowTest, TheWindowIsSmallFixedAndBlackWithOnlyAClosebutton) {
  TVXFL_MAIN* main = ShownMain();
  // A local is destroyed at the end of the test body, while the main window that owns it still
  // exists.
  TVXFL_ABOUT about(main);
  EXPECT_EQ(about.Name(), u"VXFL_ABOUT");
  EXPECT_EQ(about.Owner(), main);
  EXPECT_EQ(about.ClientWidth(), 215);
  EXPECT_EQ(about.ClientHeight(), 153);
  EXPECT_EQ(about.BorderStyle(), bsSingle);
  // Equal minimum and maximum sizes are what keep the window from being resized.
  EXPECT_EQ(about.minimumSize(), QSize(215, 153));
  EXPECT_EQ(about.maximumSize(), QSize(215, 153));
  const Qt::WindowFlags flags = about.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(about.Color(), clBlack);
  EXPECT_EQ(about.Font()->Name(), u"Tahoma");
  // A negative height counts the character height without the leading. At 96 dots per inch 8
  // points are 8 * 96 / 72 = 10.67, rounded to 11.
  EXPECT_EQ(about.Font()->Height(), -11);
}

TEST_F(AboutWindowTest, TheControlsSitWhereDesignedInWhiteOnTheBlack) {
  TVXFL_MAIN* main = ShownMain();
  TVXFL_ABOUT about(main);
  struct Expected {
    TControl* control;
    const char16_t* name;
    int left;
    int top;
  };
  // The rows stand in the order in which the window lists its controls, because the loop below
  // compares by index.
  const Expected controls[] = {
      {about.L_AppName, u"L_AppName", 8, 8}, {about.L_02, u"L_02", 8, 56},
      {about.L_URL01, u"L_URL01", 8, 72},    {about.L_URL02, u"L_URL02", 8, 88},
      {about.Image1, u"Image1", 8, 104},
  };
  // This has to stop the test on a mismatch: the loop runs to ControlCount, and a sixth control
  // would read past the end of the table.
  ASSERT_EQ(about.ControlCount(), 5);
  for (int i = 0; i < about.ControlCount(); ++i) {
    const Expected& e = controls[i];
    SCOPED_TRACE(os::ToUtf8(e.name));
    EXPECT_EQ(about.Controls(i), e.control);  // in the order of the design
    EXPECT_EQ(e.control->Name(), e.name);
    EXPECT_EQ(e.control->Left(), e.left);
    EXPECT_EQ(e.control->Top(), e.top);
  }
  // One pixel wider and taller than the 200 x 40 picture, which leaves a free column and row at
  // the right and bottom.
  EXPECT_EQ(about.Image1->Width(), 201);
  EXPECT_EQ(about.Image1->Height(), 41);

  // The common base class lets the two links go through the same checks as the other labels.
  const std::vector<TCustomLabel*> labels{about.L_AppName, about.L_02, about.L_URL01,
                                          about.L_URL02};
  for (TCustomLabel* label : labels) {
    SCOPED_TRACE(os::ToUtf8(label->Name()));
    EXPECT_EQ(label->Font()->Color(), clWhite);
    EXPECT_EQ(label->Font()->Name(), u"Tahoma");
    EXPECT_EQ(label->Font()->Height(), -11);
    EXPECT_TRUE(label->Transparent());
    EXPECT_TRUE(label->AutoSize());
    // Sized to its text, so every text shows whole.
    EXPECT_EQ(label->Width(), QFontMetrics(label->font()).size(0, label->text()).width());
  }
  EXPECT_EQ(about.L_AppName->Font()->Style(), fsBold);
  // Zero is the empty set of styles: neither bold nor italic, underlined or struck out.
  EXPECT_EQ(about.L_02->Font()->Style(), 0u);
}

TEST_F(AboutWindowTest, TheLinksShowAndOpenTheMakersAddresses) {
  TVXFL_MAIN* main = ShownMain();
  TVXFL_ABOUT about(main);
  for (TURLLink* link : {about.L_URL01, about.L_URL02}) {
    SCOPED_TRACE(os::ToUtf8(link->Name()));
    EXPECT_EQ(link->Cursor(), crHandPoint);
    // This is the colour under the pointer, not the one at rest; at rest a link is white like the
    // other labels.
    EXPECT_EQ(link->LinkColor(), clRed);
    EXPECT_FALSE(link->EnableShowHint());
    EXPECT_EQ(link->URLType(), tpURL);
    EXPECT_EQ(link->HintFormFont()->Name(), u"Tahoma");
    EXPECT_EQ(link->HintFormFont()->Height(), -11);
    EXPECT_EQ(link->HintFormFont()->Color(), clWindowText);
  }
  // Caption is what the label shows and Link is what a click opens. They are equal for the web
  // address, but the mail address shows without the mailto: that its link needs.
  EXPECT_EQ(about.L_URL01->Caption(), u"https://www.example.com/sorix/");
  EXPECT_EQ(about.L_URL01->Link(), u"https://www.example.com/sorix/");
  EXPECT_EQ(about.L_URL02->Caption(), u"sorix-support@example.com");
  EXPECT_EQ(about.L_URL02->Link(), u"mailto:sorix-support@example.com");
}

TEST_F(AboutWindowTest, TheTitleLabelShowsTheApplicationTitle) {
  TVXFL_MAIN* main = ShownMain();
  TVXFL_ABOUT about(main);
  // The framework's caption and Qt's own text are read separately, so that a change reaching only
  // one of them is noticed.
  EXPECT_EQ(about.L_AppName->Caption(), u"SorixUpdater 140309");
  EXPECT_EQ(about.L_AppName->text(), QStringLiteral("SorixUpdater 140309"));
}

// ---- The picture ---------------------------------------------------------------------------

TEST_F(AboutWindowTest, ThePictureIsTheBitmapBesideTheToolAtTheTopLeftCorner) {
  // The file has to lie there before the window is built, since the bitmap is expected right after
  // construction, before any showing.
  LayPicture();
  TVXFL_MAIN* main = ShownMain();
  TVXFL_ABOUT about(main);
  const TBitmap* bitmap = about.Image1->Picture()->Bitmap();
  ASSERT_FALSE(bitmap->Empty());
  EXPECT_EQ(bitmap->Width(), 200);
  EXPECT_EQ(bitmap->Height(), 40);
  EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
  EXPECT_EQ(bitmap->Palette().size(), 256);

  about.Show();
  // Both images are brought to the same 32-bit format, so that pixel() gives comparable colours
  // although the bitmap itself is stored with a palette.
  const QImage window = about.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage picture = bitmap->Image().convertToFormat(QImage::Format_RGB32);
  // Unscaled, its top-left corner on the control's: every pixel where it belongs.
  for (int y = 0; y < 40; ++y) {
    // The control starts at (8, 104), so picture pixel (0, 0) is window pixel (8, 104) and the
    // last one, (199, 39), is (207, 143).
    for (int x = 0; x < 200; ++x) {
      // Stopping at the first wrong pixel avoids up to 8000 messages for one shifted picture.
      ASSERT_EQ(window.pixel(8 + x, 104 + y), picture.pixel(x, y)) << x << "," << y;
    }
  }
  // The control's last column and row, past the picture, show the window's black.
  EXPECT_EQ(window.pixel(8 + 200, 104 + 10), qRgb(0, 0, 0));
  EXPECT_EQ(window.pixel(8 + 10, 104 + 40), qRgb(0, 0, 0));
}

TEST_F(AboutWindowTest, AMissingOrDamagedPictureLeavesThePlaceEmpty) {
  TVXFL_MAIN* main = ShownMain();
  {
    // The inner block frees this window before the damaged file is written and the second window
    // is built.
    TVXFL_ABOUT about(main);
    EXPECT_TRUE(about.Image1->Picture()->Bitmap()->Empty());
  }
  // The text begins with the two letters that mark a bitmap file, so a check of the signature
  // alone would let it through.
  WriteBytes("About.bmp", "BM this is not a bitmap");
  TVXFL_ABOUT about(main);
  EXPECT_TRUE(about.Image1->Picture()->Bitmap()->Empty());
  // The failed load must not cut the construction short: the title is still filled in.
  EXPECT_EQ(about.L_AppName->Caption(), u"SorixUpdater 140309");
}

// ---- Opened by the About button ------------------------------------------------------------

TEST_F(AboutWindowTest, TheAboutButtonShowsItModallyOnTheMainWindowsCornerAndFreesIt) {
  LayPicture();
  WriteLangFile(u"[VXFL_ABOUT]\nCaption=About SorixUpdater\nL_02=Sorix Audio Works\n");
  TVXFL_MAIN* main = ShownMain();
  main->SetLeft(321);
  main->SetTop(234);  // moved after its first showing
  const int forms = Screen->FormCount();
  const int owned = main->ComponentCount();

  const Shown shown = PressAbout(main, [&](TVXFL_ABOUT& about) {
    EXPECT_EQ(about.Owner(), main);
    EXPECT_EQ(about.Left(), 321);
    EXPECT_EQ(about.Top(), 234);
    EXPECT_EQ(about.Caption(), u"About SorixUpdater");
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About SorixUpdater"));
    EXPECT_EQ(about.L_02->Caption(), u"Sorix Audio Works");
    EXPECT_EQ(about.L_AppName->Caption(), u"SorixUpdater 140309");
    // The main window takes no input meanwhile.
    EXPECT_TRUE(QApplication::activeModalWidget() != main);
    // A dialog of the main window: window managers keep it above that window, give it no
    // taskbar entry of its own and no buttons beyond the close button's.
    EXPECT_EQ(about.windowType(), Qt::Dialog);
    ASSERT_NE(about.windowHandle(), nullptr);
    EXPECT_EQ(about.windowHandle()->transientParent(), main->windowHandle());
    EXPECT_EQ(about.windowHandle()->modality(), Qt::ApplicationModal);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
  });
  EXPECT_TRUE(shown.came_up);
  EXPECT_TRUE(shown.window.isNull());  // freed once closed
  EXPECT_EQ(Screen->FormCount(), forms);
  EXPECT_EQ(main->ComponentCount(), owned);
}

TEST_F(AboutWindowTest, EveryPressShowsAFreshWindowReadingTheTextsAgain) {
  WriteLangFile(u"[VXFL_ABOUT]\nCaption=About SorixUpdater\nL_02=Sorix Audio Works\n");
  TVXFL_MAIN* main = ShownMain();
  const int forms = Screen->FormCount();
  int shown = 0;
  // Builds the inspection for one expected caption. The caption is captured by value because the
  // parameter ends when this call returns, while the counter is shared by reference.
  const auto check = [&](const char16_t* caption) {
    return [&shown, caption](TVXFL_ABOUT& about) {
      ++shown;
      EXPECT_EQ(about.Caption(), caption);
      EXPECT_EQ(about.L_02->Caption(), u"Sorix Audio Works");
    };
  };
  const Shown first = PressAbout(main, check(u"About SorixUpdater"));
  EXPECT_TRUE(first.window.isNull());
  // The texts come from the language file in memory at each showing.
  main->LangIni->WriteString(u"VXFL_ABOUT", u"Caption", u"About, again");
  // Several presses in a row show that windows do not pile up: the form count is back at its start
  // after each.
  for (int i = 0; i < 3; ++i) {
    const Shown again = PressAbout(main, check(u"About, again"));
    EXPECT_TRUE(again.window.isNull());
    EXPECT_EQ(Screen->FormCount(), forms);
  }
  // One press before the change and three after it. The count proves that the inspections ran,
  // since an inspection that is never called cannot fail.
  EXPECT_EQ(shown, 4);
}

TEST_F(AboutWindowTest, WithoutItsSectionTheCaptionAndMakerAreEmpty) {
  struct Case {
    const char* name;
    std::optional<std::u16string> about_section;  // nothing: no language file at all
  };
  // The key Captions differs from Caption by one letter at the end, so a lookup that matched only
  // the beginning would wrongly give x.
  const Case cases[] = {
      {"no section", u""},
      {"other keys only", u"[VXFL_ABOUT]\nCaptions=x\n"},
      {"no language file", std::nullopt},
  };
  TVXFL_MAIN* main = ShownMain();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the case before. Without this the last case would still find a language
    // file.
    std::filesystem::remove_all(ExeDir() / "Lang");
    if (c.about_section) {
      WriteLangFile(*c.about_section);
    }
    // The main window is shared by all the cases, and a new file on disk does not alter what it
    // holds in memory, so its language file is replaced before each press.
    main->LangIni = std::make_unique<TMemIniFile>(LangFileName(), TEncoding::Unicode);
    const Shown shown = PressAbout(main, [](TVXFL_ABOUT& about) {
      EXPECT_EQ(about.Caption(), u"");
      EXPECT_EQ(about.L_02->Caption(), u"");
      EXPECT_EQ(about.L_AppName->Caption(), u"SorixUpdater 140309");
    });
    EXPECT_TRUE(shown.came_up);
  }
  // Checked once after all the cases: absent texts are no error and bring up no message box.
  EXPECT_TRUE(host_.MessageBoxes().empty());
}

TEST_F(AboutWindowTest, TheTextsAreShownAsTheyStand) {
  // The percent signs would change if the text were used as a format. The doubled backslash puts a
  // backslash and an n into the file, which must not become a line break.
  WriteLangFile(u"[VXFL_ABOUT]\nCaption=About %s 100%%\nL_02=Sorix\\nAudio Works\n");
  TVXFL_MAIN* main = ShownMain();
  PressAbout(main, [](TVXFL_ABOUT& about) {
    EXPECT_EQ(about.Caption(), u"About %s 100%%");
    EXPECT_EQ(about.L_02->Caption(), u"Sorix\\nAudio Works");
  });
}

TEST_F(AboutWindowTest, PressingALinkHandsItsAddressToTheSystem) {
  TVXFL_MAIN* main = ShownMain();
  // One answer for each of the two links. ShellExecute reports success with a value above 32, so
  // 42 counts as opened.
  host_.AnswerShellExecute(42);
  host_.AnswerShellExecute(42);
  PressAbout(main, [](TVXFL_ABOUT& about) {
    for (TURLLink* link : {about.L_URL01, about.L_URL02}) {
      const QPoint at(2, 2);
      // A click is a press and a release, so both are sent. The release names the left button as
      // its cause but lists no button as still held.
      QMouseEvent press(QEvent::MouseButtonPress, at, link->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(link, &press);
      QMouseEvent release(QEvent::MouseButtonRelease, at, link->mapToGlobal(at), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(link, &release);
    }
  });
  // Has to stop the test on a mismatch, as the next lines index into the list.
  ASSERT_EQ(host_.ShellExecutes().size(), 2u);
  EXPECT_EQ(host_.ShellExecutes()[0].file, u"https://www.example.com/sorix/");
  EXPECT_EQ(host_.ShellExecutes()[1].file, u"mailto:sorix-support@example.com");
  for (const os::ShellExecuteRequest& call : host_.ShellExecutes()) {
    EXPECT_EQ(call.operation, u"OPEN");
    EXPECT_EQ(call.show_cmd, SW_SHOW);
  }
}

TEST_F(AboutWindowTest, HoveringALinkTurnsItRedAndShowsNoHint) {
  TVXFL_MAIN* main = ShownMain();
  PressAbout(main, [](TVXFL_ABOUT& about) {
    // Visible forms are counted rather than all forms, so that a hint window which exists but
    // stays hidden does no harm while a shown one raises the count.
    const int visible_before = [] {
      int n = 0;
      for (int i = 0; i < Screen->FormCount(); ++i) {
        n += Screen->Forms(i)->isVisible() ? 1 : 0;
      }
      return n;
    }();
    TURLLink* link = about.L_URL01;
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->Font()->Color(), clRed);
    // A second point inside the link, so that the pointer has moved over it as well as entered it
    // before the forms are counted again.
    const QPoint at(4, 4);
    QMouseEvent move(QEvent::MouseMove, at, link->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(link, &move);
    int visible_after = 0;
    for (int i = 0; i < Screen->FormCount(); ++i) {
      visible_after += Screen->Forms(i)->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(visible_after, visible_before);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    // Leaving has to bring back the resting colour.
    EXPECT_EQ(link->Font()->Color(), clWhite);
  });
}

}  // namespace
