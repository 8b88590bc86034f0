// Pictures: TBitmap, a Windows bitmap (BMP) kept in the form it was stored in, and TPicture, the
// holder of one graphic that an image control shows.
#pragma once

#include <QImage>

#include <memory>

#include "platform/forms/runtime/classes.h"
#include "platform/forms/runtime/sysutils.h"

// A file that is not a picture of a kind that can be read.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

// How a bitmap stores a pixel.
enum TPixelFormat {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};

class TBitmap : public TPersistent {
 public:
  TBitmap() = default;

  // Reads a BMP file. Throws EFOpenError when the file cannot be opened and EInvalidGraphic when
  // it is not a BMP that can be read; the bitmap is then left as it was.
  void LoadFromFile(const UnicodeString& path);

  bool Empty() const { return image_.isNull(); }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  // As the file stored it (Qt widens some formats when it reads them): a BMP with 8 bits a pixel
  // is pf8bit, with its palette in Palette(); pfDevice while empty.
  TPixelFormat PixelFormat() const { return pixel_format_; }
  // The colour table of a bitmap with a palette (up to 256 entries); empty otherwise.
  QList<QRgb> Palette() const { return image_.colorTable(); }

  // The pixels, for painting.
  const QImage& Image() const { return image_; }

  TNotifyEvent OnChange;

 private:
  QImage image_;
  TPixelFormat pixel_format_ = pfDevice;
};

class TPicture : public TPersistent {
 public:
  TPicture();

  // Reads a picture file; the extension says which kind (".bmp", any case, is the one known).
  // Throws EInvalidGraphic for another extension or a file that is not a valid picture of its
  // kind, EFOpenError when it cannot be opened; the picture is then left as it was.
  void LoadFromFile(const UnicodeString& path);

  TBitmap* Bitmap() { return bitmap_.get(); }
  const TBitmap* Bitmap() const { return bitmap_.get(); }
  int Width() const { return bitmap_->Width(); }
  int Height() const { return bitmap_->Height(); }

  // Called after the picture changed.
  TNotifyEvent OnChange;

 private:
  std::unique_ptr<TBitmap> bitmap_;
};
