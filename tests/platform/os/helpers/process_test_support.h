// Shared pieces of the process, batch runner and mutex tests.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/core/fdobject.h"
#include "platform/os/core/handles.h"
#include "platform/os/text/ustring.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& infix = "") {
    // mkdtemp replaces the six X's inside the buffer it is given, so the pattern has to be a
    // writable string and holds the real folder name afterwards. When no folder can be made, the
    // path stays empty.
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("sorix-test" + infix + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempDir() {
    // The error_code overloads report failure without throwing, which a destructor must not do.
    std::error_code ec;
    // A test may have taken its own rights to the folder away. Without them remove_all could
    // neither list nor delete what is inside, so they are added back first; this touches the top
    // folder only.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A descriptor as a handle, the way a pipe end or a port is one.
class FdHandleObject : public os::FdObject {
 public:
  explicit FdHandleObject(int fd) : fd_(fd) {}
  int Fd() const override { return fd_.Get(); }

 private:
  os::UniqueFd fd_;
};

// The new object takes the descriptor over, so the caller must not close it as well.
inline HANDLE HandleForFd(int fd) {
  return os::AddHandle(std::make_shared<FdHandleObject>(fd));
}

struct Pipe {
  os::UniqueFd read;
  os::UniqueFd write;
};

// Close-on-exec on both ends keeps them out of programs started meanwhile; a stray copy of the
// write end would hold back the end of file that ReadAllFrom waits for. On failure both members
// are default-constructed.
inline Pipe MakePipe() {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return {};
  }
  return {os::UniqueFd(fds[0]), os::UniqueFd(fds[1])};
}

// Blocks until every write end is closed, so a caller holding one must drop it first. A read error
// ends the loop like the end of file, with the bytes that came before it.
inline std::string ReadAllFrom(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return out;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the function returns.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One block written by the argument recorder (helpers/argv_recorder.cpp).
struct Record {
  std::vector<std::string> args;
  std::string cwd;
  std::vector<int> fds;
  std::string fd_targets[3];
  int nice = 0;
  // Optional, so that a block without this line can be told from one whose value is empty.
  std::optional<std::string> probe;
  std::optional<std::string> stdin_text;
};

// Takes the pair as a unit: a backslash before n or r gives the control character, before anything
// else that character itself. Two backslashes followed by n thus give one backslash and a plain n.
// A lone backslash at the very end is kept.
inline std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A block counts only once its "end" line is seen; one still being written is dropped, not
// returned half filled.
inline std::vector<Record> ParseRecords(const std::string& text) {
  std::vector<Record> records;
  Record current;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "end") {
      records.push_back(std::move(current));
      current = Record{};
      continue;
    }
    // Only the first equals sign separates, so "arg=x=y" gives the argument "x=y".
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      continue;
    }
    const std::string key = line.substr(0, eq);
    const std::string value = Unescape(line.substr(eq + 1));
    if (key == "arg") {
      current.args.push_back(value);
    } else if (key == "cwd") {
      current.cwd = value;
    } else if (key == "fds") {
      std::istringstream list(value);
      std::string number;
      while (std::getline(list, number, ',')) {
        current.fds.push_back(std::stoi(number));
      }
    } else if (key.size() == 3 && key.starts_with("fd")) {
      // The key "fds" has the same length and start, so it must be tested before this branch. What
      // remains is a digit from 0 to 2: "fd1" fills slot 1.
      current.fd_targets[key[2] - '0'] = value;
    } else if (key == "nice") {
      current.nice = std::stoi(value);
    } else if (key == "probe") {
      current.probe = value;
    } else if (key == "stdin") {
      current.stdin_text = value;
    }
  }
  return records;
}

// Sets (or with nothing, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied at once, because the pointer from getenv need not survive the change
    // that follows.
    if (const char* old = ::getenv(name)) {
      old_ = old;
    }
    Apply(value);
  }
  ~ScopedEnv() { Apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    // An empty string still sets the variable; only an absent value removes it, which is also how
    // a variable that was unset before is restored.
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Points descriptor 0 of this process at /dev/null for one scope, so that children that inherit
// it never wait for a key on the terminal the tests were started from.
class ScopedNullStdin {
 public:
  // The copy is numbered 3 or higher, clear of the standard descriptors, and is close-on-exec so
  // that children do not receive the real input by another number.
  ScopedNullStdin() : saved_(::fcntl(0, F_DUPFD_CLOEXEC, 3)) {
    // dup2 does not pass close-on-exec on to the copy, so descriptor 0 reaches children although
    // the descriptor opened here would not.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null, 0);
    ::close(null);
  }
  ~ScopedNullStdin() {
    if (saved_.Valid()) {
      ::dup2(saved_.Get(), 0);
    } else {
      ::close(0);
    }
  }
  ScopedNullStdin(const ScopedNullStdin&) = delete;
  ScopedNullStdin& operator=(const ScopedNullStdin&) = delete;

 private:
  os::UniqueFd saved_;
};

}  // namespace testing_support
