/*
 * Sends the free Sleep function through one process-wide pointer to a clock, where null stands for
 * the real, steady one. A virtual clock put there turns a pause into arithmetic under its own
 * mutex and then runs an optional hook.
 */
#include "platform/os/core/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace os {

namespace {

class SteadyClock : public Clock {
 public:
  void Sleep(DWORD ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::uint64_t NowMs() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& RealClock() {
  static SteadyClock clock;
  return clock;
}

Clock& CurrentClock() {
  // Loaded once into a local: a switch back to null between the test and the use cannot lead to a
  // null dereference.
  Clock* clock = g_clock.load();
  return clock != nullptr ? *clock : RealClock();
}

void SetClockForTesting(Clock* clock) {
  g_clock.store(clock);
}

void VirtualClock::Sleep(DWORD ms) {
  SleepHook hook = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    now_ += ms;
    slept_ += ms;
    pauses_.push_back(ms);
    hook = hook_;
    context = hook_context_;
  }
  // Called after the lock is released, because the hook may call Advance or NowMs on this clock
  // and the mutex is not recursive.
  if (hook != nullptr) {
    hook(context, ms);
  }
}

std::uint64_t VirtualClock::NowMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return now_;
}

std::uint64_t VirtualClock::TotalSleptMs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return slept_;
}

std::vector<DWORD> VirtualClock::Pauses() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pauses_;
}

// Moves the time without counting as a pause: Sleep(100) then Advance(50) on a new clock gives
// NowMs 150 but TotalSleptMs 100.
void VirtualClock::Advance(std::uint64_t ms) {
  std::lock_guard<std::mutex> guard(lock_);
  now_ += ms;
}

void VirtualClock::SetOnSleep(SleepHook hook, void* context) {
  std::lock_guard<std::mutex> guard(lock_);
  hook_ = hook;
  hook_context_ = context;
}

}  // namespace os

void Sleep(DWORD ms) {
  os::CurrentClock().Sleep(ms);
}
