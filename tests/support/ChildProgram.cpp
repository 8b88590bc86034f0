/*
 * Starts a program with posix_spawn, sends its two output streams to files in a temporary folder,
 * and follows it through its pid. Reap collects the wait status for Child and records the end in
 * ended_ and status_; Running, Wait, Stop and the destructor all rely on it. Once ended_ is set,
 * the pid is no longer signalled, since the system may give it to another process. Output is read
 * back from the files, so it can be polled while the program runs. Nothing here locks, so calls on
 * one Child must not overlap.
 */
#include "ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "Files.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace testing_support {

namespace {

// This process's environment with the overrides set over it, as "NAME=value" entries.
std::vector<std::string> ChildEnvironment(const EnvironmentOverrides& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    bool overridden = false;
    for (const auto& [name, value] : overrides) {
      // The length test comes first so that the index stays in range, and the '=' keeps an
      // override of PATH from dropping PATHEXT=x.
      overridden = overridden || (text.size() > name.size() && text.starts_with(name) &&
                                  text[name.size()] == '=');
    }
    if (!overridden) {
      entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : overrides) {
    entries.push_back(name + "=" + value);
  }
  return entries;
}

// The pointers borrow from texts, which must outlive them unchanged; the closing null marks the
// end of the list for posix_spawn.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const auto& text : texts) {
    pointers.push_back(const_cast<char*>(text.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const EnvironmentOverrides& environment)
    : folder_(std::make_unique<TempDir>("child")) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (*folder_ / "out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (*folder_ / "err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Kept in a named variable because envp points into its strings until the spawn returns.
  const std::vector<std::string> env = ChildEnvironment(environment);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = -1;
  // posix_spawn does not search PATH. On an empty argv or a failed spawn pid_ stays -1, which the
  // other methods take as never started.
  if (!argv.empty() &&
      posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
  if (Running()) {
    ::kill(pid_, SIGKILL);
    Reap(0);
  }
}

bool Child::Catches(int signal) const {
  // The range 1 to 64 keeps the shift below within the 64-bit mask.
  if (pid_ <= 0 || ended_ || signal < 1 || signal > 64) {
    return false;
  }
  // The mask of caught signals, in hexadecimal, bit n - 1 for signal n.
  const std::string status = ReadBytes("/proc/" + std::to_string(pid_) + "/status");
  // The leading newline ties the match to the start of a line.
  const std::string_view key = "\nSigCgt:";
  const std::size_t at = status.find(key);
  if (at == std::string::npos) {
    return false;
  }
  const std::uint64_t mask = std::strtoull(status.c_str() + at + key.size(), nullptr, 16);
  // For signal 15 the mask is shifted by 14, so 0x4000 gives true.
  return ((mask >> (signal - 1)) & 1U) != 0;
}

void Child::Signal(int signal) const {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, signal);
  }
}

void Child::Reap(int options) {
  int status = 0;
  pid_t done = -1;
  while ((done = ::waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
  }
  // With WNOHANG waitpid returns 0 while the child runs, which leaves ended_ false.
  if (done == pid_) {
    ended_ = true;
    status_ = status;
  }
}

bool Child::Running() {
  if (pid_ <= 0 || ended_) {
    return false;
  }
  Reap(WNOHANG);
  return !ended_;
}

bool Child::WaitFor(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A child that never started gives the default result, with exit code -1 and no signal. Otherwise
// the files are read after the end has been recorded.
ProgramResult Child::Wait() {
  ProgramResult result;
  if (pid_ <= 0) {
    return result;
  }
  if (!ended_) {
    Reap(0);
  }
  if (WIFEXITED(status_)) {
    result.exit_code = WEXITSTATUS(status_);
  } else if (WIFSIGNALED(status_)) {
    result.signal = WTERMSIG(status_);
  }
  result.out = OutputSoFar();
  result.err = ErrorsSoFar();
  return result;
}

void Child::Stop() {
  if (!Running()) {
    return;
  }
  ::kill(pid_, SIGTERM);
  if (!WaitFor(std::chrono::seconds(20))) {
    ::kill(pid_, SIGKILL);
    Reap(0);
  }
}

std::string Child::OutputSoFar() const {
  return ReadBytes(*folder_ / "out");
}

std::string Child::ErrorsSoFar() const {
  return ReadBytes(*folder_ / "err");
}

bool Child::AwaitOutput(std::string_view text) {
  for (;;) {
    // Asked first: what it wrote before it ended is in the file by the time it is read.
    const bool running = Running();
    if (OutputSoFar().find(text) != std::string::npos) {
      return true;
    }
    // Uses the state sampled before the read, so text written just before the end is not missed.
    if (!running) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ProgramResult RunProgram(const std::vector<std::string>& argv) {
  Child child(argv);
  return child.Wait();
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

pid_t EndedProcessId() {
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace testing_support
