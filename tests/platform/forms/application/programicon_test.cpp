// The program's icon from its resources (this test program holds one, as the tool and the
// examples do) on every window: those open already, those to come, and through the application
// object's start.
#include "platform/forms/application/programicon.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QWindow>

#include <fstream>
#include <string>

#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"

namespace {

class ProgramIconTest : public ::testing::Test {
 protected:
  ProgramIconTest() { QGuiApplication::setWindowIcon(QIcon()); }
  ~ProgramIconTest() override { QGuiApplication::setWindowIcon(QIcon()); }
};

// Whether a shared object from Qt's image-format plugin folder is mapped into this process.
bool ImageFormatPluginLoaded() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/imageformats/") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Qt reads PNG itself; reading the icon must not load the installed image-format plugins (each
// costs the start a library load). Checked first in the process, before anything else reads an
// image.
TEST_F(ProgramIconTest, ReadingItLoadsNoImageFormatPlugin) {
  ASSERT_FALSE(ImageFormatPluginLoaded());
  const QIcon icon = forms::ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_FALSE(icon.pixmap(32).isNull());
  EXPECT_FALSE(ImageFormatPluginLoaded());
}

TEST_F(ProgramIconTest, HoldsEverySizeTheBuildDrew) {
  const QIcon icon = forms::ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  }
}

TEST_F(ProgramIconTest, EveryWindowCarriesIt) {
  TApplication app;
  auto* before = new TForm(&app);
  before->Show();
  ASSERT_TRUE(forms::ApplyProgramIcon());
  auto* after = new TForm(&app);
  after->Show();
  for (TForm* form : {before, after}) {
    ASSERT_NE(form->windowHandle(), nullptr);
    EXPECT_FALSE(form->windowHandle()->icon().isNull());
    EXPECT_EQ(form->windowHandle()->icon().pixmap(32).toImage(),
              forms::ProgramIcon().pixmap(32).toImage());
  }
}

TEST_F(ProgramIconTest, TheApplicationsStartAppliesIt) {
  TApplication app;
  ASSERT_TRUE(QGuiApplication::windowIcon().isNull());
  app.Initialize();
  EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
  EXPECT_EQ(QGuiApplication::windowIcon().pixmap(48).toImage(),
            forms::ProgramIcon().pixmap(48).toImage());
}

}  // namespace
