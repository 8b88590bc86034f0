// Test helper: a copy of the tool as far as its single instance goes, which starts children that
// outlive it. It leaves at once with exit code 1 when a copy runs (as the tool does); otherwise it
// sets up the application, answers later copies and holds the mutex "SorixUpdater" the way the
// main window does, then starts
//   - a program through CreateProcessW, as the update starts its batch file (argv[1]);
//   - the system's opener through ShellExecuteW, as a link label does (xdg-open from the PATH);
// writes "ready" to standard output and ends with exit code 0, its handles still open, as the
// tool ends. Standard input: /dev/null.
#include <cstdio>
#include <string>

#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/application/instanceforward.h"
#include "platform/os/core/handles.h"
#include "platform/os/process/process.h"
#include "platform/os/shell/dialoghost.h"
#include "platform/os/shell/showcmd.h"
#include "platform/os/sync/mutex.h"
#include "platform/os/text/ustring.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  TApplication application;
  const HANDLE running = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"SorixUpdater");
  if (running != nullptr) {
    CloseHandle(running);
    return 1;
  }
  Application->Initialize();
  const forms::InstanceForwarding forwarding(u"SorixUpdater");
  CreateMutexW(nullptr, TRUE, u"SorixUpdater");  // kept until the process ends, as the tool does

  std::u16string command = u"\"" + os::FromUtf8(argv[1]) + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &startup, &started)) {
    return 3;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  const auto opened = reinterpret_cast<LONG_PTR>(
      ShellExecuteW(nullptr, u"open", u"https://example.invalid/", nullptr, nullptr, SW_SHOW));
  if (opened <= 32) {
    return 4;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return 0;
}
