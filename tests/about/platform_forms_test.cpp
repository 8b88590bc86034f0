// The form-framework pieces that the link label and the About window brought in: ShowWindow and
// GetCursorPos, a form's canvas, pictures and the image control.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/canvas.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/forms/picture.h"
#include "platform/forms/qtstring.h"
#include "platform/forms/stdctrls.h"
#include "platform/forms/winuser.h"
#include "platform/os/core/winerror.h"

namespace {

// Renders the widget and its children into an image, so other windows on the screen do not matter.
// The common 32-bit format makes pixels and whole images comparable.
QImage Grab(QWidget* widget) {
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether any pixel of the area has the colour.
bool Shows(const QImage& image, const QRect& area, QRgb colour) {
  // QRect's bottom() and right() are the last row and column inside, hence the <=. The area has to
  // lie within the image, and the colour must match exactly, so blended edge pixels of text do not
  // count.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixel(x, y) == colour) {
        return true;
      }
    }
  }
  return false;
}

// ---- ShowWindow and GetCursorPos -----------------------------------------------------------

TEST(ShowWindow, ShowsAndHidesAFormWithoutItsOnShowAndReportsTheStateBefore) {
  TForm form(nullptr);
  int shows = 0;
  form.OnShow = [&](TObject*) { ++shows; };
  // The result is the visibility before the call, not success. The first showing therefore gives
  // FALSE, and the second, on a form already visible, gives TRUE.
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

  // The attribute is read during the Show event itself, because it holds for that one showing and
  // is gone afterwards. Returning false lets the event go on to the widget.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      without_activating.push_back(widget_->testAttribute(Qt::WA_ShowWithoutActivating));
    }
    return false;
  }

  // One entry for each Show event, in the order they came.
  std::vector<bool> without_activating;

 private:
  QWidget* widget_;
};

