/*
 * Drives forms and their application through their own calls and compares what they report with
 * what Qt holds underneath. The fixture installs a scripted dialog host, so a message box is
 * answered from a queue and recorded. The first form made through CreateForm becomes the main
 * form, on which the checks of Run, Terminated and the owner of an error box depend. Where Run or
 * ShowModal would block, a zero-delay timer set beforehand fires inside that loop, where it acts
 * and closes the form. The snapping of a frame to the work area is plain arithmetic and is checked
 * without any window.
 */
#include "platform/forms/application/forms.h"
#include "platform/forms/application/application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedDialogHost.h"
#include "platform/forms/controls/stdctrls.h"
#include "platform/os/core/module.h"

namespace {

// ---- Screen snap arithmetic ----------------------------------------------------------------

TEST(ScreenSnap, EdgesWithinTheBufferMoveOntoTheWorkArea) {
  // The area ends at x = 0 + 1024 = 1024 on the right and at y = 30 + 738 = 768 at the bottom; the
  // cases measure from these sums.
  const QRect area(0, 30, 1024, 738);  // a panel of 30 pixels at the top
  struct Case {
    QRect frame;
    int buffer;
    QPoint expected;
  };
  // An edge snaps when its distance to the same edge of the area, inside or outside, is at most
  // the buffer; only the position changes, never the size. A right edge at 1020 is 4 from 1024, so
  // x becomes 1024 - 320 = 704; a bottom edge at 760 is 8 from 768, so y becomes 768 - 180 = 588.
  // The frame 1020 wide is near on both sides: the right edge would ask for x = 4, but the left
  // one gives 0.
  const Case cases[] = {
      {QRect(100, 100, 320, 180), 10, QPoint(100, 100)},  // far from every edge
      {QRect(10, 100, 320, 180), 10, QPoint(0, 100)},     // left, at the buffer
      {QRect(11, 100, 320, 180), 10, QPoint(11, 100)},    // left, just outside
      {QRect(-7, 100, 320, 180), 10, QPoint(0, 100)},     // left, beyond the edge
      {QRect(100, 38, 320, 180), 10, QPoint(100, 30)},    // top of the work area
      {QRect(100, 25, 320, 180), 10, QPoint(100, 30)},    // under the panel
      {QRect(700, 100, 320, 180), 10, QPoint(704, 100)},  // right: 700 + 320 = 1020
      {QRect(710, 100, 320, 180), 10, QPoint(704, 100)},  // right, beyond
      {QRect(100, 580, 320, 180), 10, QPoint(100, 588)},  // bottom: 580 + 180 = 760
      {QRect(3, 585, 320, 180), 10, QPoint(0, 588)},      // a corner
      {QRect(5, 100, 1020, 180), 10, QPoint(0, 100)},     // both sides near: left wins
      {QRect(15, 100, 320, 180), 20, QPoint(0, 100)},     // a larger buffer
      {QRect(1, 100, 320, 180), 0, QPoint(1, 100)},       // buffer 0: only exact edges
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::SnapToWorkArea(c.frame, area, c.buffer), c.expected)
        << c.frame.x() << "," << c.frame.y() << " buffer " << c.buffer;
  }
}

// ---- Forms ---------------------------------------------------------------------------------

class FormsTest : public ::testing::Test {
 protected:
  // The executable path is set before the application is made, so the application works with this
  // path throughout and not with that of the test program.
  FormsTest() : scope_(host_) {
    os::SetExecutablePathForTesting(u"/opt/sorix/SorixUpdater");
    app_ = std::make_unique<TApplication>();
  }
  ~FormsTest() override {
    // Members are destroyed only after this body, so without the reset the application would still
    // exist when its executable path is withdrawn.
    app_.reset();
    os::SetExecutablePathForTesting(std::nullopt);
  }

  ScriptedDialogHost host_;
  os::ScopedDialogHost scope_;
  std::unique_ptr<TApplication> app_;
};

