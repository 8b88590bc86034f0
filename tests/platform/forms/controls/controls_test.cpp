/*
 * Exercises what forms and controls have in common: place and size, visibility, tab order,
 * handles, message dispatch, mouse events, fonts and cursors. Most tests build controls on the
 * fixture's form and compare what the control reports with the state of its Qt widget. Events are
 * made by hand and sent synchronously, so their handlers have run by the next line. The error box
 * and the platform's reporting of window positions are replaced through scoped objects, which must
 * outlive the calls they are to affect.
 */
#include "platform/forms/controls/controls.h"
#include "ScopedFormsHooks.h"
#include "platform/forms/application/application.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>

#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedDialogHost.h"
#include "TabChain.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/controls/stdctrls.h"

namespace {

using testing_support::TabChain;

// Delivers one made-up mouse event straight to the widget. The event goes to that widget even if
// the point lies outside it, which lets a test release the button away from the control.
void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint at) {
  // Qt gives the buttons held after the event: a press includes its own button, a release of the
  // only button leaves none.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
  QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// Gives each test a fresh form with a 312 x 143 client area. The tests name it as the owner of
// their controls and leave the deleting to it, except where a control's end is what they check.
class ControlsTest : public ::testing::Test {
 protected:
  ControlsTest() : form_(std::make_unique<TForm>(nullptr)) {
    form_->SetClientWidth(312);
    form_->SetClientHeight(143);
  }

  // Held by pointer so that a test can destroy the form early with reset() and look at what
  // remains.
  std::unique_ptr<TForm> form_;
};

TEST_F(ControlsTest, ControlsSitAtThePixelsGivenInTheirParentsClientArea) {
  auto* button = new TButton(form_.get());
  button->SetParent(form_.get());
  button->SetBounds(8, 112, 137, 25);
  auto* box = new TGroupBox(form_.get());
  box->SetParent(form_.get());
  box->SetBounds(8, 8, 297, 49);
  auto* inner = new TButton(form_.get());
  inner->SetParent(box);
  inner->SetBounds(88, 20, 73, 21);

  EXPECT_EQ(button->Widget()->geometry(), QRect(8, 112, 137, 25));
  EXPECT_EQ(button->Left(), 8);
  EXPECT_EQ(button->Top(), 112);
  EXPECT_EQ(button->Width(), 137);
  EXPECT_EQ(button->Height(), 25);
  // Inside a group box the place counts from the box's top-left corner, caption area included.
  EXPECT_EQ(inner->Left(), 88);
  EXPECT_EQ(inner->Top(), 20);
  // Mapped to the form, the inner button lies at the sum of both offsets, (96, 28), so the group
  // box adds no margin of its own.
  EXPECT_EQ(inner->Widget()->mapTo(form_.get(), QPoint(0, 0)), QPoint(8 + 88, 8 + 20));

  // Setting one side leaves the other three: only x goes from 88 to 100 and the height from 21 to
  // 30.
  inner->SetLeft(100);
  inner->SetHeight(30);
  EXPECT_EQ(inner->Widget()->geometry(), QRect(100, 20, 73, 30));
}

// Any int may come as a position (a settings file holds what was typed into it): a form or a
// control is held within X11's coordinates, its size untouched.
TEST_F(ControlsTest, APositionBeyondX11sCoordinatesIsHeldAtTheirEnd) {
  struct Case {
    const char* name;
    int set;
    int held;
  };
  // Both ends are tried on the limit and one past it, so a limit that is off by one fails: 32768
  // is held at 32767, while 32767 itself stays.
  const Case cases[] = {
      {"largest int", INT_MAX, forms::kMaxWindowPosition},
      {"smallest int", INT_MIN, forms::kMinWindowPosition},
      {"one past the largest coordinate", 32768, 32767},
      {"one past the smallest coordinate", -32769, -32768},
      {"largest coordinate", 32767, 32767},
      {"smallest coordinate", -32768, -32768},
      {"on the screen", 100, 100},
  };
  auto* button = new TButton(form_.get());
  button->SetParent(form_.get());
  button->SetBounds(8, 112, 137, 25);
  form_->Show();
  const int form_width = form_->Width();
  const int form_height = form_->Height();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The casts give the list a single element type; a form and a button must obey the same
    // limits.
    for (TControl* control :
         {static_cast<TControl*>(form_.get()), static_cast<TControl*>(button)}) {
      // Read before the move and handed back to SetBounds, so a size that changes below can only
      // come from holding the position.
      const int width = control->Width();
      const int height = control->Height();
      // The single setters and SetBounds are separate ways in, and both must hold the value.
      control->SetLeft(c.set);
      control->SetTop(c.set);
      EXPECT_EQ(control->Left(), c.held);
      EXPECT_EQ(control->Top(), c.held);
      control->SetBounds(c.set, c.set, width, height);
      EXPECT_EQ(control->Left(), c.held);
      EXPECT_EQ(control->Top(), c.held);
      EXPECT_EQ(control->Width(), width);
      EXPECT_EQ(control->Height(), height);
    }
  }
  EXPECT_EQ(form_->Width(), form_width);
  EXPECT_EQ(form_->Height(), form_height);
  // A size below the frame leaves an empty client area, however far below.
  form_->SetBounds(0, 0, INT_MIN, INT_MIN);
  EXPECT_EQ(form_->ClientWidth(), 0);
  EXPECT_EQ(form_->ClientHeight(), 0);
}

