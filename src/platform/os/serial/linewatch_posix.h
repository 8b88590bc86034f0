// The modem-line watch of a tty: a thread of its own blocks in TIOCMIWAIT and makes an eventfd
// readable on every change of CTS, DSR, RI or DCD, so that a waiter polling the eventfd learns of
// a change as it happens instead of asking for the lines over and over. A device without modem
// lines (a pseudo-terminal answers TIOCMGET with ENOTTY) needs no watch; a driver that cannot
// wait for a change (TIOCMIWAIT refused) is reported as polled.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/os/core/uniquefd.h"
#include "platform/os/serial/serialport.h"

namespace os {

class TtyLineWatch {
 public:
  // tty: the port's descriptor, open for as long as this object lives. Nothing starts yet.
  explicit TtyLineWatch(int tty);
  ~TtyLineWatch() { Stop(); }
  TtyLineWatch(const TtyLineWatch&) = delete;
  TtyLineWatch& operator=(const TtyLineWatch&) = delete;

  // How line changes are known. The first call looks at the device and starts the thread where
  // there are lines to watch; kSignalled turns into kPolled (and Fd becomes readable) when the
  // driver refuses to wait, or the device went away.
  LineNotice Notice();
  // Readable after a change, until Consume; -1 when there is nothing to watch.
  int Fd() const;
  void Consume();
  // Ends the thread (it is interrupted in its wait) and joins it. Idempotent.
  void Stop();

 private:
  void Run();
  void Signal();

  const int tty_;
  std::mutex lock_;  // guards starting and stopping
  bool looked_ = false;
  bool stopped_ = false;
  UniqueFd wake_;
  std::thread thread_;
  std::atomic<LineNotice> notice_{LineNotice::kPolled};
  std::atomic<bool> stopping_{false};
  std::mutex end_lock_;
  std::condition_variable ended_cv_;
  bool ended_ = false;  // guarded by end_lock_
};

}  // namespace os
