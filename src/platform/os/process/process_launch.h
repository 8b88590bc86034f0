// Finding the program of a command line and deciding how its file is started (directly, in the
// batch runner, or through wine). Works on the real file system and PATH; see process.h for the
// rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/os/core/wintypes.h"
#include "platform/os/process/launchplan.h"

namespace os {

// The program that the first argument of a command line names: relative to the caller's current
// directory when it holds a '/', else searched in the current directory and then PATH, each place
// trying the name as it is and then with ".exe" when it has no extension. Returns ERROR_SUCCESS
// and an absolute path, or ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND / ERROR_ACCESS_DENIED.
DWORD FindProgram(const std::string& name, std::string* path);

// lpApplicationName: the file itself, relative to the caller's current directory, no search; a
// programmer beside the executable is found in the per-user store first (file/userstore.h).
DWORD LocateApplication(const std::string& name, std::string* path);

// How the found file is started, given the caller's argument vector (argv[0] as written).
DWORD PlanLaunch(const std::string& program, const std::vector<std::string>& argv,
                 LaunchPlan* plan);

// Where the batch runner is: beside the executable (only there: a path fixed at build time could
// later name a file that someone else has put there). Empty when it is not there.
std::string BatchRunnerPath();
// Tests: the runner is at `path` (nothing: beside the executable again).
void SetBatchRunnerPathForTesting(std::optional<std::string> path);

// Where the tool's own console window sorix-console is (see process_terminal.h): beside the
// executable, as the batch runner. Empty when it is not there.
std::string ConsoleWindowPath();
// Tests: the console window is at `path` (empty: there is none; nothing: beside the executable).
void SetConsoleWindowPathForTesting(std::optional<std::string> path);

}  // namespace os
