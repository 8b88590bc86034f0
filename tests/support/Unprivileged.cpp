#include "Unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "FdIo.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// What the child tells the parent, one record after another: a kind letter, then fields of
// "<length>:<bytes>".
constexpr char kResult = 'r';  // an assertion: its type, file, line and message
constexpr char kEnd = 'e';     // body has returned
constexpr char kCannot = 'c';  // root could not be given up: why

void AppendField(std::string* out, std::string_view field) {
  *out += std::to_string(field.size());
  *out += ':';
  *out += field;
}

struct Message {
  char kind = 0;
  std::vector<std::string> fields;
};

// How many fields a message of the kind has; nothing for an unknown kind.
std::optional<std::size_t> FieldCount(char kind) {
  switch (kind) {
    case kResult:
      return 4;
    case kEnd:
      return 0;
    case kCannot:
      return 1;
    default:
      return std::nullopt;
  }
}

// The messages in the bytes; a message cut short (a child that died while writing) is left out.
std::vector<Message> ParseMessages(std::string_view bytes) {
  std::vector<Message> out;
  while (!bytes.empty()) {
    Message message{bytes.front(), {}};
    const std::optional<std::size_t> fields = FieldCount(message.kind);
    if (!fields) {
      return out;
    }
    bytes.remove_prefix(1);
    for (std::size_t i = 0; i < *fields; ++i) {
      const std::size_t colon = bytes.find(':');
      std::size_t length = 0;
      if (colon == std::string_view::npos ||
          std::from_chars(bytes.data(), bytes.data() + colon, length).ptr != bytes.data() + colon ||
          bytes.size() - colon - 1 < length) {
        return out;
      }
      message.fields.emplace_back(bytes.substr(colon + 1, length));
      bytes.remove_prefix(colon + 1 + length);
    }
    out.push_back(std::move(message));
  }
  return out;
}

// In the child: every assertion of this thread goes to the parent instead of to this process's
// own copy of the test's results.
class ReportToParent : public ::testing::ScopedFakeTestPartResultReporter {
 public:
  ReportToParent(int fd, ::testing::TestPartResultArray* unused)
      : ScopedFakeTestPartResultReporter(INTERCEPT_ONLY_CURRENT_THREAD, unused), fd_(fd) {}

  void ReportTestPartResult(const ::testing::TestPartResult& result) override {
    std::string message(1, kResult);
    AppendField(&message, std::to_string(static_cast<int>(result.type())));
    AppendField(&message, result.file_name() != nullptr ? result.file_name() : "");
    AppendField(&message, std::to_string(result.line_number()));
    AppendField(&message, result.message());
    WriteAllTo(fd_, message);
  }

 private:
  int fd_;
};

std::string Errno(const char* call) {
  return std::string(call) + ": " + std::strerror(errno);
}

// In the child: gives up root for kUnprivilegedUid, for good. Nothing on failure.
std::optional<std::string> GiveUpRoot() {
  if (::setgroups(0, nullptr) != 0) {
    return Errno("setgroups");
  }
  if (::setgid(kUnprivilegedGid) != 0) {
    return Errno("setgid");
  }
  if (::setuid(kUnprivilegedUid) != 0) {  // as root this sets the real, effective and saved ids
    return Errno("setuid");
  }
  if (::setuid(0) == 0 || ::geteuid() != kUnprivilegedUid || ::getegid() != kUnprivilegedGid) {
    return std::string("root could be taken back after setuid");
  }
  return std::nullopt;
}

[[noreturn]] void RunInChild(int fd, const std::function<void()>& body) {
  if (const auto failure = GiveUpRoot()) {
    std::string message(1, kCannot);
    AppendField(&message, *failure);
    WriteAllTo(fd, message);
    ::_exit(0);
  }
  {
    ::testing::TestPartResultArray unused;
    const ReportToParent reporter(fd, &unused);
    try {
      body();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the body ended with an exception: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "the body ended with an exception";
    }
  }
  WriteAllTo(fd, std::string(1, kEnd));
  std::fflush(nullptr);
  // Not exit(): this process's copy of the test program (its QApplication, its fixtures, its
  // results) must not be torn down or reported a second time.
  ::_exit(0);
}

// Gives the tree to the user, links themselves rather than what they name.
std::optional<std::string> HandOver(const std::string& root) {
  std::error_code ec;
  auto give = [](const fs::path& path) -> std::optional<std::string> {
    if (::lchown(path.c_str(), kUnprivilegedUid, kUnprivilegedGid) != 0) {
      return Errno(("lchown " + path.string()).c_str());
    }
    return std::nullopt;
  };
  if (auto failure = give(root)) {
    return failure;
  }
  if (!fs::is_directory(fs::symlink_status(root, ec))) {
    return std::nullopt;
  }
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto failure = give(it->path())) {
      return failure;
    }
  }
  if (ec) {
    return "listing " + root + ": " + ec.message();
  }
  return std::nullopt;
}

