// Polite requests to end the process: SIGTERM (the session ends, a service manager stops it),
// SIGINT (Ctrl+C in the terminal it was started from) and SIGHUP (that terminal closed). A program
// with windows answers them by closing its main window as the user would, so that what it saves on
// closing is saved, rather than vanishing by the default action.
#pragma once

#include <memory>

#include "platform/os/core/uniquefd.h"

namespace os {

class TerminationRequestWatch {
 public:
  // Catches the three signals until the object goes; their previous handling comes back then.
  // Each signal is caught once: a second one acts as it did before (by default it ends the
  // process), so a program that cannot close still ends. Null when no pipe could be made. One
  // watch at a time per process (a caller's bug otherwise); any thread.
  static std::unique_ptr<TerminationRequestWatch> Start();
  ~TerminationRequestWatch();
  TerminationRequestWatch(const TerminationRequestWatch&) = delete;
  TerminationRequestWatch& operator=(const TerminationRequestWatch&) = delete;

  // Readable once a request has come (for an event loop's watch); owned by the object.
  int Descriptor() const { return read_end_.Get(); }
  // Takes the waiting requests without blocking; true when at least one had come.
  bool TakeRequests();

 private:
  TerminationRequestWatch(UniqueFd read_end, UniqueFd write_end);

  UniqueFd read_end_;
  UniqueFd write_end_;
};

}  // namespace os
