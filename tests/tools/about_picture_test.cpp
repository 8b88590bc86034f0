// The About window's picture as the build lays it out: a real 8-bit BMP with a palette of 256
// colours, 200 x 40 pixels, on the window's black.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "Files.h"
#include "platform/forms/controls/picture.h"
#include "platform/os/text/ustring.h"

namespace {

class AboutPictureTest : public ::testing::Test {
 protected:
  AboutPictureTest() : bytes_(testing_support::ReadBytes(SORIX_ABOUT_PICTURE)) {}

  unsigned Field(std::size_t at, int size) const {
    unsigned value = 0;
    for (int i = size - 1; i >= 0; --i) {
      value =
          (value << 8) | static_cast<unsigned char>(bytes_.at(at + static_cast<std::size_t>(i)));
    }
    return value;
  }

  std::string bytes_;
};

TEST_F(AboutPictureTest, TheFileIsAnEightBitBitmapWithAFullPalette) {
  ASSERT_GE(bytes_.size(), 54u) << SORIX_ABOUT_PICTURE;
  EXPECT_EQ(bytes_.substr(0, 2), "BM");
  EXPECT_EQ(Field(2, 4), bytes_.size());  // bfSize
  const unsigned pixels_at = Field(10, 4);
  EXPECT_EQ(Field(14, 4), 40u);   // BITMAPINFOHEADER
  EXPECT_EQ(Field(18, 4), 200u);  // width
  EXPECT_EQ(Field(22, 4), 40u);   // height, bottom-up
  EXPECT_EQ(Field(26, 2), 1u);    // planes
  EXPECT_EQ(Field(28, 2), 8u);    // bits a pixel
  EXPECT_EQ(Field(30, 4), 0u);    // BI_RGB: no compression
  const unsigned colours = Field(46, 4);
  EXPECT_TRUE(colours == 256u || colours == 0u);  // 0 also means all 256
  // The palette of 256 entries lies between the headers and the pixels.
  EXPECT_EQ(pixels_at, 14u + 40u + 256u * 4u);
  EXPECT_EQ(bytes_.size(), pixels_at + 200u * 40u);
  // Palette entry 0 is the window's black.
  EXPECT_EQ(Field(54, 4), 0u);
}

TEST_F(AboutPictureTest, ItIsAPictureNotABlankOrAFewColours) {
  ASSERT_GE(bytes_.size(), 1078u + 8000u);
  std::set<unsigned char> used(bytes_.begin() + 1078, bytes_.end());
  EXPECT_GT(used.size(), 32u);  // gradients, not a few flat colours
  std::set<unsigned> palette;
  for (std::size_t i = 0; i < 256; ++i) {
    palette.insert(Field(54 + i * 4, 4));
  }
  EXPECT_GT(palette.size(), 200u);  // the palette holds distinct colours, not one repeated
}

TEST_F(AboutPictureTest, ThePictureLoadsAsAPalettedBitmap) {
  TPicture picture;
  picture.LoadFromFile(os::FromUtf8(SORIX_ABOUT_PICTURE));
  EXPECT_EQ(picture.Width(), 200);
  EXPECT_EQ(picture.Height(), 40);
  EXPECT_EQ(picture.Bitmap()->PixelFormat(), pf8bit);
  EXPECT_EQ(picture.Bitmap()->Palette().size(), 256);
  EXPECT_EQ(picture.Bitmap()->Image().format(), QImage::Format_Indexed8);
}

}  // namespace
