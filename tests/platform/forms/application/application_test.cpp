/*
 * Checks how the application object ties into Qt: its static naming calls set Qt's own application
 * properties, its lifetime sets and clears the global Application pointer, and hand-overs posted
 * to its thread's queue wait for ProcessMessages.
 */
#include "platform/forms/application/application.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QGuiApplication>

#include "platform/forms/threads/handover.h"

namespace {

TEST(TApplication, NamesTheProgramForTheDesktopEvenBeforeItExists) {
  TApplication::SetApplicationName(u"Probe \u65e5\u672c");
  TApplication::SetApplicationVersion(u"2.5.0.1");
  TApplication::SetDesktopFileName(u"probe-entry");
  EXPECT_EQ(QCoreApplication::applicationName(), QString::fromUtf8("Probe \u65e5\u672c"));
  EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("2.5.0.1"));
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("probe-entry"));
}

TEST(TApplication, ItsThreadIsTheUserInterfaceThreadWhileItExists) {
  EXPECT_EQ(Application, nullptr);
  {
    TApplication app;
    EXPECT_EQ(Application, &app);
    EXPECT_TRUE(forms::IsUserInterfaceThread());
  }
  EXPECT_EQ(Application, nullptr);
  EXPECT_FALSE(forms::IsUserInterfaceThread());
}

TEST(TApplication, ProcessMessagesRunsThePostedHandOvers) {
  TApplication app;
  int ran = 0;
  forms::UserInterfaceQueue()->Post([&] { ++ran; });
  forms::UserInterfaceQueue()->Post([&] { ++ran; });
  // Posting only queues the call, even from the user interface thread itself, so the counter stays
  // 0 until ProcessMessages runs both.
  EXPECT_EQ(ran, 0);
  app.ProcessMessages();
  EXPECT_EQ(ran, 2);
}

}  // namespace
