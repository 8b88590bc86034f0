// The one clock behind Sleep and every pause of the tool. Tests install a virtual clock so that
// a search that pauses six seconds runs in no time and the pauses can be added up.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/os/core/wintypes.h"

namespace os {

class Clock {
 public:
  virtual ~Clock() = default;
  // Blocks the calling thread for ms milliseconds (virtual clocks only account for it).
  virtual void Sleep(DWORD ms) = 0;
  // Milliseconds since an arbitrary fixed start; monotonic.
  virtual std::uint64_t NowMs() = 0;
};

// The real clock: std::this_thread::sleep_for and the steady clock.
Clock& RealClock();

// A clock whose Sleep returns at once and advances its time. Each pause is recorded in order.
// The hook OnSleep, when set, runs after each pause (tests use it to feed a device mid-run).
class VirtualClock : public Clock {
 public:
  void Sleep(DWORD ms) override;
  std::uint64_t NowMs() override;
  std::uint64_t TotalSleptMs() const;
  std::vector<DWORD> Pauses() const;
  void Advance(std::uint64_t ms);

  using SleepHook = void (*)(void* context, DWORD ms);
  void SetOnSleep(SleepHook hook, void* context);

 private:
  mutable std::mutex lock_;
  std::uint64_t now_ = 0;
  std::uint64_t slept_ = 0;
  std::vector<DWORD> pauses_;
  SleepHook hook_ = nullptr;
  void* hook_context_ = nullptr;
};

// The clock in force; the real one unless a test installed another.
Clock& CurrentClock();
// Installs a clock (null: back to the real one). The caller keeps ownership.
void SetClockForTesting(Clock* clock);

// RAII: installs a clock for one scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) { SetClockForTesting(&clock); }
  ~ScopedClock() { SetClockForTesting(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace os

// Pauses the calling thread through the current clock.
void Sleep(DWORD ms);
