#include "platform/os/serial/linewatch_posix.h"

#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace os {

namespace {

constexpr unsigned long kWatchedLines = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;

// The signal that interrupts a watch blocked in TIOCMIWAIT when its port closes. The handler does
// nothing: the signal is there only to end the wait (installed without SA_RESTART, the ioctl
// fails with EINTR).
int InterruptSignal() {
  return SIGRTMAX - 2;
}

void Interrupted(int /*signal*/) {}

// Installs the handler once; false when the application has a handler of its own for the signal,
// which is then left alone (the lines are polled instead).
bool InterruptInstalled() {
  static const bool installed = [] {
    struct sigaction current {};
    if (::sigaction(InterruptSignal(), nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
      return false;
    }
    struct sigaction action {};
    action.sa_handler = Interrupted;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the wait must end
    return ::sigaction(InterruptSignal(), &action, nullptr) == 0;
  }();
  return installed;
}

bool Unsupported(int err) {
  return err == ENOTTY || err == EINVAL;
}

}  // namespace

TtyLineWatch::TtyLineWatch(int tty) : tty_(tty) {}

LineNotice TtyLineWatch::Notice() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!looked_ && !stopped_) {
      looked_ = true;
      int bits = 0;
      if (::ioctl(tty_, TIOCMGET, &bits) < 0 && Unsupported(errno)) {
        notice_ = LineNotice::kNoLines;
      } else if (InterruptInstalled()) {
        wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (wake_.Valid()) {
          notice_ = LineNotice::kSignalled;
          thread_ = std::thread([this] { Run(); });
        }
      }
    }
  }
  return notice_.load();
}

int TtyLineWatch::Fd() const {
  return wake_.Valid() ? wake_.Get() : -1;
}

void TtyLineWatch::Consume() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(wake_.Get(), &count, sizeof count);
}

void TtyLineWatch::Signal() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
}

void TtyLineWatch::Stop() {
  std::lock_guard<std::mutex> guard(lock_);
  stopped_ = true;
  if (!thread_.joinable()) {
    return;
  }
  stopping_ = true;
  // The signal may come just before the thread enters its wait and be lost: it is repeated
  // until the thread has seen the stop.
  std::unique_lock<std::mutex> end(end_lock_);
  while (!ended_) {
    ::pthread_kill(thread_.native_handle(), InterruptSignal());
    ended_cv_.wait_for(end, std::chrono::milliseconds(1));
  }
  end.unlock();
  thread_.join();
}

void TtyLineWatch::Run() {
  // The thread inherits its maker's signal mask: the stop's signal must reach it all the same.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, InterruptSignal());
  ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  // The counts of line changes the driver keeps: a change between two waits (after one returned,
  // before the next began) is told all the same.
  const auto counts = [this](serial_icounter_struct* out) {
    return ::ioctl(tty_, TIOCGICOUNT, out) == 0;
  };
  serial_icounter_struct seen{};
  bool counted = counts(&seen);
  while (!stopping_) {
    if (counted) {
      serial_icounter_struct now{};
      if (counts(&now) && (now.cts != seen.cts || now.dsr != seen.dsr || now.rng != seen.rng ||
                           now.dcd != seen.dcd)) {
        seen = now;
        Signal();
      }
    }
    if (::ioctl(tty_, TIOCMIWAIT, kWatchedLines) == 0) {
      if (counted) {
        counts(&seen);
      }
      Signal();
      continue;
    }
    if (errno == EINTR) {
      continue;  // a stop, or another signal: the loop looks
    }
    // The driver cannot wait for a change, or the device has gone: its lines are polled from
    // here on, and the waiter is told so.
    notice_ = LineNotice::kPolled;
    Signal();
    break;
  }
  std::lock_guard<std::mutex> end(end_lock_);
  ended_ = true;
  ended_cv_.notify_all();
}

}  // namespace os
