// Test helper: a writer of temporary entries that stops half way, so that a test can find its
// entry while it lives and kill it (SIGKILL) to leave the entry behind.
//   sorix-leftover-writer part FOLDER PREFIX SUFFIX
//       makes FOLDER/<temporary name> (leftovers.h), writes the name and a line feed to standard
//       output and stops itself (SIGSTOP)
//   sorix-leftover-writer copy SOURCE TARGET
//       copies SOURCE to TARGET as the shell's copy does; once the first bytes are in the
//       temporary copy it writes "copying\n" and stops itself; continued, it finishes the copy
// Exit 0 when done, 1 on a failure.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/os/file/leftovers.h"
#include "platform/os/shell/fileop/filetree.h"

namespace {

void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

class StopAtFirstBytes : public os::TreeMonitor {
 public:
  bool OnEntry(const std::string&, const std::string&) override { return true; }
  bool OnBytes(std::uint64_t) override {
    if (!stopped_) {
      stopped_ = true;
      Say("copying\n");
      ::raise(SIGSTOP);
    }
    return true;
  }

 private:
  bool stopped_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "part" && argc == 5) {
    const std::string name = os::TemporaryName(argv[3], argv[4]);
    const int fd = ::open((std::string(argv[2]) + "/" + name).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      return 1;
    }
    Say(name + "\n");
    ::raise(SIGSTOP);
    ::close(fd);
    return 0;
  }
  if (mode == "copy" && argc == 4) {
    StopAtFirstBytes monitor;
    return os::CopyEntry(argv[2], argv[3], false, monitor) == 0 ? 0 : 1;
  }
  return 1;
}
