#include "VersionRecord.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "platform/forms/qtstring.h"

// The values come from the build (the project's name, version and description).
#ifndef SORIX_PRODUCT_NAME
#error "SORIX_PRODUCT_NAME, SORIX_FILE_VERSION and SORIX_FILE_DESCRIPTION come from the build"
#endif

const VersionRecord& ApplicationVersionRecord() {
  static const VersionRecord record{
      u"" SORIX_FILE_DESCRIPTION, u"" SORIX_FILE_VERSION, u"" SORIX_FILE_VERSION,
      u"" SORIX_PRODUCT_NAME,     u"" SORIX_PRODUCT_NAME, u"" SORIX_PRODUCT_NAME,
  };
  return record;
}

void ApplyVersionRecord() {
  const VersionRecord& record = ApplicationVersionRecord();
  QCoreApplication::setApplicationName(forms::ToQString(record.ProductName));
  QCoreApplication::setApplicationVersion(forms::ToQString(record.FileVersion));
  // Ties the windows to the installed desktop entry (its name without ".desktop").
  QGuiApplication::setDesktopFileName(QStringLiteral(SORIX_DESKTOP_ID));
}
