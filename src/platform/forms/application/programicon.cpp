#include "platform/forms/application/programicon.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

namespace forms {

namespace {

constexpr char kIconFolder[] = ":/sorix/program-icon";

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  const QDir folder(QString::fromLatin1(kIconFolder));
  for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.png")}, QDir::Files)) {
    icon.addFile(file.filePath());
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
