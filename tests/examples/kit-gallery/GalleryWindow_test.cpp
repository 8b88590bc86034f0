// The kit gallery: it lists what the palette holds, its list grows a scroll bar exactly while the
// long line is in it, and it opens each demonstration window once.
#include "GalleryWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include <filesystem>

#include "PtyPorts.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TerminalWindow.h"
#include "components/ListBoxEx.h"
#include "components/TDosCmd.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "components/shoperation.h"
#include "platform/forms/application/application.h"

namespace {

// Each test starts with a fresh application and a gallery already on screen, its four component
// classes registered. The tests drive it in two steps, Choose to pick a palette entry by class
// name and ShowChosen to act on that pick, then read the result from the palette list or from
// OpenWindows().
class GalleryWindowTest : public ::testing::Test {
 protected:
  // Registration comes before the gallery is built, so the classes are there whenever it reads the
  // palette. Show() matters too: Qt reports a child widget as visible only while its window is
  // shown.
  GalleryWindowTest() {
    HmComm::Register();
    TDosCmd::Register();
    shoperation::Register();
    ListBoxEx::Register();
    gallery_ = new TGalleryWindow(&application_);
    gallery_->Show();
    QApplication::processEvents();
  }

  // Pending events run first so that a layout change still queued after ShowChosen is counted.
  bool HorizontalBarShown() {
    QApplication::processEvents();
    return gallery_->Palette()->horizontalScrollBar()->isVisible();
  }

  TApplication application_;
  TGalleryWindow* gallery_ = nullptr;  // owned by the application
};

TEST_F(GalleryWindowTest, ListsEveryClassOnThePalette) {
  const TListBoxStrings* items = gallery_->Palette()->Items();
  ASSERT_GE(items->Count(), 4);
  for (const char16_t* name :
       {u"THmThreadedComm", u"TDosCommand", u"TSHOperation", u"TListBoxEx"}) {
    // The list entry carries the page name before the class name, while Choose takes the class
    // name alone. IndexOf is below 0 for an entry that is not there.
    EXPECT_GE(items->IndexOf(UnicodeString(u"Samples: ") + name), 0) << os::ToUtf8(name);
    EXPECT_TRUE(gallery_->Choose(name));
  }
  EXPECT_FALSE(gallery_->Choose(u"TNoSuchClass"));
}

TEST_F(GalleryWindowTest, TheLongLineBringsTheScrollBarAndTakesItAway) {
  ASSERT_TRUE(gallery_->Choose(u"TListBoxEx"));
  const int count = gallery_->Palette()->Items()->Count();
  EXPECT_FALSE(HorizontalBarShown());
  gallery_->ShowChosen();
  EXPECT_EQ(gallery_->Palette()->Items()->Count(), count + 1);
  EXPECT_TRUE(HorizontalBarShown());
  gallery_->ShowChosen();
  EXPECT_EQ(gallery_->Palette()->Items()->Count(), count);
  EXPECT_FALSE(HorizontalBarShown());
}

TEST_F(GalleryWindowTest, EachDemonstrationWindowOpensOnce) {
  ASSERT_TRUE(gallery_->Choose(u"TDosCommand"));
  gallery_->ShowChosen();
  gallery_->ShowChosen();
  ASSERT_TRUE(gallery_->Choose(u"THmThreadedComm"));
  gallery_->ShowChosen();
  // Three calls but two windows: the second TDosCommand call adds none.
  EXPECT_EQ(gallery_->OpenWindows().size(), 2u);
  gallery_->OpenWindows().front()->close();
  gallery_->ShowChosen();
  ASSERT_TRUE(gallery_->Choose(u"TDosCommand"));
  gallery_->ShowChosen();
  // Whichever window was at the front, both classes are shown again after the close, so the closed
  // one comes back and the other is not doubled: 2 again.
  EXPECT_EQ(gallery_->OpenWindows().size(), 2u);
}

TEST_F(GalleryWindowTest, TheShellOperationsDemoFolderGoesWithTheGallery) {
  const testing_support::TempDir temp("gallery-demo");
  // TMPDIR must be set before ShowChosen, which makes the demo folder there.
  const testing_support::ScopedEnv tmpdir("TMPDIR", temp.Path());
  ASSERT_TRUE(gallery_->Choose(u"TSHOperation"));
  gallery_->ShowChosen();
  ASSERT_EQ(gallery_->OpenWindows().size(), 1u);
  const auto demo_folders = [&temp] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp.Path())) {
      count += entry.path().filename().string().starts_with("sorix-shellops-") ? 1 : 0;
    }
    return count;
  };
  EXPECT_EQ(demo_folders(), 1);
  delete gallery_;
  // The fixture's pointer would otherwise dangle after the delete.
  gallery_ = nullptr;
  EXPECT_EQ(demo_folders(), 0);
}

// The gallery's serial terminal opens the port it was given (the demo device's, in the demo
// folder); without one it shows with no port opened.
TEST_F(GalleryWindowTest, ItsSerialTerminalOpensOnThePortGiven) {
  testing_support::PtyPorts ports(1, 5);
  struct Case {
    int port;
    bool open;
    const char* status;
  };
  // Port 0 stands for no port given.
  const Case cases[] = {{0, false, "Closed"}, {5, true, "COM5 open"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    auto* gallery = new TGalleryWindow(&application_);
    // The port is set before ShowChosen, which creates the terminal.
    gallery->SetTerminalPort(c.port);
    ASSERT_TRUE(gallery->Choose(u"THmThreadedComm"));
    gallery->ShowChosen();
    ASSERT_EQ(gallery->OpenWindows().size(), 1u);
    auto* terminal = dynamic_cast<TerminalWindow*>(gallery->OpenWindows().front());
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->IsOpen(), c.open);
    EXPECT_EQ(terminal->StatusText().toStdString(), c.status);
    delete gallery;
  }
}

}  // namespace