TEST_F(FormsTest, ANewFormIsHiddenResizableAndInTahoma) {
  TForm* form = nullptr;
  app_->CreateForm(form);
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(form->BorderStyle(), bsSizeable);
  EXPECT_EQ(form->BorderIcons(), static_cast<TBorderIcons>(biSystemMenu | biMinimize | biMaximize));
  EXPECT_FALSE(form->ScreenSnap());
  EXPECT_EQ(form->SnapBuffer(), 10);
  EXPECT_EQ(form->Color(), clBtnFace);
  EXPECT_EQ(form->Font()->Name(), u"Tahoma");
  // A negative height gives the size of the characters themselves in pixels, so -11 has to arrive
  // in Qt as a pixel size of 11.
  EXPECT_EQ(form->Font()->Height(), -11);
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_TRUE(form->autoFillBackground());
  EXPECT_EQ(form->palette().color(QPalette::Window), forms::ToQColor(clBtnFace));
}

// Two sizes are kept apart here: ClientWidth and ClientHeight are the size of the Qt widget, while
// Width and Height are those of its frame geometry. The width of a frame depends on the platform,
// so the test compares with frameGeometry instead of fixed numbers.
TEST_F(FormsTest, TheClientAreaIsSetApartFromTheFrame) {
  TForm* form = nullptr;
  app_->CreateForm(form);
  form->SetClientWidth(312);
  form->SetClientHeight(143);
  EXPECT_EQ(form->ClientWidth(), 312);
  EXPECT_EQ(form->ClientHeight(), 143);
  EXPECT_EQ(form->size(), QSize(312, 143));
  form->SetBounds(40, 50, form->Width(), form->Height());
  form->Show();
  // The frame (if the platform draws one) adds to Width and Height, never to the client area.
  EXPECT_EQ(form->ClientWidth(), 312);
  EXPECT_EQ(form->ClientHeight(), 143);
  EXPECT_EQ(form->Width(), form->frameGeometry().width());
  EXPECT_EQ(form->Height(), form->frameGeometry().height());
  EXPECT_GE(form->Width(), 312);
  EXPECT_EQ(form->Left(), 40);
  EXPECT_EQ(form->Top(), 50);
  // The frame keeps its own share, so all ten pixels go to the client area: 312 + 10 = 322,
  // whatever the frame measures.
  form->SetWidth(form->Width() + 10);  // through the frame size
  EXPECT_EQ(form->ClientWidth(), 322);
}

