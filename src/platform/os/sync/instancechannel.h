// The channel through which a later copy of a program asks the copy already running to bring its
// window forward, so that starting the program a second time is not met with nothing.
//
// The running copy listens on a local (AF_UNIX) socket named after a mutex name, in the mutex's
// private per-user folder (mutex.h) beside its lock file; the socket is made 0600 and only
// connections from the same user are answered. One process listens under a name at a time: it
// holds a lock file beside the socket while it listens, so the kernel frees the name when that
// process ends, crashed or not, and a socket left behind by a crash is replaced. A request is a
// connection; the answer is one byte. Nothing here blocks the listener: its descriptor tells an
// event loop when a request waits.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/os/core/uniquefd.h"
#include "platform/os/core/wintypes.h"

namespace os {

class InstanceListener {
 public:
  // Starts listening under name. Null with the last error set when it cannot:
  // ERROR_ALREADY_EXISTS when another listener holds the name, ERROR_FILENAME_EXCED_RANGE when
  // the socket's path would be too long, or what made the folder or socket unusable.
  static std::unique_ptr<InstanceListener> Listen(std::u16string_view name);

  // Stops listening and removes the socket.
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Readable while a request waits (for an event loop's watch); owned by the listener.
  int Descriptor() const { return socket_.Get(); }

  // Takes one waiting request without blocking; an invalid descriptor when none waits. Requests
  // from other users are dropped unanswered. Answer the one returned with AnswerRequest.
  UniqueFd Accept();

  // Tells the requesting copy whether a window came forward, and ends the request.
  static void AnswerRequest(UniqueFd request, bool brought_forward);

 private:
  InstanceListener(UniqueFd folder, UniqueFd owner, UniqueFd socket, std::string socket_name);

  UniqueFd folder_;
  UniqueFd owner_;  // the lock held while listening
  UniqueFd socket_;
  std::string socket_name_;
};

// Asks the copy listening under name to bring its window forward and waits at most timeout_ms
// for its answer. True when it answered that a window came forward; false when nobody listens,
// the answer was that no window shows, or no answer came in time. Blocks the calling thread.
bool RequestInstanceForward(std::u16string_view name, int timeout_ms);

// The names of the socket and of the listener's lock file for name, in the mutex folder.
std::string InstanceSocketName(std::u16string_view name);
std::string InstanceListenerLockName(std::u16string_view name);

}  // namespace os
