// The link label: its defaults, the target it hands to the system, the hover colour, the hint
// window and its writers.
#include "components/URLLink.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedDialogHost.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/os/shell/showcmd.h"

namespace {

// A link label whose repaint requests are counted and whose hint window can be looked at.
class WatchedLink : public TURLLink {
 public:
  using TURLLink::HintForm;
  using TURLLink::ShowHintForm;
  using TURLLink::TURLLink;

  int invalidates = 0;
  int repaints = 0;

  void Invalidate() override {
    ++invalidates;
    TURLLink::Invalidate();
  }
  void Repaint() override {
    ++repaints;
    TURLLink::Repaint();
  }
};

// Notes how a widget was shown: whether it was asked not to take the activation.
class ShowAttributeProbe : public QObject {
 public:
  explicit ShowAttributeProbe(QWidget* widget) : widget_(widget) {
    widget->installEventFilter(this);
  }
  ~ShowAttributeProbe() override { widget_->removeEventFilter(this); }

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      ++shows;
      without_activating = widget_->testAttribute(Qt::WA_ShowWithoutActivating);
    }
    return false;
  }

  int shows = 0;
  bool without_activating = false;

 private:
  QWidget* widget_;
};

constexpr TColor clGreen = 0x008000;
constexpr TColor clYellow = 0x00FFFF;

class URLLinkTest : public ::testing::Test {
 protected:
  URLLinkTest() : scope_(host_), form_(std::make_unique<TForm>(nullptr)) {
    form_->SetBounds(100, 100, 300, 120);
    link_ = new WatchedLink(form_.get());
    link_->SetParent(form_.get());
    link_->SetLeft(8);
    link_->SetTop(8);
    link_->SetCaption(u"Sorix on the web");
    form_->Show();
  }

  void Enter() {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link_->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(link_, &enter);
  }
  void Leave() {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link_, &leave);
  }
  // The mouse moves to at inside the label while the pointer is at cursor on the screen.
  void MoveTo(QPoint at, QPoint cursor) {
    QCursor::setPos(cursor);
    QMouseEvent move(QEvent::MouseMove, at, cursor, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(link_, &move);
  }
  void Send(QEvent::Type type, Qt::MouseButton button) {
    const QPoint at(3, 3);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, at, link_->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(link_, &event);
  }
  // Hovers over the label and moves once with the pointer at cursor: the hint shows.
  void ShowHint(QPoint cursor = QPoint(400, 300)) {
    Enter();
    MoveTo(QPoint(3, 3), cursor);
    ASSERT_TRUE(link_->ShowHintForm);
  }
  TForm& Hint() { return *link_->HintForm; }

  ScriptedDialogHost host_;
  os::ScopedDialogHost scope_;
  std::unique_ptr<TForm> form_;
  WatchedLink* link_;
};

// The hint window as it should look: its colour, and the text at 2, 2 in the hint font.
QImage ExpectedHint(QSize size, TColor background, const TFont& font, const UnicodeString& text) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(forms::ToQColor(background));
  QPainter painter(&image);
  const QFont qfont = forms::ToQFont(font);
  painter.setFont(qfont);
  painter.setPen(forms::ToQColor(font.Color()));
  painter.drawText(QPoint(2, 2 + QFontMetrics(qfont).ascent()), forms::ToQString(text));
  return image;
}

QImage Grab(QWidget* widget) {
  return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The same drawing, but for the odd edge pixel that glyph positioning puts a shade apart along a
// long line: no pixel differs much, and hardly any differs at all.
::testing::AssertionResult SameDrawing(const QImage& shown, const QImage& expected) {
  if (shown.size() != expected.size()) {
    return ::testing::AssertionFailure() << "sizes differ";
  }
  int apart = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const QColor a = QColor::fromRgba(shown.pixel(x, y));
      const QColor b = QColor::fromRgba(expected.pixel(x, y));
      const int difference = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                       std::abs(a.blue() - b.blue())});
      if (difference > 96) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is far off";
      }
      apart += difference > 0 ? 1 : 0;
    }
  }
  if (apart * 200 > shown.width() * shown.height()) {
    return ::testing::AssertionFailure() << apart << " pixels differ";
  }
  return ::testing::AssertionSuccess();
}

// ---- A new label ---------------------------------------------------------------------------

