#include "platform/os/core/terminationrequest.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>

#include "platform/os/core/eintr.h"

namespace os {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The write end for the handler; -1 while no watch runs.
std::atomic<int> g_write_end{-1};
std::array<struct sigaction, kSignals.size()> g_previous{};

void OnRequest(int /*signal*/) {
  const int saved = errno;
  const int fd = g_write_end.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);  // a full pipe has one already
  }
  errno = saved;
}

}  // namespace

std::unique_ptr<TerminationRequestWatch> TerminationRequestWatch::Start() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return nullptr;
  }
  auto watch = std::unique_ptr<TerminationRequestWatch>(
      new TerminationRequestWatch(UniqueFd(ends[0]), UniqueFd(ends[1])));
  [[maybe_unused]] const int before = g_write_end.exchange(ends[1]);
  assert(before < 0 && "one watch at a time");
  struct sigaction action {};
  action.sa_handler = OnRequest;
  sigemptyset(&action.sa_mask);
  // Caught once: the handler gives way to the default at once, so a second request still ends a
  // program that cannot close. SA_RESTART keeps interrupted calls elsewhere going.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], nullptr, &g_previous[i]);
    if (g_previous[i].sa_handler == SIG_IGN) {
      continue;  // ignored on purpose by whoever started us (nohup): stays ignored
    }
    ::sigaction(kSignals[i], &action, nullptr);
  }
  return watch;
}

TerminationRequestWatch::TerminationRequestWatch(UniqueFd read_end, UniqueFd write_end)
    : read_end_(std::move(read_end)), write_end_(std::move(write_end)) {}

TerminationRequestWatch::~TerminationRequestWatch() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
  g_write_end.store(-1);
}

bool TerminationRequestWatch::TakeRequests() {
  bool any = false;
  char bytes[16];
  while (RetryOnEintr([&] { return ::read(read_end_.Get(), bytes, sizeof bytes); }) > 0) {
    any = true;
  }
  return any;
}

}  // namespace os