// The size is fixed by making Qt's minimum and maximum equal to the client size. Both must follow
// when the program itself resizes the form, or the old limits would hold the new width of 200 back
// at 312. Going back to a sizeable border must restore Qt's own defaults, or the form would stay
// fixed.
TEST_F(FormsTest, ASingleBorderKeepsTheSizeFixed) {
  TForm* form = nullptr;
  app_->CreateForm(form);
  form->SetBorderStyle(bsSingle);
  form->SetClientWidth(312);
  form->SetClientHeight(143);
  EXPECT_EQ(form->minimumSize(), QSize(312, 143));
  EXPECT_EQ(form->maximumSize(), QSize(312, 143));
  form->SetClientWidth(200);  // the program may still resize it
  EXPECT_EQ(form->minimumSize(), QSize(200, 143));
  EXPECT_EQ(form->maximumSize(), QSize(200, 143));
  form->SetBorderStyle(bsSizeable);
  EXPECT_EQ(form->minimumSize(), QSize(0, 0));
  EXPECT_EQ(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST_F(FormsTest, BorderIconsAndStylesGiveTheTitleBarButtons) {
  struct Case {
    TBorderStyle style;
    TBorderIcons icons;
    bool close;
    bool minimize;
    bool maximize;
  };
  // The system menu icon is the condition for the other two: without it no button remains, not
  // even the close button. With it, a single border shows just the buttons asked for, while a
  // dialog border drops minimize and maximize even when they are asked for.
  const Case cases[] = {
      {bsSizeable, biSystemMenu | biMinimize | biMaximize, true, true, true},
      {bsSingle, biSystemMenu | biMinimize, true, true, false},
      {bsSingle, biSystemMenu | biMinimize | biMaximize, true, true, true},
      {bsSingle, biSystemMenu, true, false, false},
      {bsSingle, biMinimize | biMaximize, false, false, false},  // no system menu: no buttons
      {bsDialog, biSystemMenu | biMinimize | biMaximize, true, false, false},
  };
  for (const Case& c : cases) {
    TForm form(nullptr);
    form.SetBorderStyle(c.style);
    form.SetBorderIcons(c.icons);
    const Qt::WindowFlags flags = form.windowFlags();
    SCOPED_TRACE(testing::Message() << "style " << c.style << " icons " << c.icons);
    // Qt leaves out its default title bar buttons only when this hint is set, so without it the
    // buttons expected to be absent could still show.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_EQ(bool(flags & Qt::WindowCloseButtonHint), c.close);
    EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), c.minimize);
    EXPECT_EQ(bool(flags & Qt::WindowMaximizeButtonHint), c.maximize);
  }
  TForm frameless(nullptr);
  frameless.SetBorderStyle(bsNone);
  EXPECT_TRUE(frameless.windowFlags() & Qt::FramelessWindowHint);
  frameless.SetFormStyle(fsStayOnTop);
  EXPECT_TRUE(frameless.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(FormsTest, OnShowRunsBeforeTheWindowIsVisible) {
  TForm* form = nullptr;
  app_->CreateForm(form);
  std::vector<bool> visible_in_handler;
  // The handler runs while the form is still hidden, so a position set in it is the one the window
  // first appears at. The vector records both how often the handler ran and what it saw.
  form->OnShow = [&](TObject* sender) {
    EXPECT_EQ(sender, form);
    visible_in_handler.push_back(form->isVisible());
    form->SetLeft(123);
    form->SetTop(45);
  };
  form->Show();
  ASSERT_EQ(visible_in_handler, std::vector<bool>{false});
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->Left(), 123);  // shown where the handler put it
  EXPECT_EQ(form->Top(), 45);
  form->Show();  // already visible: no second OnShow
  EXPECT_EQ(visible_in_handler.size(), 1u);

  form->Hide();
  // Hiding makes the next show count as a new one, so the record grows to two entries, both false.
  form->show();  // Qt's own show passes through OnShow too
  EXPECT_EQ(visible_in_handler, (std::vector<bool>{false, false}));
}

TEST_F(FormsTest, CloseActionsHideRefuseOrFree) {
  TForm* main_form = nullptr;
  app_->CreateForm(main_form);  // the main form; the others are ordinary
  TForm* form = nullptr;
  app_->CreateForm(form);
  ASSERT_EQ(app_->MainForm(), main_form);

  // The handler receives caHide as the default action and may replace it. The variable is changed
  // between the closes below, so that one handler serves for hiding, refusing and freeing.
  TCloseAction chosen = caHide;
  int closes = 0;
  form->OnClose = [&](TObject*, TCloseAction& action) {
    EXPECT_EQ(action, caHide);
    action = chosen;
    ++closes;
  };
  form->Show();
  form->Close();
  EXPECT_FALSE(form->isVisible());
  // Closing an ordinary form does not end the application; only the main form does that.
  EXPECT_FALSE(app_->Terminated());

  form->Show();
  chosen = caNone;
  form->Close();
  EXPECT_TRUE(form->isVisible());

  bool can_close = false;
  form->OnCloseQuery = [&](TObject*, bool& can) { can = can_close; };
  chosen = caHide;
  form->Close();
  EXPECT_TRUE(form->isVisible());
  // The two runs are the closes with caHide and caNone; the third attempt stopped at OnCloseQuery,
  // before OnClose.
  EXPECT_EQ(closes, 2);  // a refusing OnCloseQuery keeps OnClose from running

  can_close = true;
  chosen = caFree;
  // The plain pointer dangles once the form is freed, so the test watches it through a QPointer,
  // which becomes null by itself.
  const QPointer<QWidget> watched(form);
  form->Close();
  // The form is freed by a deferred delete, as its own methods are still running when it closes.
  // No event loop runs in this test, so the pending deletes must be sent by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull());
  // The one component left is the main form: the freed form has also taken itself off its owner's
  // list.
  EXPECT_EQ(app_->ComponentCount(), 1);
}

TEST_F(FormsTest, TheWindowsCloseButtonRunsTheSameSteps) {
  TForm* form = nullptr;
  app_->CreateForm(form);
  int closes = 0;
  form->OnClose = [&](TObject*, TCloseAction&) { ++closes; };
  form->Show();
  QCloseEvent event;
  // A close event sent straight to the widget does not pass through Close, so this shows that
  // OnClose and the end of the application hang on the event too.
  QApplication::sendEvent(form, &event);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(app_->Terminated());  // it was the main form
}

TEST_F(FormsTest, RunShowsTheMainFormAndReturnsWhenItHasClosed) {
  TForm* form = nullptr;
  app_->CreateForm(form);
  TForm* second = nullptr;
  app_->CreateForm(second);
  EXPECT_EQ(app_->MainForm(), form);
  std::vector<std::string> log;
  form->OnShow = [&](TObject*) { log.push_back("show"); };
  form->OnClose = [&](TObject*, TCloseAction&) { log.push_back("close"); };
  // The timer can fire only once the event loop turns, so the log proves that Run shows the form
  // before it starts the loop. The second form stays hidden, since Run shows the main form alone.
  QTimer::singleShot(0, [&] {
    log.push_back(form->isVisible() ? "running, visible" : "running, hidden");
    form->Close();
  });
  app_->Run();
  EXPECT_EQ(log, (std::vector<std::string>{"show", "running, visible", "close"}));
  EXPECT_TRUE(app_->Terminated());
  EXPECT_FALSE(second->isVisible());
}

// The session ending (or Ctrl+C) closes the main form the way the user does, its OnClose
// included; outside Run the signals act as before.
TEST_F(FormsTest, ATerminationRequestWhileRunningClosesTheMainForm) {
  for (const int request : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(request);
    // Closing the main form leaves the application terminated, so each signal gets a new one. The
    // old one is destroyed first because the assignment alone would build the new one while the
    // old still exists.
    app_.reset();
    app_ = std::make_unique<TApplication>();
    TForm* form = nullptr;
    app_->CreateForm(form);
    std::vector<std::string> log;
    form->OnClose = [&](TObject*, TCloseAction&) { log.push_back("close"); };
    QTimer::singleShot(0, [&] {
      // The default action of these signals ends the process, so the test itself survives only if
      // Run has its own handling in place by now.
      log.push_back("running");
      ::raise(request);
    });
    app_->Run();
    EXPECT_EQ(log, (std::vector<std::string>{"running", "close"}));
    EXPECT_FALSE(form->isVisible());
    // With a null new action, sigaction changes nothing and only reports the handling now in
    // force.
    struct sigaction after {};
    ::sigaction(request, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << "the handling outside Run is the one before it";
  }
}

TEST_F(FormsTest, RunWithoutAMainFormReturnsAtOnce) {
  app_->Run();
  EXPECT_EQ(app_->MainForm(), nullptr);
}

// Before the loop starts, a failing OnShow is a failed start, so the exception goes to the caller
// of Run and no box is shown; compare the next test, where the loop is already running.
TEST_F(FormsTest, AnExceptionFromTheMainFormsOnShowLeavesRun) {
  TForm* form = nullptr;
  app_->CreateForm(form);
  form->OnShow = [](TObject*) { throw Exception(u"cannot start"); };
  EXPECT_THROW(app_->Run(), Exception);
}

TEST_F(FormsTest, AnExceptionFromAnEventWhileRunningIsShownAndRunGoesOn) {
  TForm* form = nullptr;
  app_->CreateForm(form);
  auto* button = new TButton(form);
  button->SetParent(form);
  button->OnClick = [](TObject*) { throw std::runtime_error("broken handler"); };
  host_.AnswerMessageBox(IDOK);
  // The exception has to be caught below click(): if it came out here, it would skip the Close
  // that ends Run.
  QTimer::singleShot(0, [&] {
    button->click();
    form->Close();
  });
  app_->Run();
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_EQ(host_.MessageBoxes()[0].text, u"broken handler");
}

// Each way out of a modal form gives its own result: a result set by the program is returned as it
// is, while Close and a close event both give mrCancel. OnClose runs for a set result as well,
// which is why the count is 1 after mrOk and 2 after the first cancel.
TEST_F(FormsTest, ShowModalRunsUntilAResultIsSet) {
  TForm* main_form = nullptr;
  app_->CreateForm(main_form);
  auto* dialog = new TForm(main_form);
  int closes = 0;
  dialog->OnClose = [&](TObject*, TCloseAction&) { ++closes; };

  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), dialog);
    dialog->SetModalResult(mrOk);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(closes, 1);

  QTimer::singleShot(0, [&] { dialog->Close(); });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_EQ(closes, 2);

  // The window's close button cancels too.
  QTimer::singleShot(0, [&] {
    QCloseEvent event;
    QApplication::sendEvent(dialog, &event);
  });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_FALSE(app_->Terminated());

  // A result set while showing ends it at once.
  dialog->OnShow = [&](TObject*) { dialog->SetModalResult(mrYes); };
  EXPECT_EQ(dialog->ShowModal(), mrYes);

  // The handler must go first, or it would set a result again during the plain Show. A form that
  // is already visible cannot be shown modally, hence the exception.
  dialog->OnShow = nullptr;
  dialog->Show();
  EXPECT_THROW(dialog->ShowModal(), EInvalidOperation);
  delete dialog;
}