TEST(ShowWindow, OnlyTheNoActivateCommandsShowWithoutActivating) {
  TForm form(nullptr);
  // Declared after the form and so destroyed before it, while the widget it takes its filter from
  // still exists.
  ShowProbe probe(&form);
  // Activating and non-activating commands alternate, so a setting left over from one showing
  // would spoil the next entry.
  const int commands[] = {SW_SHOWNA, SW_SHOW, SW_SHOWNOACTIVATE, SW_SHOWNORMAL};
  for (const int command : commands) {
    ShowWindow(form.Handle(), command);
    // Hiding in between makes each command a real showing; a window that is already visible gets
    // no new Show event.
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
  // Cleared first, so that the error read below can only come from this call.
  SetLastError(ERROR_SUCCESS);
  // FALSE alone would also be the answer for a form that was hidden before. The error code and the
  // form's visibility tell the refusal apart.
  EXPECT_EQ(ShowWindow(form.Handle(), 3 /* SW_MAXIMIZE */), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(form.isVisible());
}

TEST(ShowWindow, AControlShowsAndHidesInItsForm) {
  TForm form(nullptr);
  // The form owns the button and frees it, so nothing here deletes it.
  auto* button = new TButton(&form);
  button->SetParent(&form);
  form.Show();
  // The button became visible along with its form, hence TRUE. Hiding it must leave the form
  // itself on the screen.
  EXPECT_EQ(ShowWindow(button->Handle(), SW_HIDE), TRUE);
  EXPECT_FALSE(button->isVisible());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(ShowWindow(button->Handle(), SW_SHOWNA), FALSE);
  EXPECT_TRUE(button->isVisible());
}

TEST(GetCursorPos, GivesThePointersScreenPosition) {
  QCursor::setPos(123, 45);
  // Starts with values the pointer is not at, so a field left unwritten would fail. The two
  // coordinates also differ, which would reveal a swap.
  POINT point{-1, -1};
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, 123);
  EXPECT_EQ(point.y, 45);
  SetLastError(ERROR_SUCCESS);
  // A null pointer has to be refused with an error code, not written through.
  EXPECT_FALSE(GetCursorPos(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
}

// ---- Mouse notifications -------------------------------------------------------------------

TEST(MouseNotifications, EnterAndLeaveAlternateHoweverQtSendsThem) {
  TForm form(nullptr);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  std::vector<std::string> log;
  label->OnMouseEnter = [&](TObject*) { log.push_back("enter"); };
  label->OnMouseLeave = [&](TObject*) { log.push_back("leave"); };
  // Both event objects can be sent repeatedly: sendEvent delivers at once and does not take
  // ownership.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(label, &leave);  // a leave with no enter before it
  QApplication::sendEvent(label, &enter);
  QApplication::sendEvent(label, &enter);  // repeated, as after a modal window closes
  QApplication::sendEvent(label, &leave);
  QApplication::sendEvent(label, &leave);
  QApplication::sendEvent(label, &enter);
  // Six events give three notes. The first leave is dropped, the first enter counts, its repeat is
  // dropped, the next leave counts, its repeat is dropped, and the last enter counts again.
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave", "enter"}));
}

// ---- A form's canvas -----------------------------------------------------------------------

TEST(Canvas, MeasuresTextInItsFontWhichFollowsTheForms) {
  TForm form(nullptr);
  // Fetched before the font changes below, so the same canvas has to pick them up afterwards.
  TCanvas* canvas = form.Canvas();
  EXPECT_EQ(canvas->Font()->Name(), form.Font()->Name());
  EXPECT_EQ(canvas->Font()->Height(), form.Font()->Height());
  form.Font()->SetHeight(-20);
  form.Font()->SetStyle(fsBold);
  form.Font()->SetColor(clRed);
  EXPECT_EQ(canvas->Font()->Height(), -20);
  EXPECT_EQ(canvas->Font()->Style(), fsBold);
  EXPECT_EQ(canvas->Font()->Color(), clRed);

  // A second measurement, made by Qt directly from the form's font, to hold the canvas's results
  // against.
  const QFontMetrics metrics(forms::ToQFont(*form.Font()));
  for (const UnicodeString text : {u"", u"i", u"https://www.example.com/", u"WWWW mmmm"}) {
    EXPECT_EQ(canvas->TextWidth(text), metrics.horizontalAdvance(forms::ToQString(text)));
    // The height belongs to the font and not to the text, so even the empty text has the full line
    // height.
    EXPECT_EQ(canvas->TextHeight(text), metrics.height());
  }
  EXPECT_EQ(canvas->TextWidth(u""), 0);
  // The canvas font is a copy: changing it leaves the form's alone.
  canvas->Font()->SetHeight(-8);
  EXPECT_EQ(form.Font()->Height(), -20);
}

TEST(Canvas, TextDrawnOnceStaysUntilTheFormIsHidden) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetColor(clWhite);
  form.SetClientWidth(200);
  form.SetClientHeight(30);
  form.Font()->SetColor(clRed);
  form.Show();
  const QRgb red = qRgb(255, 0, 0);
  // The area is taken from the canvas's own measurements, so it fits whatever font the system
  // supplies.
  const QRect text_area(2, 2, form.Canvas()->TextWidth(u"WWWW"), form.Canvas()->TextHeight(u"W"));
  // Setting a red font paints nothing by itself. This makes sure that any red found later comes
  // from TextOut.
  EXPECT_FALSE(Shows(Grab(&form), form.rect(), red));

  form.Canvas()->TextOut(2, 2, u"WWWW");
  QImage drawn = Grab(&form);
  EXPECT_TRUE(Shows(drawn, text_area, red));
  EXPECT_FALSE(Shows(drawn, QRect(text_area.right() + 2, 0, 20, 30), red));  // no box behind
  // It stays over repaints, with the background around it.
  form.update();
  // update() only asks for a repaint; the events have to be processed for it to happen.
  QApplication::processEvents();
  EXPECT_EQ(Grab(&form), drawn);
  EXPECT_EQ(drawn.pixel(150, 15), qRgb(255, 255, 255));

  form.Hide();
  form.Show();
  // Hiding drops what was drawn directly on the canvas, so the form comes back with its background
  // alone.
  EXPECT_FALSE(Shows(Grab(&form), form.rect(), red));
}

TEST(Forms, NoWindowIsWiderOrTallerThanX11Allows) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  // Both sizes are past the limit. As 50000 is cut down too, the limit lies below what 16 unsigned
  // bits could hold.
  form.SetClientWidth(100000);
  form.SetClientHeight(50000);
  EXPECT_EQ(form.ClientWidth(), forms::kMaxWindowExtent);
  EXPECT_EQ(form.ClientHeight(), forms::kMaxWindowExtent);
}

// ---- Pictures and the image control --------------------------------------------------------

class PictureTest : public ::testing::Test {
 protected:
  UnicodeString Path(const char* name) const {
    return forms::FromQString(dir_.filePath(QString::fromUtf8(name)));
  }
  // A picture of the size, one colour per column, saved by Qt in the given format.
  UnicodeString Save(const char* name, QImage::Format format, int colours, const char* kind) {
    QImage image(16, 8, format);
    if (format == QImage::Format_Indexed8) {
      QList<QRgb> table;
      for (int i = 0; i < colours; ++i) {
        // A ramp in which red rises while green falls. With 6 colours, entry 3 has red 3 * 255 / 6
        // = 127 and green 255 - 127 = 128.
        table << qRgb(i * 255 / colours, 255 - i * 255 / colours, 128);
      }
      image.setColorTable(table);
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          // The index wraps when there are fewer colours than columns: with 6 colours column 7
          // takes entry 1. With 256 colours column x simply takes entry x.
          image.setPixel(x, y, static_cast<uint>(x % colours));
        }
      }
    } else {
      image.fill(qRgb(10, 200, 30));
    }
    // An ASSERT cannot be used here, as it needs a function without a return value.
    EXPECT_TRUE(image.save(dir_.filePath(QString::fromUtf8(name)), kind));
    return Path(name);
  }

  // Each test gets its own fixture and so its own folder, which is deleted with its files at the
  // end.
  QTemporaryDir dir_;
};