// The folder above `path` that the user may not pass through, if any.
std::optional<std::string> BarredOnTheWayTo(const std::string& path) {
  for (fs::path folder = fs::absolute(path).parent_path(); !folder.empty();
       folder = folder.parent_path()) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0 &&
        st.st_uid != kUnprivilegedUid) {
      return folder.string();
    }
    if (folder == folder.root_path()) {
      break;
    }
  }
  return std::nullopt;
}

// Gives every tree to the user; false (the test skipped or failed with the reason) when one cannot
// be reached or given.
bool HandOverAll(const std::vector<std::string>& reachable) {
  for (const std::string& path : reachable) {
    if (const auto barred = BarredOnTheWayTo(path)) {
      [&] {
        GTEST_SKIP() << "user " << kUnprivilegedUid << " cannot reach " << path << ": " << *barred
                     << " may not be passed through by others";
      }();
      return false;
    }
    if (const auto failure = HandOver(path)) {
      ADD_FAILURE() << "cannot give " << path << " to user " << kUnprivilegedUid << ": "
                    << *failure;
      return false;
    }
  }
  return true;
}

std::string DescribeStatus(int status) {
  if (WIFSIGNALED(status)) {
    return std::string("it was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "it exited with " + std::to_string(WEXITSTATUS(status));
}

void ReportFatalAt(const char* file, int line, const std::string& message) {
  GTEST_FAIL_AT(file, line) << message;
}

}  // namespace

void RunUnprivileged(const std::vector<std::string>& reachable, const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  if (!HandOverAll(reachable)) {
    return;
  }

  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0) << std::strerror(errno);
  // What this process has buffered must not be written again by the child.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    RunInChild(pipe_fds[1], body);
  }
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    FAIL() << "fork: " << std::strerror(errno);
  }
  const std::string bytes = ReadAllFrom(pipe_fds[0]);
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    ASSERT_EQ(errno, EINTR) << "waitpid: " << std::strerror(errno);
  }

  bool ended = false;
  std::optional<std::string> skipped;
  const std::string who = " (as user " + std::to_string(kUnprivilegedUid) + ")";
  for (const Message& message : ParseMessages(bytes)) {
    if (message.kind == kCannot) {
      GTEST_SKIP() << "cannot run as user " << kUnprivilegedUid << " here: " << message.fields[0];
    }
    if (message.kind == kEnd) {
      ended = true;
      continue;
    }
    const auto type = static_cast<::testing::TestPartResult::Type>(std::stoi(message.fields[0]));
    const char* file = message.fields[1].empty() ? nullptr : message.fields[1].c_str();
    const int line = std::stoi(message.fields[2]);
    switch (type) {
      case ::testing::TestPartResult::kSuccess:
        break;
      case ::testing::TestPartResult::kNonFatalFailure:
        ADD_FAILURE_AT(file, line) << message.fields[3] << who;
        break;
      case ::testing::TestPartResult::kFatalFailure:
        ReportFatalAt(file, line, message.fields[3] + who);
        break;
      case ::testing::TestPartResult::kSkip:
        skipped = message.fields[3];
        break;
    }
  }
  if (!ended) {
    ADD_FAILURE() << "the unprivileged child ended before its body had returned: "
                  << DescribeStatus(status);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the unprivileged child did not end cleanly: " << DescribeStatus(status);
  }
  if (skipped) {
    GTEST_SKIP() << *skipped << who;
  }
}

void RunWithUnprivilegedFileAccess(const std::vector<std::string>& reachable,
                                   const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  if (!HandOverAll(reachable)) {
    return;
  }
  // Each call answers the user or group the thread had before it; a second call with the same
  // value tells whether the first one took.
  const auto old_gid = static_cast<gid_t>(::setfsgid(kUnprivilegedGid));
  const auto old_uid = static_cast<uid_t>(::setfsuid(kUnprivilegedUid));
  struct Restore {
    uid_t uid;
    gid_t gid;
    ~Restore() {
      ::setfsuid(uid);
      ::setfsgid(gid);
    }
  } restore{old_uid, old_gid};
  if (static_cast<uid_t>(::setfsuid(kUnprivilegedUid)) != kUnprivilegedUid ||
      static_cast<gid_t>(::setfsgid(kUnprivilegedGid)) != kUnprivilegedGid) {
    GTEST_SKIP() << "cannot take the file access of user " << kUnprivilegedUid << " here";
  }
  body();
}

}  // namespace testing_support
