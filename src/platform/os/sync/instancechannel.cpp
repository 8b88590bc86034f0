#include "platform/os/sync/instancechannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/os/core/eintr.h"
#include "platform/os/core/winerror.h"
#include "platform/os/sync/mutex.h"

namespace os {

namespace {

constexpr char kBroughtForward = '1';
constexpr char kNothingShown = '0';

// The mutex's lock file name with its ".lock" replaced by suffix. Escaped names hold no '.', so
// these never meet a mutex's own lock file.
std::string BesideLockFile(std::u16string_view name, const char* suffix) {
  std::string file = MutexLockFileName(name);
  file.resize(file.size() - std::strlen(".lock"));
  return file + suffix;
}

// The address of file in the folder open as folder_fd. The folder is reached through the
// descriptor's /proc link, so that the address stays short however deep the folder lies.
bool AddressOf(int folder_fd, const std::string& file, sockaddr_un* address) {
  const std::string path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + file;
  if (path.size() >= sizeof address->sun_path) {
    return false;
  }
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether the process at the other end of a connected socket runs as this user.
bool PeerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == ::geteuid();
}

}  // namespace

std::string InstanceSocketName(std::u16string_view name) {
  return BesideLockFile(name, ".socket");
}

std::string InstanceListenerLockName(std::u16string_view name) {
  return BesideLockFile(name, ".listener");
}

std::unique_ptr<InstanceListener> InstanceListener::Listen(std::u16string_view name) {
  UniqueFd folder;
  if (const DWORD error = OpenMutexFolder(&folder); error != ERROR_SUCCESS) {
    SetLastError(error);
    return nullptr;
  }
  const std::string socket_name = InstanceSocketName(name);
  sockaddr_un address{};
  if (!AddressOf(folder.Get(), socket_name, &address)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  // Whoever holds this lock owns the name; the kernel lets go of it with the process.
  UniqueFd owner(::openat(folder.Get(), InstanceListenerLockName(name).c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!owner.Valid()) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  if (::flock(owner.Get(), LOCK_EX | LOCK_NB) != 0) {  // never waits, so never interrupted
    SetLastError(errno == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno));
    return nullptr;
  }
  // A socket left behind by a listener that crashed is in the way of a new one.
  if (::unlinkat(folder.Get(), socket_name.c_str(), 0) != 0 && errno != ENOENT) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.Valid()) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return nullptr;
  }
  // The folder already keeps others out; the socket itself is the user's alone as well.
  if (::fchmodat(folder.Get(), socket_name.c_str(), 0600, 0) != 0 ||
      ::listen(socket.Get(), 8) != 0) {
    const int error = errno;
    ::unlinkat(folder.Get(), socket_name.c_str(), 0);
    SetLastError(ErrorFromErrno(error));
    return nullptr;
  }
  return std::unique_ptr<InstanceListener>(
      new InstanceListener(std::move(folder), std::move(owner), std::move(socket), socket_name));
}

InstanceListener::InstanceListener(UniqueFd folder, UniqueFd owner, UniqueFd socket,
                                   std::string socket_name)
    : folder_(std::move(folder)),
      owner_(std::move(owner)),
      socket_(std::move(socket)),
      socket_name_(std::move(socket_name)) {}

InstanceListener::~InstanceListener() {
  // Still holding the name: the socket there is this one.
  ::unlinkat(folder_.Get(), socket_name_.c_str(), 0);
}

UniqueFd InstanceListener::Accept() {
  while (true) {
    UniqueFd request(RetryOnEintr(
        [&] { return ::accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }));
    if (!request.Valid()) {
      if (errno == ECONNABORTED) {
        continue;
      }
      return UniqueFd();  // none waits (EAGAIN), or nothing more can be taken now
    }
    if (PeerIsThisUser(request.Get())) {
      return request;
    }
  }
}

void InstanceListener::AnswerRequest(UniqueFd request, bool brought_forward) {
  const char answer = brought_forward ? kBroughtForward : kNothingShown;
  // MSG_NOSIGNAL: a requester that has already gone must not end this process.
  RetryOnEintr([&] { return ::send(request.Get(), &answer, 1, MSG_NOSIGNAL); });
}

bool RequestInstanceForward(std::u16string_view name, int timeout_ms) {
  UniqueFd folder;
  if (const DWORD error = OpenMutexFolder(&folder); error != ERROR_SUCCESS) {
    SetLastError(error);
    return false;
  }
  sockaddr_un address{};
  if (!AddressOf(folder.Get(), InstanceSocketName(name), &address)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  const int rc = RetryOnEintr([&] {
    return ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  });
  if (rc != 0) {
    // ENOENT: nobody has listened; ECONNREFUSED: a socket left behind by a crash.
    SetLastError(errno == ECONNREFUSED ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
    return false;
  }
  if (!PeerIsThisUser(socket.Get())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd wait{socket.Get(), POLLIN, 0};
  const int ready = RetryOnEintr([&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    return ::poll(&wait, 1, static_cast<int>(std::max<long long>(left, 0)));
  });
  if (ready <= 0) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  char answer = 0;
  const ssize_t n = RetryOnEintr([&] { return ::recv(socket.Get(), &answer, 1, 0); });
  SetLastError(ERROR_SUCCESS);
  return n == 1 && answer == kBroughtForward;
}

}  // namespace os