TEST_F(URLLinkTest, ANewLabelHasTheDefaultsOfItsClass) {
  EXPECT_EQ(link_->URLType(), tpURL);
  EXPECT_EQ(link_->Link(), u"http://");
  EXPECT_EQ(link_->LinkColor(), clRed);
  EXPECT_EQ(link_->HintFormColor(), clInfoBk);
  EXPECT_EQ(link_->HintOffsetX(), 15);
  EXPECT_EQ(link_->HintOffsetY(), 15);
  EXPECT_TRUE(link_->EnableShowHint());
  EXPECT_EQ(link_->Cursor(), crHandPoint);
  EXPECT_EQ(link_->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(link_->Font()->Color(), clBlue);
  // The hint font has the framework's defaults.
  const TFont defaults;
  EXPECT_EQ(link_->HintFormFont()->Name(), defaults.Name());
  EXPECT_EQ(link_->HintFormFont()->Height(), defaults.Height());
  EXPECT_EQ(link_->HintFormFont()->Color(), defaults.Color());
  EXPECT_EQ(link_->HintFormFont()->Style(), defaults.Style());
  // The hint window exists, hidden and owned by no component.
  ASSERT_NE(link_->HintForm, nullptr);
  EXPECT_FALSE(link_->HintForm->isVisible());
  EXPECT_EQ(link_->HintForm->Owner(), nullptr);
  EXPECT_FALSE(link_->ShowHintForm);
  // It is a label: it shows its caption, as accessibility tools read it.
  EXPECT_EQ(link_->text(), QStringLiteral("Sorix on the web"));
  EXPECT_EQ(link_->accessibleName(), QStringLiteral("Sorix on the web"));
}

TEST_F(URLLinkTest, FreeingTheLabelFreesItsHintWindow) {
  const int forms = Screen->FormCount();
  auto* other = new TURLLink(form_.get());
  EXPECT_EQ(Screen->FormCount(), forms + 1);
  delete other;
  EXPECT_EQ(Screen->FormCount(), forms);
}

// ---- The target ----------------------------------------------------------------------------

TEST_F(URLLinkTest, TheLeftButtonHandsTheTargetToTheSystem) {
  struct Case {
    TURLtype type;
    std::optional<UnicodeString> link;  // nothing: never set
    UnicodeString target;
  };
  const Case cases[] = {
      {tpURL, std::nullopt, u"http://"},  // the scheme alone
      {tpURL, u"https://www.example.com/sorix/", u"https://www.example.com/sorix/"},
      {tpMAIL, u"sorix-support@example.com", u"mailto:sorix-support@example.com"},
      {tpURL, u"mailto:sorix-support@example.com", u"mailto:sorix-support@example.com"},
      {tpMAIL, u"mailto:x@example.com", u"mailto:mailto:x@example.com"},  // prefixed, as told
      {tpURL, u"", u""},
      {tpMAIL, u"", u"mailto:"},
      {tpURL, u"-v", u"-v"},  // reaches the host as it is; the system side keeps it a target
  };
  for (const Case& c : cases) {
    auto* link = new WatchedLink(form_.get());
    link->SetParent(form_.get());
    link->SetURLType(c.type);
    if (c.link) {
      link->SetLink(*c.link);
    }
    host_.AnswerShellExecute(42);
    const QPoint at(1, 1);
    QMouseEvent press(QEvent::MouseButtonPress, at, link->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(link, &press);
    ASSERT_FALSE(host_.ShellExecutes().empty());
    const os::ShellExecuteRequest& call = host_.ShellExecutes().back();
    EXPECT_EQ(call.file, c.target) << os::ToUtf8(c.target);
    EXPECT_EQ(call.owner, nullptr);
    EXPECT_EQ(call.operation, u"OPEN");
    EXPECT_EQ(call.parameters, u"");
    EXPECT_EQ(call.directory, u"");
    EXPECT_EQ(call.show_cmd, SW_SHOW);
    delete link;
  }
  EXPECT_EQ(host_.ShellExecutes().size(), std::size(cases));
}

TEST_F(URLLinkTest, TheLinkOpensOnThePressBeforeTheRelease) {
  link_->SetLink(u"https://www.example.com/");
  std::vector<std::string> log;
  link_->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
    log.push_back("down");
  };
  link_->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { log.push_back("up"); };
  host_.AnswerShellExecute(42);
  Send(QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_EQ(host_.ShellExecutes().size(), 1u);
  EXPECT_EQ(log, std::vector<std::string>{"down"});  // the inherited handling ran first
  Send(QEvent::MouseButtonRelease, Qt::LeftButton);
  EXPECT_EQ(host_.ShellExecutes().size(), 1u);  // the release opens nothing more
}

TEST_F(URLLinkTest, ATargetThatNothingOpensIsIgnored) {
  link_->SetLink(u"no-such-scheme:thing");
  host_.AnswerShellExecute(SE_ERR_NOASSOC);
  Send(QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_EQ(host_.ShellExecutes().size(), 1u);
  EXPECT_TRUE(host_.MessageBoxes().empty());
}

TEST_F(URLLinkTest, OnlyTheLeftButtonOpensAndEndsTheHint) {
  struct Case {
    Qt::MouseButton button;
    TMouseButton expected;
    bool opens;
  };
  const Case cases[] = {
      {Qt::RightButton, mbRight, false},
      {Qt::MiddleButton, mbMiddle, false},
      {Qt::LeftButton, mbLeft, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.button));
    ShowHint();
    std::vector<TMouseButton> downs;
    link_->OnMouseDown = [&](TObject*, TMouseButton button, TShiftState, int, int) {
      downs.push_back(button);
    };
    const int repaints = link_->repaints;
    const std::size_t opened = host_.ShellExecutes().size();
    if (c.opens) {
      host_.AnswerShellExecute(42);
    }
    Send(QEvent::MouseButtonPress, c.button);
    EXPECT_EQ(downs, std::vector<TMouseButton>{c.expected});
    EXPECT_EQ(link_->repaints, repaints + 1);  // every press repaints the label
    EXPECT_EQ(host_.ShellExecutes().size(), opened + (c.opens ? 1 : 0));
    // Another button keeps the hint; the left one ends it.
    EXPECT_EQ(link_->ShowHintForm, !c.opens);
    EXPECT_EQ(Hint().isVisible(), !c.opens);
    Send(QEvent::MouseButtonRelease, c.button);
    Leave();
  }
}

// ---- Hovering ------------------------------------------------------------------------------

TEST_F(URLLinkTest, HoveringShowsTheLinkColourAndLeavingGivesBackTheColourOnEntering) {
  link_->Font()->SetColor(clWhite);
  const int repaints = link_->repaints;
  Enter();
  EXPECT_EQ(link_->Font()->Color(), clRed);
  EXPECT_EQ(link_->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(link_->repaints, repaints + 1);
  Leave();
  EXPECT_EQ(link_->Font()->Color(), clWhite);
  EXPECT_EQ(link_->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  EXPECT_EQ(link_->repaints, repaints + 2);

  // Another hover colour takes effect on the next entering.
  link_->SetLinkColor(clGreen);
  Enter();
  EXPECT_EQ(link_->Font()->Color(), clGreen);
  // A colour set while hovering is lost on leaving.
  link_->Font()->SetColor(clYellow);
  Leave();
  EXPECT_EQ(link_->Font()->Color(), clWhite);
}

TEST_F(URLLinkTest, EnterAndLeaveStillReachTheLabelsEvents) {
  std::vector<std::string> log;
  link_->OnMouseEnter = [&](TObject*) { log.push_back("enter"); };
  link_->OnMouseLeave = [&](TObject*) { log.push_back("leave"); };
  Enter();
  Leave();
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave"}));
}

// ---- The hint window -----------------------------------------------------------------------

TEST_F(URLLinkTest, TheFirstMoveShowsTheLinkInAHintWindowBesideTheCursor) {
  link_->SetLink(u"https://www.example.com/sorix/");
  link_->SetHintOffsetX(20);
  link_->SetHintOffsetY(-30);
  link_->SetHintFormColor(clYellow);
  TFont font;
  font.SetStyle(fsBold);
  font.SetColor(clBlue);
  link_->SetHintFormFont(font);
  bool moved = false;
  link_->OnMouseMove = [&](TObject*, TShiftState, int, int) { moved = true; };

  ShowHint(QPoint(400, 300));
  TForm& hint = Hint();
  EXPECT_TRUE(hint.isVisible());
  EXPECT_EQ(hint.Left(), 420);
  EXPECT_EQ(hint.Top(), 270);
  const QFontMetrics metrics(forms::ToQFont(font));
  EXPECT_EQ(hint.ClientWidth(),
            metrics.horizontalAdvance(QStringLiteral("https://www.example.com/sorix/")) + 6);
  EXPECT_EQ(hint.ClientHeight(), metrics.height() + 3);
  EXPECT_EQ(hint.Color(), clYellow);
  EXPECT_EQ(hint.FormStyle(), fsStayOnTop);
  EXPECT_EQ(hint.BorderStyle(), bsNone);
  EXPECT_TRUE(hint.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(hint.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(hint.Font()->Style(), fsBold);
  // It shows Link (not Caption) at 2, 2 in the hint font.
  EXPECT_TRUE(SameDrawing(Grab(&hint), ExpectedHint(hint.size(), clYellow, font, link_->Link())));
  // The label's own mouse-move event is never raised.
  EXPECT_FALSE(moved);
}

TEST_F(URLLinkTest, TheHintWindowIsShownWithoutActivation) {
  // Whether the window system then leaves the focus alone is its part (the offscreen platform
  // activates every window it shows); the hint asks it to.
  ShowAttributeProbe probe(&Hint());
  ShowHint();
  EXPECT_EQ(probe.shows, 1);
  EXPECT_TRUE(probe.without_activating);
}

TEST_F(URLLinkTest, FurtherMovesNeitherMoveNorRedrawTheHint) {
  link_->SetLink(u"https://www.example.com/first");
  ShowHint(QPoint(400, 300));
  const QRect place = Hint().geometry();
  const QImage drawn = Grab(&Hint());
  // The pointer moves on and Link changes: the hint stays as it first appeared.
  link_->SetLink(u"https://www.example.com/a-second-and-longer-link");
  MoveTo(QPoint(20, 5), QPoint(480, 320));
  MoveTo(QPoint(30, 6), QPoint(490, 321));
  EXPECT_TRUE(link_->ShowHintForm);
  EXPECT_EQ(Hint().geometry(), place);
  EXPECT_EQ(Grab(&Hint()), drawn);
}

TEST_F(URLLinkTest, LeavingHidesTheHintAndTheNextVisitShowsAFreshOne) {
  link_->SetLink(u"https://www.example.com/first");
  ShowHint(QPoint(400, 300));
  Leave();
  EXPECT_FALSE(link_->ShowHintForm);
  EXPECT_FALSE(Hint().isVisible());

  link_->SetLink(u"mail");
  ShowHint(QPoint(200, 100));
  EXPECT_TRUE(Hint().isVisible());
  EXPECT_EQ(Hint().Left(), 215);
  EXPECT_EQ(Hint().Top(), 115);
  // Only the new link shows: what was drawn before went with the hiding.
  EXPECT_TRUE(SameDrawing(Grab(&Hint()),
                          ExpectedHint(Hint().size(), clInfoBk, *link_->HintFormFont(), u"mail")));
}

TEST_F(URLLinkTest, WithTheHintOffNoHintWindowEverShows) {
  link_->SetEnableShowHint(false);
  Enter();
  MoveTo(QPoint(3, 3), QPoint(400, 300));
  MoveTo(QPoint(4, 3), QPoint(401, 300));
  EXPECT_FALSE(link_->ShowHintForm);
  EXPECT_FALSE(Hint().isVisible());
  // The hover colour still works.
  EXPECT_EQ(link_->Font()->Color(), clRed);
  Leave();
}

TEST_F(URLLinkTest, ALongLinkStillFitsItsHintWindow) {
  UnicodeString text = u"https://www.example.com/";
  while (text.size() < 1000) {
    text += u"very/long/path/";
  }
  link_->SetLink(text);
  ShowHint();
  const QFontMetrics metrics(forms::ToQFont(*link_->HintFormFont()));
  EXPECT_EQ(Hint().ClientWidth(), metrics.horizontalAdvance(forms::ToQString(text)) + 6);
  EXPECT_TRUE(SameDrawing(
      Grab(&Hint()), ExpectedHint(Hint().size(), clInfoBk, *link_->HintFormFont(), link_->Link())));
}

TEST_F(URLLinkTest, ALinkWiderThanAnyWindowGivesTheWidestWindow) {
  link_->SetLink(UnicodeString(5000, u'W'));
  ShowHint();
  EXPECT_EQ(Hint().ClientWidth(), forms::kMaxWindowExtent);
  EXPECT_TRUE(Hint().isVisible());
}

// ---- Writers -------------------------------------------------------------------------------

TEST_F(URLLinkTest, WritingAPropertyRepaintsOnlyWhenItChanges) {
  struct Writer {
    const char* name;
    std::function<void(WatchedLink&)> same;     // writes the current value
    std::function<void(WatchedLink&)> changed;  // writes another one
    std::function<bool(WatchedLink&)> took;     // the other one is stored
  };
  TFont bold;
  bold.SetStyle(fsBold);
  const Writer writers[] = {
      {"URLType", [](WatchedLink& l) { l.SetURLType(tpURL); },
       [](WatchedLink& l) { l.SetURLType(tpMAIL); },
       [](WatchedLink& l) { return l.URLType() == tpMAIL; }},
      {"Link", [](WatchedLink& l) { l.SetLink(u"http://"); },
       [](WatchedLink& l) { l.SetLink(u"https://www.example.com/"); },
       [](WatchedLink& l) { return l.Link() == u"https://www.example.com/"; }},
      {"LinkColor", [](WatchedLink& l) { l.SetLinkColor(clRed); },
       [](WatchedLink& l) { l.SetLinkColor(clGreen); },
       [](WatchedLink& l) { return l.LinkColor() == clGreen; }},
      {"HintFormColor", [](WatchedLink& l) { l.SetHintFormColor(clInfoBk); },
       [](WatchedLink& l) { l.SetHintFormColor(clYellow); },
       [](WatchedLink& l) { return l.HintFormColor() == clYellow; }},
      {"HintOffsetX", [](WatchedLink& l) { l.SetHintOffsetX(15); },
       [](WatchedLink& l) { l.SetHintOffsetX(0); },
       [](WatchedLink& l) { return l.HintOffsetX() == 0; }},
      {"HintOffsetY", [](WatchedLink& l) { l.SetHintOffsetY(15); },
       [](WatchedLink& l) { l.SetHintOffsetY(-8); },
       [](WatchedLink& l) { return l.HintOffsetY() == -8; }},
      {"EnableShowHint", [](WatchedLink& l) { l.SetEnableShowHint(true); },
       [](WatchedLink& l) { l.SetEnableShowHint(false); },
       [](WatchedLink& l) { return !l.EnableShowHint(); }},
      {"HintFormFont", [](WatchedLink& l) { l.SetHintFormFont(*l.HintFormFont()); },
       [&bold](WatchedLink& l) { l.SetHintFormFont(bold); },
       [&bold](WatchedLink& l) {
         return l.HintFormFont() != &bold && l.HintFormFont()->Style() == fsBold;
       }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    auto* link = new WatchedLink(form_.get());
    link->SetParent(form_.get());
    link->SetCaption(u"Caption");
    const QRect bounds = link->geometry();
    writer.same(*link);
    EXPECT_EQ(link->invalidates, 0);
    writer.changed(*link);
    EXPECT_EQ(link->invalidates, 1);
    EXPECT_TRUE(writer.took(*link));
    writer.changed(*link);  // the new value again
    if (std::string(writer.name) != "HintFormFont") {
      EXPECT_EQ(link->invalidates, 1);
    }
    // Nothing the label shows changes.
    EXPECT_EQ(link->Caption(), u"Caption");
    EXPECT_EQ(link->geometry(), bounds);
    EXPECT_EQ(link->repaints, 0);
    delete link;
  }
}

TEST_F(URLLinkTest, WritingTheHintFontCopiesItsAttributes) {
  TFont font;
  font.SetName(u"Courier");
  font.SetHeight(-14);
  font.SetColor(clGreen);
  font.SetStyle(fsItalic);
  link_->SetHintFormFont(font);
  EXPECT_NE(link_->HintFormFont(), &font);
  EXPECT_EQ(link_->HintFormFont()->Name(), u"Courier");
  EXPECT_EQ(link_->HintFormFont()->Height(), -14);
  EXPECT_EQ(link_->HintFormFont()->Color(), clGreen);
  EXPECT_EQ(link_->HintFormFont()->Style(), fsItalic);
  // A copy: changing the given font afterwards leaves the label's alone.
  font.SetHeight(-20);
  EXPECT_EQ(link_->HintFormFont()->Height(), -14);
}

}  // namespace
