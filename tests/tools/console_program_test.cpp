// The console window program (tools/console) started as the launcher starts it, on Qt's offscreen
// platform: its command line, and what it exits with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "HelperPrograms.h"
#include "TempDir.h"

namespace {

using testing_support::Child;
using testing_support::EnvironmentOverrides;

TEST(ConsoleProgram, ExitsWithItsProgramsCodeOrSaysWhatIsWrong) {
  const std::string output_child = testing_support::OutputChildPath();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {"the program's code", {"-e", output_child, "out:hello\\n", "exit:7"}, 7},
      {"with a title", {"-T", "Update.bat", "-e", output_child, "exit:0"}, 0},
      {"the program's arguments are not Qt's",
       {"-e", "/bin/sh", "-c", "exit 4", "-platform", "x"},
       4},
      {"a program that is not there", {"-e", "/no/such/program"}, 1},
      {"nothing to run", {"-e"}, 2},
      {"no -e", {output_child}, 2},
      {"a title without a program", {"-T", "x"}, 2},
      {"no arguments", {}, 2},
  };
  for (const auto& c : cases) {
    const auto result = testing_support::RunProgram(SORIX_CONSOLE, c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what << ": " << result.err;
  }
}

// Without a display it can reach, the window ends at once with its own failure code and a
// message, not with a crash: the launcher then takes it as a window that could not open, and its
// program never runs.
TEST(ConsoleProgram, WithoutADisplayItEndsWithAFailure) {
  struct Case {
    const char* what;
    EnvironmentOverrides environment;
  };
  const Case cases[] = {
      {"an X display that is not there",
       {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":nowhere"}, {"WAYLAND_DISPLAY", ""}}},
      {"no display named at all",
       {{"QT_QPA_PLATFORM", ""},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"XDG_SESSION_TYPE", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testing_support::TempDir dir;
    const std::string mark = dir / "ran";
    Child console({SORIX_CONSOLE, "-e", "/bin/sh", "-c", "echo > \"$0\"", mark}, c.environment);
    ASSERT_TRUE(console.Started());
    const auto result = console.Wait();
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_NE(result.err.find("sorix-console: no display can be reached"), std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(mark)) << "the program ran without a window";
  }
}

}  // namespace
