// Where the batch runner is looked for: beside the executable and nowhere else (a folder fixed
// when the tool was built could later hold a file that someone else put there).
#include <gtest/gtest.h>

#include <filesystem>

#include "Files.h"
#include "TempDir.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/process.h"
#include "platform/os/process/process_launch.h"
#include "platform/os/process/process_testing.h"
#include "platform/os/text/ustring.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteBytes;

namespace fs = std::filesystem;

class BatchRunnerLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetExecutablePathForTesting(os::FromUtf8(dir_ / "SorixUpdater"));
    os::SetTerminalWindowsEnabledForTesting(false);
  }
  void TearDown() override {
    os::SetExecutablePathForTesting(std::nullopt);
    os::SetTerminalWindowsEnabledForTesting(true);
    os::SetBatchRunnerPathForTesting(std::nullopt);
  }
  TempDir dir_;
};

TEST_F(BatchRunnerLookup, OnlyBesideTheExecutable) {
  EXPECT_EQ(os::BatchRunnerPath(), "") << "no runner beside the executable: there is none";
  const std::string batch = dir_ / "Update.bat";
  WriteBytes(batch, "@ECHO OFF\r\n");
  std::u16string line = os::FromUtf8("\"" + batch + "\"");
  STARTUPINFOW startup{};
  startup.cb = 68;
  PROCESS_INFORMATION info{};
  SetLastError(0);
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  WriteBytes(dir_ / "sorix-batchrun", "");  // not runnable: not a runner
  EXPECT_EQ(os::BatchRunnerPath(), "");
  fs::permissions(dir_ / "sorix-batchrun", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(os::BatchRunnerPath(), dir_ / "sorix-batchrun");

  os::SetBatchRunnerPathForTesting("/elsewhere/sorix-batchrun");  // where a test says it is
  EXPECT_EQ(os::BatchRunnerPath(), "/elsewhere/sorix-batchrun");
}

}  // namespace
