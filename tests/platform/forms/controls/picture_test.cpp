// Pictures: which bitmaps load, and the format they keep.
#include "platform/forms/controls/picture.h"

#include <gtest/gtest.h>

#include <string_view>

#include "Files.h"
#include "TempDir.h"
#include "TestPictures.h"
#include "platform/os/text/ustring.h"

namespace {

// Picture files made by Qt in a folder of the test's own.
class PictureTest : public ::testing::Test {
 protected:
  UnicodeString Path(const char* name) const { return os::FromUtf8(dir_ / name); }
  // A picture of 16 x 8 pixels (one colour per column when paletted) saved by Qt as kind.
  UnicodeString Save(const char* name, QImage::Format format, int colours, const char* kind) {
    EXPECT_TRUE(testing_support::SaveTestPicture(dir_ / name, format, colours, kind)) << name;
    return Path(name);
  }

  testing_support::TempDir dir_{"picture"};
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
    if (c.colours > 0) {
      EXPECT_EQ(picture.Bitmap()->Palette().size(), c.colours);
    }
  }
}

TEST_F(PictureTest, WhatIsNotABitmapIsRefusedAndTheOldPictureStays) {
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&](TObject*) { ++changes; };
  picture.LoadFromFile(Save("good.bmp", QImage::Format_Indexed8, 256, "BMP"));
  EXPECT_EQ(changes, 1);

  Save("png.bmp", QImage::Format_RGB32, 0, "PNG");  // a PNG named .bmp
  EXPECT_THROW(picture.LoadFromFile(Path("png.bmp")), EInvalidGraphic);
  testing_support::WriteBytes(dir_ / "broken.bmp", std::string_view("BM\x10\x00 cut short", 15));
  EXPECT_THROW(picture.LoadFromFile(Path("broken.bmp")), EInvalidGraphic);
  EXPECT_THROW(picture.LoadFromFile(Path("missing.bmp")), EFOpenError);
  Save("picture.png", QImage::Format_RGB32, 0, "PNG");
  EXPECT_THROW(picture.LoadFromFile(Path("picture.png")), EInvalidGraphic);
  EXPECT_THROW(picture.LoadFromFile(Path("no-extension")), EInvalidGraphic);

  EXPECT_EQ(changes, 1);
  EXPECT_EQ(picture.Width(), 16);
  EXPECT_EQ(picture.Bitmap()->PixelFormat(), pf8bit);
}

}  // namespace
