#include "platform/forms/application/programicon.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace forms {

namespace {

constexpr char kIconFolder[] = ":/sorix/program-icon";

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  const QDir folder(QString::fromLatin1(kIconFolder));
  for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.png")}, QDir::Files)) {
    // Read as PNG, with no guessing of the format: a guess asks every image-format plugin
    // installed whether it reads PNG too, which loads each one (and the libraries behind them)
    // at every start, only for Qt's own PNG reader to read the file in the end.
    QImageReader reader(file.filePath(), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull()) {
      icon.addPixmap(QPixmap::fromImage(image));
    }
  }
  return icon;
}

bool ApplyProgramIcon() {
  if (QGuiApplication::instance() == nullptr) {
    return false;
  }
  const QIcon icon = ProgramIcon();
  if (icon.isNull()) {
    return false;
  }
  QGuiApplication::setWindowIcon(icon);
  return true;
}

}  // namespace forms
