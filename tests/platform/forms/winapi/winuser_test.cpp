// ShowWindow and GetCursorPos on forms and controls.
#include "platform/forms/winapi/winuser.h"

#include <gtest/gtest.h>
#include <QCursor>
#include <QEvent>

#include <vector>

#include "platform/forms/application/forms.h"
#include "platform/forms/controls/stdctrls.h"
#include "platform/os/core/winerror.h"

namespace {

TEST(ShowWindow, ShowsAndHidesAFormWithoutItsOnShowAndReportsTheStateBefore) {
  TForm form(nullptr);
  int shows = 0;
  form.OnShow = [&](TObject*) { ++shows; };
  EXPECT_EQ(ShowWindow(form.Handle(), SW_SHOWNA), FALSE);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(ShowWindow(form.Handle(), SW_SHOWNA), TRUE);
  EXPECT_EQ(ShowWindow(form.Handle(), SW_HIDE), TRUE);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(ShowWindow(form.Handle(), SW_HIDE), FALSE);
  EXPECT_EQ(ShowWindow(form.Handle(), SW_SHOW), FALSE);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(shows, 0);  // the window itself showed; the form's Visible setting was not asked
}

// Notes whether each showing of a widget asked the window system not to activate it. (Whether the
// focus then stays is the window system's part: X11 leaves it, the offscreen platform activates
// every window it shows.)
class ShowProbe : public QObject {
 public:
  explicit ShowProbe(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
  ~ShowProbe() override { widget_->removeEventFilter(this); }

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      without_activating.push_back(widget_->testAttribute(Qt::WA_ShowWithoutActivating));
    }
    return false;
  }

  std::vector<bool> without_activating;

 private:
  QWidget* widget_;
};

TEST(ShowWindow, OnlyTheNoActivateCommandsShowWithoutActivating) {
  TForm form(nullptr);
  ShowProbe probe(&form);
  const int commands[] = {SW_SHOWNA, SW_SHOW, SW_SHOWNOACTIVATE, SW_SHOWNORMAL};
  for (const int command : commands) {
    ShowWindow(form.Handle(), command);
    ShowWindow(form.Handle(), SW_HIDE);
  }
  EXPECT_EQ(probe.without_activating, (std::vector<bool>{true, false, true, false}));
  // The setting was for one showing only.
  form.Show();
  EXPECT_FALSE(probe.without_activating.back());
}

TEST(ShowWindow, AnUnknownHandleOrCommandChangesNothing) {
  EXPECT_EQ(ShowWindow(nullptr, SW_SHOW), FALSE);
  EXPECT_EQ(ShowWindow(reinterpret_cast<HWND>(0x7), SW_SHOW), FALSE);
  TForm form(nullptr);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(ShowWindow(form.Handle(), 3 /* SW_MAXIMIZE */), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(form.isVisible());
}

TEST(ShowWindow, AControlShowsAndHidesInItsForm) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  form.Show();
  EXPECT_EQ(ShowWindow(button->Handle(), SW_HIDE), TRUE);
  EXPECT_FALSE(button->isVisible());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(ShowWindow(button->Handle(), SW_SHOWNA), FALSE);
  EXPECT_TRUE(button->isVisible());
}

TEST(GetCursorPos, GivesThePointersScreenPosition) {
  QCursor::setPos(123, 45);
  POINT point{-1, -1};
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, 123);
  EXPECT_EQ(point.y, 45);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetCursorPos(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
}

}  // namespace
