// ShellExecuteW goes to the dialog host in force.
#include "platform/os/shell/dialoghost.h"

#include <gtest/gtest.h>

#include "ScriptedDialogHost.h"
#include "platform/os/core/winerror.h"
#include "platform/os/shell/showcmd.h"

namespace {

TEST(ShellExecuteW, GoesToTheHostInForceWithEveryArgument) {
  ScriptedDialogHost host;
  // Ends with the test, which takes the local host out of force before it is destroyed.
  const os::ScopedDialogHost scope(host);
  // Answers are used up in the order given: 42 for the first call, SE_ERR_NOASSOC for the second.
  host.AnswerShellExecute(42);
  host.AnswerShellExecute(SE_ERR_NOASSOC);
  const auto owner = reinterpret_cast<HWND>(0x1234);
  // The returned handle is really a number, where values above 32 mean success, hence the cast.
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(
                ShellExecuteW(owner, u"OPEN", u"https://x.example.com/", u"-a", u"/tmp", SW_SHOW)),
            42);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(
                ShellExecuteW(nullptr, nullptr, nullptr, nullptr, nullptr, SW_SHOWNA)),
            SE_ERR_NOASSOC);
  // Stops the test here if a call is missing, before the list is indexed.
  ASSERT_EQ(host.ShellExecutes().size(), 2u);
  const os::ShellExecuteRequest& first = host.ShellExecutes()[0];
  EXPECT_EQ(first.owner, owner);
  EXPECT_EQ(first.operation, u"OPEN");
  EXPECT_EQ(first.file, u"https://x.example.com/");
  EXPECT_EQ(first.parameters, u"-a");
  EXPECT_EQ(first.directory, u"/tmp");
  EXPECT_EQ(first.show_cmd, SW_SHOW);
  // Null texts arrive as empty ones.
  const os::ShellExecuteRequest& second = host.ShellExecutes()[1];
  EXPECT_EQ(second.operation, u"");
  EXPECT_EQ(second.file, u"");
  EXPECT_EQ(second.show_cmd, SW_SHOWNA);
}

TEST(ShellExecuteW, WithoutAHostNothingOpens) {
  // A host left in force by another test would answer the call and make the rest meaningless.
  ASSERT_EQ(os::CurrentDialogHost(), nullptr);
  // Cleared first, so the error read below must come from this call.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(
                ShellExecuteW(nullptr, u"OPEN", u"https://www.example.com/", u"", u"", SW_SHOW)),
            SE_ERR_NOASSOC);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
