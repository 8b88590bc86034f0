// The shell operations program: without a folder given it shows a demo folder of its own, which
// is gone once the program has ended; a folder given on the command line stays as it was.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ChildProgram.h"
#include "Files.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Child;

// The demo folders in folder (Qt may keep a runtime folder of its own there too).
int DemoFolders(const std::string& folder) {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    count += entry.path().filename().string().starts_with("sorix-shellops-") ? 1 : 0;
  }
  return count;
}

// Starts the program with the test's temporary folder and offscreen, and waits until it has
// printed the folder it shows and is ready to be asked to end (it catches SIGTERM once its
// window runs). The wait is bounded by the test's time-out.
std::string StartAndAwaitWindow(Child& program) {
  EXPECT_TRUE(program.Started());
  if (!program.AwaitOutput("\n")) {
    ADD_FAILURE() << "ended without naming its folder: " << program.ErrorsSoFar();
    return std::string();
  }
  while (program.Running() && !program.Catches(SIGTERM)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string folder = program.OutputSoFar();
  folder.erase(folder.find('\n'));
  return folder;
}

TEST(ShellOpsProgramTest, ItsDemoFolderGoesWhenTheProgramEnds) {
  const testing_support::TempDir temp("shellops-program");
  Child program({SHELLOPS_PROGRAM}, {{"TMPDIR", temp.Path()}, {"QT_QPA_PLATFORM", "offscreen"}});
  const std::string folder = StartAndAwaitWindow(program);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(fs::path(folder).parent_path(), fs::path(temp.Path()));
  EXPECT_TRUE(fs::exists(fs::path(folder) / "readme.txt")) << folder;
  program.Signal(SIGTERM);
  const testing_support::ProgramResult result = program.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(DemoFolders(temp.Path()), 0);
}

TEST(ShellOpsProgramTest, AFolderGivenStays) {
  const testing_support::TempDir temp("shellops-program");
  const testing_support::TempDir given("shellops-given");
  testing_support::WriteBytes(fs::path(given.Path()) / "mine.txt", "mine");
  Child program({SHELLOPS_PROGRAM, given.Path()},
                {{"TMPDIR", temp.Path()}, {"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(StartAndAwaitWindow(program), given.Path());
  program.Signal(SIGTERM);
  const testing_support::ProgramResult result = program.Wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(testing_support::ReadBytes(fs::path(given.Path()) / "mine.txt"), "mine");
  EXPECT_EQ(DemoFolders(temp.Path()), 0);
}

}  // namespace
