// Test helper: records how it was started, as one block appended to the file named by
// SORIX_RECORD_FILE (standard output when unset):
//   arg=<argv[i]>        one line per argument, argv[0] first
//   cwd=<working directory>
//   fds=<open descriptors, comma-separated>
//   fd0=, fd1=, fd2=     what descriptors 0, 1 and 2 lead to (/proc/self/fd link text)
//   nice=<nice value>
//   probe=<value of SORIX_PROBE>   only when set
//   stdin=<everything read from standard input>   only with SORIX_RECORDER_READ_STDIN=1
//   end
// Values escape '\' as "\\", line feed as "\n" and carriage return as "\r".
// Then: writes SORIX_RECORDER_STDOUT to standard output, waits for the end of standard input when
// SORIX_RECORDER_WAIT_STDIN=1, and exits with SORIX_RECORDER_EXIT (default 0).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

bool Flag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

std::string ReadAll(int fd) {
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

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string LinkText(const std::string& path) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string("(closed)") : std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  // Descriptors first, before this program opens anything of its own.
  std::string fds;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    std::vector<int> numbers;
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') {
        const int fd = std::atoi(entry->d_name);
        if (fd != ::dirfd(dir)) {
          numbers.push_back(fd);
        }
      }
    }
    ::closedir(dir);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      fds += (i == 0 ? "" : ",") + std::to_string(numbers[i]);
    }
  }

  std::string record;
  for (int i = 0; i < argc; ++i) {
    record += "arg=" + Escape(argv[i]) + "\n";
  }
  char cwd[PATH_MAX];
  record += "cwd=" + Escape(::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "") + "\n";
  record += "fds=" + fds + "\n";
  for (int fd = 0; fd < 3; ++fd) {
    record += "fd" + std::to_string(fd) + "=" +
              Escape(LinkText("/proc/self/fd/" + std::to_string(fd))) + "\n";
  }
  errno = 0;
  record += "nice=" + std::to_string(::getpriority(PRIO_PROCESS, 0)) + "\n";
  if (const char* probe = std::getenv("SORIX_PROBE")) {
    record += "probe=" + Escape(probe) + "\n";
  }
  if (Flag("SORIX_RECORDER_READ_STDIN")) {
    record += "stdin=" + Escape(ReadAll(0)) + "\n";
  }
  record += "end\n";

  const char* file = std::getenv("SORIX_RECORD_FILE");
  if (file != nullptr && *file != '\0') {
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
      return 125;
    }
    WriteAll(fd, record);  // one write per block: O_APPEND keeps blocks whole
    ::close(fd);
  } else {
    WriteAll(1, record);
  }
  if (const char* text = std::getenv("SORIX_RECORDER_STDOUT")) {
    WriteAll(1, text);
  }
  if (Flag("SORIX_RECORDER_WAIT_STDIN")) {
    ReadAll(0);
  }
  const char* code = std::getenv("SORIX_RECORDER_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