TEST_F(PictureTest, ABitmapKeepsTheFormatItWasStoredIn) {
  struct Case {
    const char* name;
    QImage::Format format;
    int colours;
    TPixelFormat expected;
  };
  const Case cases[] = {
      {"eight.bmp", QImage::Format_Indexed8, 256, pf8bit},
      {"four.bmp", QImage::Format_Indexed8, 6, pf4bit},  // Qt stores 6 colours in 4 bits a pixel
      {"true.bmp", QImage::Format_RGB32, 0, pf24bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPicture picture;
    picture.LoadFromFile(Save(c.name, c.format, c.colours, "BMP"));
    EXPECT_EQ(picture.Width(), 16);
    EXPECT_EQ(picture.Height(), 8);
    EXPECT_EQ(picture.Bitmap()->PixelFormat(), c.expected);
    // Zero colours marks the case without a palette.
    if (c.colours > 0) {
      // The palette has the colours that were stored: 6 for the 4-bit file, not the 16 that four
      // bits could address.
      EXPECT_EQ(picture.Bitmap()->Palette().size(), c.colours);
    }
  }
}

TEST_F(PictureTest, WhatIsNotABitmapIsRefusedAndTheOldPictureStays) {
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&](TObject*) { ++changes; };
  picture.LoadFromFile(Save("good.bmp", QImage::Format_Indexed8, 256, "BMP"));
  // The baseline for the refusals below: one successful load gives one notification.
  EXPECT_EQ(changes, 1);

  Save("png.bmp", QImage::Format_RGB32, 0, "PNG");  // a PNG named .bmp
  EXPECT_THROW(picture.LoadFromFile(Path("png.bmp")), EInvalidGraphic);
  QFile broken(dir_.filePath(QStringLiteral("broken.bmp")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  // This form of write() takes a zero-terminated text and stops at the \x00, so the file holds
  // three bytes: the bitmap signature and one more.
  broken.write("BM\x10\x00 cut short");
  broken.close();
  EXPECT_THROW(picture.LoadFromFile(Path("broken.bmp")), EInvalidGraphic);
  EXPECT_THROW(picture.LoadFromFile(Path("missing.bmp")), EFOpenError);
  Save("picture.png", QImage::Format_RGB32, 0, "PNG");
  EXPECT_THROW(picture.LoadFromFile(Path("picture.png")), EInvalidGraphic);
  // No such file was written, yet the error is not EFOpenError as for missing.bmp. The name's
  // extension is thus judged before the file is opened.
  EXPECT_THROW(picture.LoadFromFile(Path("no-extension")), EInvalidGraphic);

  // None of the five refused loads may notify anyone or touch the picture loaded first.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(picture.Width(), 16);
  EXPECT_EQ(picture.Bitmap()->PixelFormat(), pf8bit);
}

TEST_F(PictureTest, TheImageShowsItsPictureUnscaledAtItsTopLeftCorner) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetColor(clBlack);
  form.SetClientWidth(60);
  form.SetClientHeight(40);
  auto* image = new TImage(&form);
  image->SetParent(&form);
  image->SetBounds(5, 6, 20, 10);  // wider and taller than the 16 x 8 picture
  form.Show();
  // An image control without a picture paints nothing, so the whole form is expected in its own
  // black.
  EXPECT_EQ(Grab(&form), [&] {
    QImage black(form.size(), QImage::Format_RGB32);
    black.fill(qRgb(0, 0, 0));
    return black;
  }());

  image->Picture()->LoadFromFile(Save("columns.bmp", QImage::Format_Indexed8, 256, "BMP"));
  // Lets the repaint caused by the new picture run before the form is grabbed.
  QApplication::processEvents();
  const QImage shown = Grab(&form);
  const QImage picture = image->Picture()->Bitmap()->Image().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The control stands at (5, 6), so the picture's last pixel, (15, 7), is expected at (20,
      // 13) of the form.
      ASSERT_EQ(shown.pixel(5 + x, 6 + y), picture.pixel(x, y)) << x << "," << y;
    }
  }
  // Past the picture the form shows through.
  EXPECT_EQ(shown.pixel(5 + 16, 6), qRgb(0, 0, 0));
  EXPECT_EQ(shown.pixel(5, 6 + 8), qRgb(0, 0, 0));
  EXPECT_EQ(shown.pixel(4, 6), qRgb(0, 0, 0));
}

}  // namespace
