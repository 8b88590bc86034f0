// The command runner's window: a command's output shows in a fixed font, line by line, so that
// its columns line up, and the list measures its lines in that font.
#include "RunnerWindow.h"

#include <gtest/gtest.h>

#include "EventLoop.h"
#include "platform/forms/application/application.h"

namespace {

TEST(RunnerWindowTest, OutputShowsInAFixedFontThatTheListMeasuresIn) {
  TApplication application;
  RunnerWindow window;
  window.show();
  TListBoxEx* output = window.Output();
  // Every character is as wide as any other, in what shows and in what the list measures.
  EXPECT_EQ(output->Canvas()->TextWidth(u"iiii"), output->Canvas()->TextWidth(u"MMMM"));
  EXPECT_EQ(output->fontMetrics().horizontalAdvance(QStringLiteral("iiii")),
            output->fontMetrics().horizontalAdvance(QStringLiteral("MMMM")));

  window.RunCommand(QStringLiteral("printf \"a  1\\nbb 22\\n\""), QString());
  EXPECT_TRUE(testing_support::PumpUntil([output] { return output->Items()->Count() == 2; }));
  EXPECT_EQ(output->Items()->Strings(1), u"bb 22");
}

}  // namespace
