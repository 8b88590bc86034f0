#include "platform/forms/controls/picture.h"

#include <QFile>
#include <QImageReader>

#include "platform/forms/qt/qtpath.h"
#include "platform/forms/qt/qtstring.h"

namespace {

unsigned LittleEndian(const QByteArray& bytes, int at, int size) {
  unsigned value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// The pixel format that a BMP file's header declares: the file header (14 bytes), then the info
// header, whose size comes first. Qt widens what it reads, so the stored depth is read here.
TPixelFormat StoredPixelFormat(const QByteArray& head) {
  if (head.size() < 26 || !head.startsWith("BM")) {
    return pfCustom;
  }
  const unsigned header_size = LittleEndian(head, 14, 4);
  unsigned bits = 0;
  unsigned compression = 0;  // BI_RGB
  if (header_size == 12) {   // the old core header: no compression field
    bits = LittleEndian(head, 24, 2);
  } else if (header_size >= 40 && head.size() >= 34) {
    bits = LittleEndian(head, 28, 2);
    compression = LittleEndian(head, 30, 4);
  }
  switch (bits) {
    case 1:
      return pf1bit;
    case 4:
      return pf4bit;
    case 8:
      return pf8bit;
    case 16:
      return compression == 3 ? pf16bit : pf15bit;  // BI_BITFIELDS: 5-6-5; plain: 5-5-5
    case 24:
      return pf24bit;
    case 32:
      return pf32bit;
    default:
      return pfCustom;
  }
}

}  // namespace

void TBitmap::LoadFromFile(const UnicodeString& path) {
  QFile file(forms::ToQtPath(path).value_or(QString()));
  if (!file.open(QIODevice::ReadOnly)) {
    throw EFOpenError(u"Cannot open file \"" + path + u"\". " +
                      forms::FromQString(file.errorString()));
  }
  const TPixelFormat stored = StoredPixelFormat(file.peek(34));
  // The BMP reader alone, whatever the content looks like: a bitmap is what is asked for.
  QImageReader reader(&file, "bmp");
  reader.setAutoTransform(false);
  QImage image = reader.read();
  if (image.isNull()) {
    throw EInvalidGraphic(u"Bitmap image is not valid: \"" + path + u"\"");
  }
  image_ = std::move(image);
  pixel_format_ = stored;
  if (OnChange) {
    OnChange(this);
  }
}

TPicture::TPicture() : bitmap_(std::make_unique<TBitmap>()) {
  bitmap_->OnChange = [this](TObject*) {
    if (OnChange) {
      OnChange(this);
    }
  };
}

void TPicture::LoadFromFile(const UnicodeString& path) {
  const auto dot = path.find_last_of(u"./");
  const UnicodeString ext =
      dot != UnicodeString::npos && path[dot] == u'.' ? path.substr(dot) : u"";
  if (!os::SameTextIgnoringCase(ext, u".bmp")) {
    throw EInvalidGraphic(u"Unknown picture file extension (" + ext + u")");
  }
  bitmap_->LoadFromFile(path);
}
