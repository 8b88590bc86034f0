// The image control: its picture shown unscaled at its top left corner.
#include "platform/forms/controls/extctrls.h"

#include <gtest/gtest.h>
#include <QApplication>

#include "TempDir.h"
#include "TestPictures.h"
#include "platform/forms/application/forms.h"
#include "platform/os/text/ustring.h"

namespace {

using testing_support::Grab;

// The control is larger than the picture on purpose: scaling or centring would move pixels away
// from (5, 6) and fail the comparison.
TEST(Image, TheImageShowsItsPictureUnscaledAtItsTopLeftCorner) {
  const testing_support::TempDir dir("image");
  ASSERT_TRUE(
      testing_support::SaveTestPicture(dir / "columns.bmp", QImage::Format_Indexed8, 256, "BMP"));
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetColor(clBlack);
  form.SetClientWidth(60);
  form.SetClientHeight(40);
  auto* image = new TImage(&form);
  image->SetParent(&form);
  image->SetBounds(5, 6, 20, 10);  // wider and taller than the 16 x 8 picture
  form.Show();
  // A control without a picture must draw nothing, so the whole form is expected to be black.
  EXPECT_EQ(Grab(&form), [&] {
    QImage black(form.size(), QImage::Format_RGB32);
    black.fill(qRgb(0, 0, 0));
    return black;
  }());

  image->Picture()->LoadFromFile(os::FromUtf8(dir / "columns.bmp"));
  // Lets a repaint scheduled by the load run before the form is grabbed.
  QApplication::processEvents();
  const QImage shown = Grab(&form);
  const QImage picture = image->Picture()->Bitmap()->Image().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(shown.pixel(5 + x, 6 + y), picture.pixel(x, y)) << x << "," << y;
    }
  }
  // Past the picture the form shows through.
  EXPECT_EQ(shown.pixel(5 + 16, 6), qRgb(0, 0, 0));
  // Row 14 is the first below the picture yet still inside the control, which spans rows 6 to 15.
  // The next check looks one column left of the control.
  EXPECT_EQ(shown.pixel(5, 6 + 8), qRgb(0, 0, 0));
  EXPECT_EQ(shown.pixel(4, 6), qRgb(0, 0, 0));
}

}  // namespace