TEST(WindowPositions, EveryPlatformButWaylandReportsThem) {
  struct Case {
    std::u16string_view platform;
    bool reported;
  };
  // The cases fit a match on the start of the name without regard to case: "Wayland" and
  // "wayland-egl" count, "waylan" is a letter short, and an empty name is taken as a platform that
  // reports positions.
  const Case cases[] = {
      {u"xcb", true},      {u"offscreen", true},
      {u"minimal", true},  {u"vnc", true},
      {u"wayland", false}, {u"wayland-egl", false},
      {u"Wayland", false}, {u"wayland-xcomposite-glx", false},
      {u"waylan", true},   {u"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::PlatformReportsWindowPositions(c.platform), c.reported)
        << os::ToUtf8(UnicodeString(c.platform));
  }
}

TEST_F(ControlsTest, AFormsPositionIsReportedAsThePlatformReportsIt) {
  auto* button = new TButton(form_.get());
  button->SetParent(form_.get());
  // These tests run on the offscreen platform, which keeps the positions it is given.
  EXPECT_TRUE(forms::WindowPositionsReported());
  EXPECT_TRUE(form_->PositionReported());
  {
    // In force until the closing brace; the check after the block shows that the former answer
    // comes back.
    testing_support::ScopedWindowPositionsReported positions(false);
    EXPECT_FALSE(form_->PositionReported());
    EXPECT_TRUE(button->PositionReported());  // within its form it is where it was put
  }
  EXPECT_TRUE(form_->PositionReported());
}

TEST_F(ControlsTest, AControlShowsOnlyWhenItHasAParent) {
  auto* button = new TButton(form_.get());
  // Visible() is the control's own setting, true from the start, while the widget's isVisible()
  // tells whether it really shows.
  EXPECT_TRUE(button->Visible());
  form_->Show();
  EXPECT_FALSE(button->Widget()->isVisible());  // not on any form: never a window of its own
  button->SetParent(form_.get());
  // Qt doesn't show a child added to a window that is already open, so SetParent itself has to do
  // it.
  EXPECT_TRUE(button->Widget()->isVisible());
  button->Hide();
  EXPECT_FALSE(button->Widget()->isVisible());
  EXPECT_FALSE(button->Visible());
  form_->Close();
}

TEST_F(ControlsTest, TabOrderFollowsPlacementUntilSetAndIncludesChildren) {
  auto* about = new TButton(form_.get());
  about->SetParent(form_.get());
  auto* open = new TButton(form_.get());
  open->SetParent(form_.get());
  auto* box = new TGroupBox(form_.get());
  box->SetParent(form_.get());
  auto* combo = new TComboBox(form_.get());
  combo->SetParent(box);
  auto* search = new TButton(form_.get());
  search->SetParent(box);

  // Positions count within one parent. The form holds about, open and box at 0 to 2, the box holds
  // combo at 0 and search at 1, so search answers 1 although it was made last.
  EXPECT_EQ(about->TabOrder(), 0);
  EXPECT_EQ(open->TabOrder(), 1);
  EXPECT_EQ(search->TabOrder(), 1);

  open->SetTabOrder(0);
  EXPECT_EQ(open->TabOrder(), 0);
  EXPECT_EQ(about->TabOrder(), 1);
  // The group box takes no stop itself; its children stand in the chain at the box's place.
  EXPECT_EQ(TabChain(open), (std::vector<QWidget*>{open, about, combo, search}));

  search->SetTabOrder(0);
  EXPECT_EQ(TabChain(open), (std::vector<QWidget*>{open, about, search, combo}));

  // With three children in the form the last place is 2. The box moves up to 1, so its two
  // children now come before about.
  about->SetTabOrder(99);  // past the end: last
  EXPECT_EQ(about->TabOrder(), 2);
  EXPECT_EQ(TabChain(open), (std::vector<QWidget*>{open, search, combo, about}));

  // Without a parent there is no order to have a place in, hence -1.
  auto* loose = new TButton(form_.get());
  EXPECT_EQ(loose->TabOrder(), -1);
}

TEST_F(ControlsTest, AHandleNamesItsControlUntilTheControlIsGone) {
  auto* button = new TButton(form_.get());
  button->SetParent(form_.get());
  // The handle is made on the first call of Handle(); later calls must return the same one, since
  // callers keep it to find the control again.
  EXPECT_FALSE(button->HandleAllocated());
  const HWND form_handle = form_->Handle();
  const HWND button_handle = button->Handle();
  EXPECT_NE(form_handle, nullptr);
  EXPECT_NE(form_handle, button_handle);
  EXPECT_EQ(form_->Handle(), form_handle);
  EXPECT_EQ(FindControl(form_handle), form_.get());
  EXPECT_EQ(FindControl(button_handle), button);
  EXPECT_EQ(FindControl(nullptr), nullptr);
  delete button;
  // An outdated handle must find nothing, not a pointer to the deleted button.
  EXPECT_EQ(FindControl(button_handle), nullptr);
  form_.reset();
  EXPECT_EQ(FindControl(form_handle), nullptr);
}

// A form that overrides the message dispatch, as windows that handle a message do.
class ListeningForm : public TForm {
 public:
  using TForm::TForm;
  // Messages that Dispatch answered itself.
  std::vector<UINT> handled;
  // Messages that came through the base dispatch to the default handler.
  std::vector<UINT> unhandled;

 protected:
  void Dispatch(TMessage& message) override {
    if (message.Msg == WM_USER + 1) {
      handled.push_back(message.Msg);
      message.Result = 42;
      // Returning without the base call ends the message here, so DefaultHandler never sees it and
      // Result keeps its 42.
      return;
    }
    TForm::Dispatch(message);
  }
  void DefaultHandler(TMessage& message) override {
    unhandled.push_back(message.Msg);
    TForm::DefaultHandler(message);
  }
};

// Perform returns the message's Result: 42 from the override, and 0 for the message that nobody
// handles.
TEST(ControlMessages, PerformReachesTheOverriddenDispatchAndTheRestTheDefaultHandler) {
  ListeningForm form(nullptr);
  EXPECT_EQ(form.Perform(WM_USER + 1, 0, 0), 42);
  EXPECT_EQ(form.Perform(WM_USER + 2, 0, 0), 0);
  EXPECT_EQ(form.handled, std::vector<UINT>{WM_USER + 1});
  EXPECT_EQ(form.unhandled, std::vector<UINT>{WM_USER + 2});
}

TEST_F(ControlsTest, TheMouseComingAndGoingRaisesEnterAndLeave) {
  auto* label = new TLabel(form_.get());
  label->SetParent(form_.get());
  std::vector<std::string> log;
  label->OnMouseEnter = [&](TObject* sender) {
    EXPECT_EQ(sender, label);
    log.push_back("enter");
  };
  label->OnMouseLeave = [&](TObject*) { log.push_back("leave"); };
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(label, &enter);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(label, &leave);
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave"}));
}

// Qt may repeat an enter or a leave. Of the six events sent here only those that change the state
// may be passed on, which leaves enter, leave, enter.
TEST(MouseNotifications, EnterAndLeaveAlternateHoweverQtSendsThem) {
  TForm form(nullptr);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  std::vector<std::string> log;
  label->OnMouseEnter = [&](TObject*) { log.push_back("enter"); };
  label->OnMouseLeave = [&](TObject*) { log.push_back("leave"); };
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(label, &leave);  // a leave with no enter before it
  QApplication::sendEvent(label, &enter);
  QApplication::sendEvent(label, &enter);  // repeated, as after a modal window closes
  QApplication::sendEvent(label, &leave);
  QApplication::sendEvent(label, &leave);
  QApplication::sendEvent(label, &enter);
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave", "enter"}));
}

TEST_F(ControlsTest, ALeftPressAndReleaseOverTheControlClicksIt) {
  auto* label = new TLabel(form_.get());
  label->SetParent(form_.get());
  label->SetCaption(u"Press here");
  int clicks = 0;
  // Button, shift state and position of each press, in order.
  std::vector<std::tuple<TMouseButton, TShiftState, int, int>> downs;
  label->OnClick = [&](TObject*) { ++clicks; };
  label->OnMouseDown = [&](TObject*, TMouseButton button, TShiftState shift, int x, int y) {
    downs.emplace_back(button, shift, x, y);
  };

  SendMouse(label, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(3, 4));
  SendMouse(label, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(3, 4));
  EXPECT_EQ(clicks, 1);
  ASSERT_EQ(downs.size(), 1u);
  // The shift state of a press includes the very button that went down.
  EXPECT_EQ(downs[0], std::make_tuple(mbLeft, static_cast<TShiftState>(ssLeft), 3, 4));

  // Released away from the control: no click. The right button never clicks.
  SendMouse(label, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(3, 4));
  SendMouse(label, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(-20, 4));
  SendMouse(label, QEvent::MouseButtonPress, Qt::RightButton, QPoint(3, 4));
  SendMouse(label, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(3, 4));
  EXPECT_EQ(clicks, 1);
  // Mouse-down is raised for every press, also for those that end in no click.
  ASSERT_EQ(downs.size(), 3u);
  EXPECT_EQ(std::get<0>(downs[2]), mbRight);
}

TEST_F(ControlsTest, AControlMayFreeItselfInItsOwnClick) {
  auto* label = new TLabel(form_.get());
  label->SetParent(form_.get());
  // QPointer turns null when the widget is destroyed, so the check doesn't touch freed memory.
  const QPointer<QWidget> watched(label);
  // The handler destroys the control that is still busy with the release, so nothing that runs
  // after OnClick may use the control.
  label->OnClick = [label](TObject*) { delete label; };
  SendMouse(label, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(1, 1));
  SendMouse(label, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(1, 1));
  EXPECT_TRUE(watched.isNull());
  // Deleting the label also takes it off its owner's list; otherwise the form would free it a
  // second time.
  EXPECT_EQ(form_->ComponentCount(), 0);
}

TEST(ControlEvents, AnExceptionFromAnEventGoesToTheApplicationsErrorBox) {
  ScriptedDialogHost host;
  // The host is declared before the scope that installs it, so it is still alive when the scope
  // ends.
  os::ScopedDialogHost scope(host);
  TApplication app;
  app.SetTitle(u"Tool");
  TForm* form = nullptr;
  app.CreateForm(form);
  auto* button = new TButton(form);
  button->SetParent(form);
  button->OnClick = [](TObject*) { throw Exception(u"The port is gone"); };
  // The answer must be in place first, because the box opens and is answered within click().
  host.AnswerMessageBox(IDOK);
  button->click();  // the exception must not unwind through Qt
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].text, u"The port is gone");
  EXPECT_EQ(host.MessageBoxes()[0].caption, u"Tool");
  EXPECT_EQ(host.MessageBoxes()[0].type, MB_OK | MB_ICONERROR);
}

