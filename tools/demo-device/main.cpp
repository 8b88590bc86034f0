// sorix-demo-device [--link PATH]
//
// Plays the Sorix device on a pseudo-terminal: each carriage return that arrives is answered with
// "Synchronized" and CR LF, and everything received is printed (non-printable bytes as \xHH).
// --link PATH places a symbolic link to the terminal at PATH, for example
// build/bin/dosdevices/com3, so that the tool finds the device as COM3; when the program ends on
// SIGINT, SIGTERM or SIGHUP the link is pointed at "not-connected" (nothing), so that the port
// stays absent and never falls through to one of the machine's own ports.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "demo-device/device_responder.h"
#include "platform/os/core/eintr.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// What the link leads to once the device has stopped: nothing, relative to the link's folder.
constexpr const char* kNowhere = "not-connected";

void Usage(std::FILE* out) {
  std::fputs(
      "usage: sorix-demo-device [--link PATH]\n"
      "Answers each carriage return on a pseudo-terminal with \"Synchronized\\r\\n\".\n"
      "  --link PATH   place a symbolic link to the terminal at PATH (e.g. dosdevices/com3\n"
      "                beside the tool); an existing link there is replaced, anything else\n"
      "                is left alone and the program stops\n",
      out);
}

int Fail(const char* what, int err) {
  std::fprintf(stderr, "sorix-demo-device: %s: %s\n", what, std::strerror(err));
  return kExitFailure;
}

// A descriptor closed on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

// Places the link, replacing an older link (never anything else) in one step.
bool PlaceLink(const std::string& link, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path parent = fs::path(link).parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) {
      std::fprintf(stderr, "sorix-demo-device: cannot create %s: %s\n", parent.c_str(),
                   ec.message().c_str());
      return false;
    }
  }
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    std::fprintf(stderr, "sorix-demo-device: %s exists and is not a symbolic link\n", link.c_str());
    return false;
  }
  const std::string temporary = link + ".tmp-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target.c_str(), temporary.c_str()) != 0) {
    Fail(("cannot create link " + temporary).c_str(), errno);
    return false;
  }
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    Fail(("cannot place link " + link).c_str(), err);
    return false;
  }
  return true;
}

// While the link still leads to our terminal, points it nowhere again: a link that exists keeps
// the port absent, where a missing one would let the port number fall through to the machine's
// own serial ports.
void UnpinLink(const std::string& link, const std::string& target) {
  char buffer[4096];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof(buffer));
  if (n > 0 && std::string_view(buffer, static_cast<std::size_t>(n)) == target) {
    PlaceLink(link, kNowhere);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string link;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--link" && i + 1 < argc && argv[i + 1][0] != '\0') {
      link = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else {
      Usage(stderr);
      return kExitUsage;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // Signals arrive as readable data, so that the loop ends cleanly and removes the link.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &stop_signals, nullptr) != 0) {
    return Fail("sigprocmask", errno);
  }
  ::signal(SIGPIPE, SIG_IGN);
  Fd signals{::signalfd(-1, &stop_signals, SFD_CLOEXEC)};
  if (signals.fd < 0) {
    return Fail("signalfd", errno);
  }

  Fd master{::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)};
  if (master.fd < 0) {
    return Fail("posix_openpt", errno);
  }
  char name[256];
  if (::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0 ||
      ::ptsname_r(master.fd, name, sizeof(name)) != 0) {
    return Fail("preparing the pseudo-terminal", errno);
  }
  const std::string terminal = name;
  // The device keeps its own end of the line open: the terminal then survives the tool's opens
  // and closes. Raw from the start, so that nothing is ever echoed back.
  Fd line{::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)};
  termios raw{};
  if (line.fd < 0 || ::tcgetattr(line.fd, &raw) != 0) {
    return Fail(terminal.c_str(), errno);
  }
  ::cfmakeraw(&raw);
  if (::tcsetattr(line.fd, TCSANOW, &raw) != 0) {
    return Fail(terminal.c_str(), errno);
  }
  const int flags = ::fcntl(master.fd, F_GETFL);
  if (flags < 0 || ::fcntl(master.fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return Fail("fcntl", errno);
  }

  if (!link.empty() && !PlaceLink(link, terminal)) {
    return kExitFailure;
  }
  std::printf("sorix-demo-device: listening on %s\n", terminal.c_str());
  if (!link.empty()) {
    std::printf("sorix-demo-device: link %s -> %s\n", link.c_str(), terminal.c_str());
  }

  demo::DeviceResponder responder;
  int status = 0;
  while (true) {
    pollfd fds[2] = {
        {master.fd, static_cast<short>(POLLIN | (responder.Pending().empty() ? 0 : POLLOUT)), 0},
        {signals.fd, POLLIN, 0},
    };
    if (os::RetryOnEintr([&] { return ::poll(fds, 2, -1); }) < 0) {
      status = Fail("poll", errno);
      break;
    }
    if (fds[1].revents != 0) {
      signalfd_siginfo info{};
      [[maybe_unused]] const ssize_t n = ::read(signals.fd, &info, sizeof(info));
      std::printf("sorix-demo-device: stopped by signal %u\n", info.ssi_signo);
      break;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[4096];
      const ssize_t n = os::RetryOnEintr([&] { return ::read(master.fd, buffer, sizeof(buffer)); });
      if (n > 0) {
        const std::string_view bytes(buffer, static_cast<std::size_t>(n));
        std::printf("received: %s\n", demo::EscapeBytes(bytes).c_str());
        const std::uint64_t dropped = responder.Dropped();
        responder.Receive(bytes);
        if (responder.Dropped() != dropped) {
          std::printf("sorix-demo-device: nobody reads the answers; %llu dropped\n",
                      static_cast<unsigned long long>(responder.Dropped() - dropped));
        }
      } else if (n == 0 || errno != EAGAIN) {
        status = Fail("reading the pseudo-terminal", n == 0 ? EIO : errno);
        break;
      }
    }
    if (!responder.Pending().empty()) {
      const std::string_view pending = responder.Pending();
      const ssize_t n =
          os::RetryOnEintr([&] { return ::write(master.fd, pending.data(), pending.size()); });
      if (n > 0) {
        std::printf("answered: %s\n",
                    demo::EscapeBytes(pending.substr(0, static_cast<std::size_t>(n))).c_str());
        responder.Sent(static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN) {
        status = Fail("writing the pseudo-terminal", errno);
        break;
      }
    }
  }
  if (!link.empty()) {
    UnpinLink(link, terminal);
  }
  return status;
}
