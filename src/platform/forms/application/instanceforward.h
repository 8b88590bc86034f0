// One copy at a time, without a start that seems lost: a later copy of the program asks the
// running one to bring its main form forward before it leaves (os/sync/instancechannel.h).
#pragma once

#include <memory>

#include "platform/os/text/ustring.h"

class QSocketNotifier;

namespace os {
class InstanceListener;
}

namespace forms {

// While it exists, a later copy of the program that calls BringRunningInstanceForward with the
// same name makes this one restore its main form (when minimized), raise it and give it the
// focus (or to the modal window over it). Nothing happens when another copy listens under the
// name already, or the per-user folder is unusable. Make and destroy it on the user-interface
// thread, once the application has been initialized; requests are served by its event loop.
class InstanceForwarding {
 public:
  explicit InstanceForwarding(const UnicodeString& name);
  ~InstanceForwarding();
  InstanceForwarding(const InstanceForwarding&) = delete;
  InstanceForwarding& operator=(const InstanceForwarding&) = delete;

  bool Listening() const { return listener_ != nullptr; }

 private:
  void ServeRequests();

  std::unique_ptr<os::InstanceListener> listener_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Brings the application's main form forward when it shows: restored from minimized, raised and
// active, and the modal window over it (if any) above it. False when no main form shows.
bool BringMainFormForward();

// Asks the copy running under name to bring its main form forward; waits for its answer for at
// most a second. True when it did. Shows nothing itself.
bool BringRunningInstanceForward(const UnicodeString& name);

}  // namespace forms