TEST_F(ControlsTest, ChildrenFollowTheFormsFontUntilGivenTheirOwn) {
  auto* button = new TButton(form_.get());
  button->SetParent(form_.get());
  auto* box = new TGroupBox(form_.get());
  box->SetParent(form_.get());
  auto* label = new TLabel(form_.get());
  label->SetParent(box);
  EXPECT_TRUE(label->ParentFont());
  EXPECT_EQ(label->Font()->Name(), u"Tahoma");
  // A negative height is the character height in pixels, so -11 becomes a pixel size of 11.
  EXPECT_EQ(label->Widget()->font().pixelSize(), 11);

  form_->Font()->SetHeight(-16);
  EXPECT_EQ(button->Font()->Height(), -16);
  EXPECT_EQ(label->Font()->Height(), -16);
  // The label sits in the group box, so the change has passed through a control in between.
  EXPECT_EQ(label->Widget()->font().pixelSize(), 16);

  // Setting just the style cuts the whole font loose: the button keeps the height of -16 it had at
  // that moment, even when the form goes to -11.
  button->Font()->SetStyle(fsBold);
  EXPECT_FALSE(button->ParentFont());
  EXPECT_TRUE(button->Widget()->font().bold());
  form_->Font()->SetHeight(-11);
  EXPECT_EQ(button->Font()->Height(), -16);  // its own now
  EXPECT_EQ(label->Font()->Height(), -11);
}

TEST_F(ControlsTest, FontColorAndCursorReachTheWidget) {
  auto* label = new TLabel(form_.get());
  label->SetParent(form_.get());
  label->Font()->SetColor(clWhite);
  EXPECT_EQ(label->Widget()->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  label->SetCursor(crHandPoint);
  EXPECT_EQ(label->Widget()->cursor().shape(), Qt::PointingHandCursor);
  label->SetCursor(crDefault);
  // The default cursor is not set but removed, so that Qt falls back to the parent's cursor for
  // this widget.
  EXPECT_FALSE(label->Widget()->testAttribute(Qt::WA_SetCursor));
}

}  // namespace
