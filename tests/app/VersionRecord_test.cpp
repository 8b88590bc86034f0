/*
 * Checks the strings of the version record, then that applying it hands name and version on to
 * Qt's application-wide properties.
 */
#include "app/VersionRecord.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QGuiApplication>

namespace {

TEST(VersionRecord, NamesTheApplication) {
  const VersionRecord& record = ApplicationVersionRecord();
  EXPECT_EQ(record.ProductName, u"SorixUpdater");
  EXPECT_EQ(record.InternalName, u"SorixUpdater");
  EXPECT_EQ(record.FileVersion, u"1.0.0.0");
  EXPECT_EQ(record.ProductVersion, u"1.0.0.0");
  EXPECT_EQ(record.FileDescription, u"Sorix Firmware Updater");
  // These Qt properties are static, so the test builds no application object; the desktop file
  // name is expected in lower case.
  ApplyVersionRecord();
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("SorixUpdater"));
  EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0.0"));
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("sorixupdater"));
}

}  // namespace
