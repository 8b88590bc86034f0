#include "VersionRecord.h"

#include "platform/forms/application/application.h"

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
  TApplication::SetApplicationName(record.ProductName);
  TApplication::SetApplicationVersion(record.FileVersion);
  // Ties the windows to the installed desktop entry (its name without ".desktop").
  TApplication::SetDesktopFileName(u"" SORIX_DESKTOP_ID);
}
