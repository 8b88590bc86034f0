// TCriticalSection: a lock that one thread holds at a time. The holder may take it again; each
// Acquire (Enter) is matched by a Release (Leave). Never held across a hand-over to the
// user-interface thread that may need it.
#pragma once

#include <mutex>

#include "platform/forms/runtime/classes.h"

class TCriticalSection : public TObject {
 public:
  // Blocks until the calling thread holds the lock.
  void Acquire() { lock_.lock(); }
  // Gives up one level of the calling thread's hold; only the holder may call it.
  void Release() { lock_.unlock(); }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  // Takes the lock when that is possible at once.
  bool TryEnter() { return lock_.try_lock(); }

 private:
  std::recursive_mutex lock_;
};
