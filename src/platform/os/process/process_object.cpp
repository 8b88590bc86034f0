#include "platform/os/process/process_object.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/core/eintr.h"
#include "platform/os/core/winerror.h"

namespace os {

namespace {

// Collects an ended child by its process descriptor without blocking. Returns true and the raw
// status when it had ended.
bool CollectEnded(int pidfd, siginfo_t* info) {
  *info = siginfo_t{};
  if (RetryOnEintr([&] {
        return ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), info,
                        WEXITED | WNOHANG);
      }) == 0) {
    return info->si_pid != 0;
  }
  // ECHILD: something else in the process reaped it (SIGCHLD set to SIG_IGN, a stray
  // waitpid(-1)). It has ended all the same; its status is lost.
  info->si_code = 0;
  return errno == ECHILD;
}

// Children whose handles are all closed while they still run. One thread waits for all of them,
// started on the first orphan and joined when the process exits, so no zombie is left behind and
// no thread outlives static destruction.
class Reaper {
 public:
  static Reaper& Instance() {
    // Never destroyed: process objects freed during static destruction may still hand over
    // children after Shutdown has run; they then find it stopped.
    static Reaper* reaper = new Reaper;
    return *reaper;
  }

  void Adopt(UniqueFd pidfd) {
    std::lock_guard<std::mutex> guard(lock_);
    siginfo_t info;
    if (stopped_ || CollectEnded(pidfd.Get(), &info)) {
      return;  // ended already, or exiting: the kernel hands the child to init when we go
    }
    if (!wake_.Valid()) {
      wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      if (!wake_.Valid()) {
        return;  // cannot watch it: it stays unreaped until this process ends
      }
    }
    orphans_.push_back(std::move(pidfd));
    if (thread_.joinable()) {
      Wake();
      return;
    }
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      orphans_.pop_back();  // no thread to watch it: unreaped until this process ends
    }
  }

  void Shutdown() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopped_ = true;
      if (wake_.Valid()) {
        Wake();
      }
    }
    if (thread_.joinable()) {
      thread_.join();
    }
    std::lock_guard<std::mutex> guard(lock_);
    orphans_.clear();
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return orphans_.size();
  }

 private:
  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
  }

  void Run() {
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopped_) {
          return;
        }
        // Only this thread removes orphans, so the descriptors stay open while it polls.
        fds.assign(1, pollfd{wake_.Get(), POLLIN, 0});
        for (const auto& fd : orphans_) {
          fds.push_back(pollfd{fd.Get(), POLLIN, 0});
        }
      }
      if (RetryOnEintr([&] { return ::poll(fds.data(), fds.size(), -1); }) < 0) {
        continue;
      }
      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_.Get(), &count, sizeof count);
      }
      std::lock_guard<std::mutex> guard(lock_);
      for (std::size_t i = 1; i < fds.size(); ++i) {
        siginfo_t info;
        if ((fds[i].revents & POLLNVAL) != 0 ||
            (fds[i].revents != 0 && CollectEnded(fds[i].fd, &info))) {
          std::erase_if(orphans_, [&](const UniqueFd& fd) { return fd.Get() == fds[i].fd; });
        }
      }
    }
  }

  std::mutex lock_;
  std::vector<UniqueFd> orphans_;
  UniqueFd wake_;
  std::thread thread_;
  bool stopped_ = false;
};

// Joins the reaper when the process exits normally. Handles are objects of a function-local
// table created after this, so they are destroyed before it and can still hand over children.
struct ReaperShutdown {
  ReaperShutdown() = default;
  ReaperShutdown(const ReaperShutdown&) = delete;
  ReaperShutdown& operator=(const ReaperShutdown&) = delete;
  ~ReaperShutdown() { Reaper::Instance().Shutdown(); }
} g_reaper_shutdown;

}  // namespace

ChildProcess::ChildProcess(UniqueFd pidfd) : pidfd_(std::move(pidfd)) {}

ChildProcess::~ChildProcess() {
  if (!ended_) {
    Reaper::Instance().Adopt(std::move(pidfd_));
  }
}

void ChildProcess::ReapLocked() {
  if (ended_) {
    return;
  }
  siginfo_t info;
  if (!CollectEnded(pidfd_.Get(), &info)) {
    return;
  }
  ended_ = true;
  switch (info.si_code) {
    case CLD_EXITED:
      exit_code_ = static_cast<DWORD>(info.si_status);
      break;
    case CLD_KILLED:
    case CLD_DUMPED:
      if (terminate_code_ && info.si_status == SIGKILL) {
        exit_code_ = *terminate_code_;
      } else {
        exit_code_ = 128 + static_cast<DWORD>(info.si_status);
      }
      break;
    default:
      exit_code_ = terminate_code_.value_or(1);  // reaped elsewhere: the status is unknown
      break;
  }
}

DWORD ChildProcess::Wait(DWORD ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ReapLocked();
      if (ended_) {
        return WAIT_OBJECT_0;
      }
    }
    int timeout = -1;
    if (ms != INFINITE) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        return WAIT_TIMEOUT;
      }
      timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    pollfd fd{pidfd_.Get(), POLLIN, 0};
    if (::poll(&fd, 1, timeout) < 0 && errno != EINTR) {
      SetLastError(ErrorFromErrno(errno));
      return WAIT_FAILED;
    }
  }
}

DWORD ChildProcess::ExitCode() {
  std::lock_guard<std::mutex> guard(lock_);
  ReapLocked();
  return exit_code_;
}

BOOL ChildProcess::Terminate(UINT exit_code) {
  std::lock_guard<std::mutex> guard(lock_);
  ReapLocked();
  if (ended_) {
    return FailWith(ERROR_ACCESS_DENIED);
  }
  if (::syscall(SYS_pidfd_send_signal, pidfd_.Get(), SIGKILL, nullptr, 0) != 0) {
    if (errno == ESRCH) {
      return FailWith(ERROR_ACCESS_DENIED);  // ended between the check and the signal
    }
    return FailWithErrno(errno);
  }
  if (!terminate_code_) {
    terminate_code_ = exit_code;  // the first termination decides, as on Windows
  }
  return TRUE;
}

std::size_t OrphanCountForTesting() {
  return Reaper::Instance().Count();
}

}  // namespace os
