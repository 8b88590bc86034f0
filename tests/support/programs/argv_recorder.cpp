// Test helper, the recording child: records how it was started, as one block (RecordFormat.h)
// appended to the file named by SORIX_RECORD_FILE (standard output when unset).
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

#include "FdIo.h"
#include "RecordFormat.h"

namespace {

using testing_support::EscapeRecordValue;
using testing_support::ReadAllFrom;
using testing_support::WriteAllTo;

bool Flag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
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
    record += "arg=" + EscapeRecordValue(argv[i]) + "\n";
  }
  char cwd[PATH_MAX];
  record += "cwd=" + EscapeRecordValue(::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "") + "\n";
  record += "fds=" + fds + "\n";
  for (int fd = 0; fd < 3; ++fd) {
    record += "fd" + std::to_string(fd) + "=" +
              EscapeRecordValue(LinkText("/proc/self/fd/" + std::to_string(fd))) + "\n";
  }
  errno = 0;
  record += "nice=" + std::to_string(::getpriority(PRIO_PROCESS, 0)) + "\n";
  if (const char* probe = std::getenv("SORIX_PROBE")) {
    record += "probe=" + EscapeRecordValue(probe) + "\n";
  }
  if (Flag("SORIX_RECORDER_READ_STDIN")) {
    record += "stdin=" + EscapeRecordValue(ReadAllFrom(0)) + "\n";
  }
  record += "end\n";

  const char* file = std::getenv("SORIX_RECORD_FILE");
  if (file != nullptr && *file != '\0') {
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
      return 125;
    }
    WriteAllTo(fd, record);  // one write per block: O_APPEND keeps blocks whole
    ::close(fd);
  } else {
    WriteAllTo(1, record);
  }
  if (const char* text = std::getenv("SORIX_RECORDER_STDOUT")) {
    WriteAllTo(1, text);
  }
  if (Flag("SORIX_RECORDER_WAIT_STDIN")) {
    ReadAllFrom(0);
  }
  const char* code = std::getenv("SORIX_RECORDER_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
