/*
 * Carries out both ends of a two-line handshake over a Unix stream socket. The waiting side binds
 * the socket in a fresh folder, then polls it together with the emulator's process descriptor
 * until a peer reports, the emulator fails or the deadline passes. The window's side connects,
 * sends the report and blocks for the go-ahead. Both ends use the same send and receive helpers,
 * and the time-out override is shared by the whole process under a mutex.
 */
#include "platform/os/process/console_start.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/os/core/eintr.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/userfolders.h"
#include "platform/os/process/console_start_line.h"

namespace os {

namespace {

constexpr std::string_view kReport = "started\n";
constexpr std::string_view kGoAhead = "go\n";
constexpr std::chrono::milliseconds kDefaultTimeout{20000};
// How long one side waits for the other's line once connected: both answer at once.
constexpr int kLineTimeoutMs = 5000;

std::mutex g_hook_lock;
std::optional<std::chrono::milliseconds> g_timeout_override;

bool FillAddress(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  // Equality is refused too, to leave room for the terminating zero copied below: with Linux's
  // 108-byte sun_path, 107 bytes fit and 108 do not.
  if (path.size() >= sizeof address->sun_path) {
    return false;
  }
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // A stream socket may take only part of the text, so the rest goes round again. MSG_NOSIGNAL
    // turns a vanished peer into an error return instead of a SIGPIPE.
    const ssize_t n =
        RetryOnEintr([&] { return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); });
    if (n <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until `expected` has arrived whole; false on a wrong byte, an end or the time-out. Reads
// nothing past the line.
bool ReceiveLine(int fd, std::string_view expected, int timeout_ms) {
  ExpectedLine line(expected);
  // One deadline covers the whole line, so bytes that trickle in do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (line.Result() == ExpectedLine::Verdict::kIncomplete) {
    pollfd p{fd, POLLIN, 0};
    const int ready = RetryOnEintr([&] {
      // Worked out inside the retried call, so an interrupted poll waits only for what is left. A
      // negative value would make poll wait without limit, hence the floor of 0.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      return ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    });
    if (ready <= 0) {
      return false;
    }
    char buffer[16];
    // After 3 of the 8 report bytes, this asks for 5. The loop condition keeps Wanted() above 0,
    // so a result of 0 means that the peer closed.
    const ssize_t n =
        RetryOnEintr([&] { return ::recv(fd, buffer, std::min(sizeof buffer, line.Wanted()), 0); });
    if (n <= 0) {
      return false;
    }
    line.Take(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  return line.Result() == ExpectedLine::Verdict::kMatched;
}

// A folder of this listener's own for the socket, made in the user's private runtime folder; in
// /tmp when that folder's path leaves no room in a socket address (mkdtemp makes a fresh folder
// there, 0700, under a name nobody can guess). Empty when none can be made.
std::string MakeFolder() {
  // Must stay as long as what is appended here and in Create: at 27 bytes, a 108-byte sun_path
  // admits a runtime path of up to 80.
  constexpr std::string_view kInside = "/sorix-console-XXXXXX/start";
  std::string base = "/tmp";
  UniqueFd runtime;
  std::string runtime_path;
  if (OpenPrivateRuntimeFolder(&runtime, &runtime_path) == ERROR_SUCCESS &&
      runtime_path.size() + kInside.size() < sizeof(sockaddr_un{}.sun_path)) {
    base = runtime_path;
  }
  std::string pattern = base + "/sorix-console-XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();  // mode 0700
}

}  // namespace

// socket_path_ is built from the member folder_, declared before it, because the parameter has
// been moved from by then.
ConsoleStartListener::ConsoleStartListener(std::string folder, UniqueFd socket)
    : folder_(std::move(folder)), socket_path_(folder_ + "/start"), socket_(std::move(socket)) {}

ConsoleStartListener::~ConsoleStartListener() {
  socket_.Reset();
  ::unlink(socket_path_.c_str());
  ::rmdir(folder_.c_str());
}

std::unique_ptr<ConsoleStartListener> ConsoleStartListener::Create() {
  const std::string folder = MakeFolder();
  if (folder.empty()) {
    return nullptr;
  }
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  const std::string path = folder + "/start";
  // No object exists yet to clean up after a failure, so the folder is removed here, and before it
  // the file that bind may have made.
  if (!socket.Valid() || !FillAddress(path, &address) ||
      ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.Get(), 4) != 0) {
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
    return nullptr;
  }
  return std::unique_ptr<ConsoleStartListener>(new ConsoleStartListener(folder, std::move(socket)));
}

// Checks the peer's user before reading anything. False leaves the caller free to wait for another
// connection.
bool ConsoleStartListener::Answer(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.uid != ::getuid()) {
    return false;
  }
  return ReceiveLine(connection, kReport, kLineTimeoutMs) && SendAll(connection, kGoAhead);
}

ConsoleStartListener::Outcome ConsoleStartListener::Await(int emulator_pidfd,
                                                          std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int watched = emulator_pidfd;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return Outcome::kTimedOut;
    }
    pollfd fds[2] = {{socket_.Get(), POLLIN, 0}, {watched, POLLIN, 0}};
    const int ready = RetryOnEintr([&] {
      const auto now_left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      return ::poll(fds, watched >= 0 ? 2 : 1,
                    static_cast<int>(std::max<long long>(now_left.count(), 0)));
    });
    if (ready < 0) {
      return Outcome::kTimedOut;
    }
    if (ready == 0) {
      // The check at the top of the loop turns this into kTimedOut.
      continue;
    }
    // Handled before the emulator's end, so a report wins when one poll shows both.
    if ((fds[0].revents & POLLIN) != 0) {
      UniqueFd connection(::accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.Valid() && Answer(connection.Get())) {
        return Outcome::kStarted;
      }
    }
    // Exit status 1 or death by a signal counts as failure; status 0 falls through to waiting on
    // the socket alone.
    if (watched >= 0 && fds[1].revents != 0) {
      siginfo_t info{};
      // WNOWAIT: the exit status is read, and the child is left for its owner to reap.
      if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(watched), &info,
                   WEXITED | WNOWAIT) == 0 &&
          !(info.si_code == CLD_EXITED && info.si_status == 0)) {
        return Outcome::kEmulatorEnded;
      }
      // An ended process leaves its descriptor readable, so polling it further would make the loop
      // spin.
      watched = -1;  // ended well: the window is a server's now; wait for the report alone
    }
  }
}

bool ConfirmConsoleStart(const std::string& socket_path) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  if (!socket.Valid() || !FillAddress(socket_path, &address)) {
    return false;
  }
  // Connecting needs only the listener's backlog, so the report may be sent before Await accepts.
  const int rc = RetryOnEintr([&] {
    return ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  });
  return rc == 0 && SendAll(socket.Get(), kReport) &&
         ReceiveLine(socket.Get(), kGoAhead, kLineTimeoutMs);
}

std::chrono::milliseconds ConsoleStartTimeout() {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  return g_timeout_override.value_or(kDefaultTimeout);
}

void SetConsoleStartTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  // An empty value brings kDefaultTimeout back.
  g_timeout_override = timeout;
}

}  // namespace os
