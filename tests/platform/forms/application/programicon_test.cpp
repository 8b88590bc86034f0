// The program's icon from its resources (this test program holds one, as the tool and the
// examples do) on every window: those open already, those to come, and through the application
// object's start.
#include "platform/forms/application/programicon.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QWindow>

#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"

namespace {

class ProgramIconTest : public ::testing::Test {
 protected:
  ProgramIconTest() { QGuiApplication::setWindowIcon(QIcon()); }
  ~ProgramIconTest() override { QGuiApplication::setWindowIcon(QIcon()); }
};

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
