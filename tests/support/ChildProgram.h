// Running a program from a test as a child process: standard input on /dev/null, its output and
// errors into files of a folder of its own (so that neither stream can block it), and every child
// reaped, so that no zombie is left.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TempDir.h"

namespace testing_support {

struct ProgramResult {
  int exit_code = -1;  // -1 when it ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Variables set in the child's environment over this process's own: {name, value}.
using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

// A started program; the destructor kills (SIGKILL) and reaps one that is still running.
class Child {
 public:
  // argv[0] is the program's path.
  explicit Child(const std::vector<std::string>& argv,
                 const EnvironmentOverrides& environment = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int signal) const;
  // Whether the running program has a handler of its own for signal now (so that sending it asks
  // the program rather than ending it by the default action); false once it has ended.
  bool Catches(int signal) const;
  // Whether it still runs; never blocks (an ended child is reaped here).
  bool Running();
  // Waits at most limit for its end; true when it has ended.
  bool WaitFor(std::chrono::milliseconds limit);
  // Waits for the end and collects the output.
  ProgramResult Wait();
  // Ends it the polite way (SIGTERM; SIGKILL when it lingers 20 s) and reaps it.
  void Stop();

  // What the program wrote to standard output and standard error so far.
  std::string OutputSoFar() const;
  std::string ErrorsSoFar() const;
  // Waits until its standard output holds text (the test's time-out bounds the wait); false when
  // it ended without writing it.
  bool AwaitOutput(std::string_view text);

 private:
  void Reap(int options);

  std::unique_ptr<TempDir> folder_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// Runs to the end: argv[0] is the program's path.
ProgramResult RunProgram(const std::vector<std::string>& argv);
// The same with the program apart from its arguments.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// The pid of a process that has ended (a child that exits at once, reaped): it names nobody until
// the system hands it out again, which takes a full round of pids.
pid_t EndedProcessId();

}  // namespace testing_support
