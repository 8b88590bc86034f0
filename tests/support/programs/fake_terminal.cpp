// Test helper that plays a terminal emulator taking "[-T TITLE] -e PROGRAM ARGS...". Appends its
// arguments, tab-separated, as one line to SORIX_FAKE_TERMINAL_LOG, then behaves as
// SORIX_FAKE_TERMINAL_MODE says:
//   run        runs the command in its own place, as an emulator runs it in its window
//   handoff    leaves the command to a process of its own (after 200 ms) and ends with 0 at once,
//              as emulators that hand the window to a server do
//   late       the same, but the command starts only after 3 s; "late-start" is logged before
//   exit-ok    ends with 0 and runs nothing (a server that failed silently)
//   exit-fail  ends with 1 and runs nothing (no display, arguments refused)
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void Log(const std::string& line) {
  if (const char* log = std::getenv("SORIX_FAKE_TERMINAL_LOG")) {
    std::ofstream(log, std::ios::app) << line << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    line += (i > 0 ? "\t" : "") + std::string(argv[i]);
  }
  Log(line);
  const char* value = std::getenv("SORIX_FAKE_TERMINAL_MODE");
  const std::string mode = value != nullptr ? value : "run";
  const int at = argc >= 3 && std::strcmp(argv[1], "-T") == 0 ? 3 : 1;  // past a title
  if (argc < at + 2 || std::strcmp(argv[at], "-e") != 0 || mode == "exit-fail") {
    return 1;
  }
  if (mode == "exit-ok") {
    return 0;
  }
  if (mode == "handoff" || mode == "late") {
    if (::fork() != 0) {
      return 0;
    }
    ::setsid();
    ::usleep(mode == "late" ? 3000000 : 200000);
    if (mode == "late") {
      Log("late-start");
    }
  }
  ::execv(argv[at + 1], argv + at + 1);
  return 127;
}
