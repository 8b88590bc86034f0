// sorix-batchrun FILE.bat [ARGS...]: runs a batch file the way the command interpreter would for
// the lines described in platform/os/process/batchscript.h. Further arguments are accepted and not
// used (nothing in a line is expanded). Exit code: that of the last command, 0 when none ran, 2
// when the file cannot be read. sorix-batchrun --console-start SOCKET PROGRAM [ARGS...]: the start
// confirmation of a command in a new terminal window (platform/os/process/console_start.h); runs
// PROGRAM in its place once the starter has answered, exits with 1 when it has not.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "batch_host_posix.h"
#include "platform/os/process/batchscript.h"
#include "platform/os/process/console_start.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/pathbytes.h"
#include "platform/os/text/terminal_text.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");  // the batch file and the terminal use the locale's charset
  if (argc >= 4 && std::strcmp(argv[1], os::kConsoleStartOption) == 0) {
    // In a new terminal window: report to the starter, and run the program only when it answers.
    if (!os::ConfirmConsoleStart(argv[2])) {
      std::cerr << "The start was given up; nothing was run.\n";
      return 1;
    }
    ::execv(argv[3], argv + 3);
    std::cerr << os::EscapeControlCharacters(argv[3])
              << " cannot be started: " << std::strerror(errno) << "\n";
    return os::kBatchNotRunnableExitCode;
  }
  if (argc < 2) {
    std::cerr << "usage: sorix-batchrun FILE.bat\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << "The batch file " << os::EscapeControlCharacters(argv[1])
              << " cannot be read: " << std::strerror(errno) << "\n";
    return 2;
  }
  // Read whole before the first line runs, so that a copy rewritten meanwhile (the tool writes
  // Update.bat anew on each run) cannot change a run in progress.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  PosixBatchHost host;
  // Its own texts (the PAUSE prompt, ...) in the user's language, as the tool's are.
  // Decoded as paths are: the bytes of a file name that is not text in the charset come back
  // unchanged when the command runs.
  return os::RunBatchScript(os::BytesToPath(bytes), host, os::BatchTextsFor(GetACP()));
}
