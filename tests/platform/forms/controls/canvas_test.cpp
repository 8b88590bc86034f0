// A form's canvas: text measured in the canvas font, and text drawn on the form.
#include "platform/forms/controls/canvas.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFontMetrics>

#include "TestPictures.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/qt/qtstring.h"

namespace {

using testing_support::Grab;
using testing_support::Shows;

// No font is set on the canvas here, so the changes made to the form's font after Canvas() was
// fetched must arrive there by themselves.
TEST(Canvas, MeasuresTextInItsFontWhichFollowsTheForms) {
  TForm form(nullptr);
  TCanvas* canvas = form.Canvas();
  EXPECT_EQ(canvas->Font()->Name(), form.Font()->Name());
  EXPECT_EQ(canvas->Font()->Height(), form.Font()->Height());
  form.Font()->SetHeight(-20);
  form.Font()->SetStyle(fsBold);
  form.Font()->SetColor(clRed);
  EXPECT_EQ(canvas->Font()->Height(), -20);
  EXPECT_EQ(canvas->Font()->Style(), fsBold);
  EXPECT_EQ(canvas->Font()->Color(), clRed);

  // The expected sizes are taken from the same font turned into a Qt font, so they hold whichever
  // font the machine puts in its place.
  const QFontMetrics metrics(forms::ToQFont(*form.Font()));
  for (const UnicodeString text : {u"", u"i", u"https://www.example.com/", u"WWWW mmmm"}) {
    EXPECT_EQ(canvas->TextWidth(text), metrics.horizontalAdvance(forms::ToQString(text)));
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
  // Measured by the canvas itself, so the area fits the text whatever font is found.
  const QRect text_area(2, 2, form.Canvas()->TextWidth(u"WWWW"), form.Canvas()->TextHeight(u"W"));
  // No red before the text is drawn, so red found later can only come from TextOut.
  EXPECT_FALSE(Shows(Grab(&form), form.rect(), red));

  form.Canvas()->TextOut(2, 2, u"WWWW");
  QImage drawn = Grab(&form);
  EXPECT_TRUE(Shows(drawn, text_area, red));
  EXPECT_FALSE(Shows(drawn, QRect(text_area.right() + 2, 0, 20, 30), red));  // no box behind
  // It stays over repaints, with the background around it.
  form.update();
  // update() only schedules a paint; without running the events the second grab could precede the
  // repaint under test.
  QApplication::processEvents();
  EXPECT_EQ(Grab(&form), drawn);
  EXPECT_EQ(drawn.pixel(150, 15), qRgb(255, 255, 255));

  // Hiding drops what was drawn: showing the form again starts from the plain background.
  form.Hide();
  form.Show();
  EXPECT_FALSE(Shows(Grab(&form), form.rect(), red));
}

}  // namespace