// While a form shows modally it is a dialog that belongs to a shown window: the nearest shown
// form among its owners, else the main form; afterwards it is an ordinary window again.
TEST_F(FormsTest, AModalFormIsADialogOfTheWindowItBelongsTo) {
  TForm* main_form = nullptr;
  app_->CreateForm(main_form);
  auto* owning = new TForm(main_form);
  owning->SetBorderIcons(biSystemMenu);
  struct Case {
    const char* name;
    bool main_shown;
    bool owning_shown;
    TForm* expected;
  };
  // The search goes from the dialog's owner outwards and skips hidden forms: with the owner hidden
  // the main form is taken, and with both hidden there is none, so the dialog must come up without
  // a transient parent.
  const Case cases[] = {
      {"its owner shows", true, true, owning},
      {"only the main form shows", true, false, main_form},
      {"no window shows", false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    main_form->SetVisible(c.main_shown);
    owning->SetVisible(c.owning_shown);
    auto* dialog = new TForm(owning);
    dialog->SetBorderStyle(bsSingle);
    dialog->SetBorderIcons(biSystemMenu);
    EXPECT_EQ(dialog->ModalOwner(), c.expected);
    // The checks in the timer's function would count as passed if it never ran, so this flag
    // proves that it did.
    bool came_up = false;
    QTimer::singleShot(0, [&] {
      came_up = true;
      EXPECT_EQ(dialog->windowType(), Qt::Dialog);
      // The platform window exists only once the dialog shows, so its transient parent and
      // modality can be read only from inside the modal loop.
      ASSERT_NE(dialog->windowHandle(), nullptr);
      EXPECT_EQ(dialog->windowHandle()->transientParent(),
                c.expected != nullptr ? c.expected->windowHandle() : nullptr);
      EXPECT_EQ(dialog->windowHandle()->modality(), Qt::ApplicationModal);
      // Only the buttons asked for.
      EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
      EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
      dialog->SetModalResult(mrOk);
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_TRUE(came_up);
    EXPECT_EQ(dialog->windowType(), Qt::Window);
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    // Changing the window type can make Qt give up the platform window, so the parent is checked
    // only if there still is one.
    if (dialog->windowHandle() != nullptr) {
      EXPECT_EQ(dialog->windowHandle()->transientParent(), nullptr);
    }
    delete dialog;
  }
}

TEST_F(FormsTest, ShowExceptionShowsTheStandardErrorBox) {
  TForm* form = nullptr;
  app_->CreateForm(form);
  app_->SetTitle(u"SorixUpdater 140309");
  host_.AnswerMessageBox(IDOK);
  app_->ShowException(Exception(u"Access denied"));
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  const auto& box = host_.MessageBoxes()[0];
  EXPECT_EQ(box.owner, form->Handle());
  EXPECT_EQ(box.text, u"Access denied");
  EXPECT_EQ(box.caption, u"SorixUpdater 140309");
  EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
}

// With no title set, the title is the last part of the executable's path, here SorixUpdater from
// /opt/sorix/SorixUpdater, and the error box takes it as its caption. An empty message still gives
// a box.
TEST_F(FormsTest, TheTitleFallsBackToTheExecutablesName) {
  EXPECT_EQ(app_->ExeName(), u"/opt/sorix/SorixUpdater");
  EXPECT_EQ(app_->Title(), u"SorixUpdater");
  host_.AnswerMessageBox(IDOK);
  app_->ShowException(Exception(u""));  // no main form: no owner
  ASSERT_EQ(host_.MessageBoxes().size(), 1u);
  EXPECT_EQ(host_.MessageBoxes()[0].owner, nullptr);
  EXPECT_EQ(host_.MessageBoxes()[0].caption, u"SorixUpdater");
  EXPECT_EQ(host_.MessageBoxes()[0].text, u"");
}

TEST_F(FormsTest, HandleExceptionTurnsEveryExceptionIntoAnErrorBox) {
  host_.AnswerMessageBox(IDOK);
  host_.AnswerMessageBox(IDOK);
  host_.AnswerMessageBox(IDOK);
  // HandleException is not given the exception and has to look at the one being handled, so it
  // must be called inside the catch block.
  const auto handle = [&](auto thrower) {
    try {
      thrower();
    } catch (...) {
      app_->HandleException(nullptr);
    }
  };
  handle([] { throw EFCreateError(u"Cannot create file"); });
  handle([] { throw std::runtime_error("out of range"); });
  // An int is no exception class and has no message, so its box appears with an empty text.
  handle([] { throw 42; });
  ASSERT_EQ(host_.MessageBoxes().size(), 3u);
  EXPECT_EQ(host_.MessageBoxes()[0].text, u"Cannot create file");
  EXPECT_EQ(host_.MessageBoxes()[1].text, u"out of range");
  EXPECT_EQ(host_.MessageBoxes()[2].text, u"");

  std::vector<UnicodeString> seen;
  // A handler set here replaces the box, so the count stays at 3 below and no fourth answer is
  // scripted.
  app_->OnException = [&](TObject*, const Exception& e) { seen.push_back(e.Message()); };
  handle([] { throw Exception(u"handled elsewhere"); });
  EXPECT_EQ(seen, std::vector<UnicodeString>{u"handled elsewhere"});
  EXPECT_EQ(host_.MessageBoxes().size(), 3u);
}

TEST_F(FormsTest, ACaptionShowsAsWrittenInTheTitleBar) {
  TForm* form = nullptr;
  app_->CreateForm(form);
  // Qt reads [*] in a window title as the place for its modified mark and removes it from what is
  // shown, so a caption with these characters has to be escaped on its way to Qt.
  form->SetCaption(u"Firmware [*] 100%");
  form->winId();  // makes the platform window
  ASSERT_NE(form->windowHandle(), nullptr);
  EXPECT_EQ(form->windowHandle()->title(), QStringLiteral("Firmware [*] 100%"));
}

TEST_F(FormsTest, ScreenListsTheFormsInTheOrderMade) {
  // Forms are counted from whatever Screen already lists, so the test does not depend on an empty
  // list. Deleting a form takes it off the list at once.
  const int before = Screen->FormCount();
  TForm* first = nullptr;
  TForm* second = nullptr;
  app_->CreateForm(first);
  app_->CreateForm(second);
  ASSERT_EQ(Screen->FormCount(), before + 2);
  EXPECT_EQ(Screen->Forms(before), first);
  EXPECT_EQ(Screen->Forms(before + 1), second);
  delete first;
  EXPECT_EQ(Screen->FormCount(), before + 1);
  EXPECT_GT(Screen->Width(), 0);
  EXPECT_FALSE(Screen->WorkAreaRect().isEmpty());
}

// Oversized values are cut to the limit, not refused. X11 holds a window's size in 16 bits, where
// 100000 does not fit but 50000 would, so the second value shows that the limit is no higher than
// 50000.
TEST(Forms, NoWindowIsWiderOrTallerThanX11Allows) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetClientWidth(100000);
  form.SetClientHeight(50000);
  EXPECT_EQ(form.ClientWidth(), forms::kMaxWindowExtent);
  EXPECT_EQ(form.ClientHeight(), forms::kMaxWindowExtent);
}

}  // namespace
