// Running a helper program from a test: its output goes to files of a temporary folder, so that
// neither stream can block it, and every child is waited for.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_tools {

struct ProgramResult {
  int exit_code = -1;  // -1 when it ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// A started program; the destructor kills and reaps one that is still running.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int signal) const;
  // Waits for the end and collects the output.
  ProgramResult Wait();
  // What the program wrote to standard output so far.
  std::string OutputSoFar() const;

 private:
  pid_t pid_ = -1;
  std::string folder_;
};

// Runs to the end.
ProgramResult RunProgram(const std::vector<std::string>& argv);

}  // namespace testing_tools
